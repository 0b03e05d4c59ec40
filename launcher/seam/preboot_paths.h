// Where the pre-boot and the session look for the files that live beside
// the program (the mods folder, config.ini, the remembered paths).
#pragma once

#include <string>

namespace korvane_seam {

// The folder of the program's first argument; when that names no folder (a
// bare name found through PATH, an empty or missing argument), the folder of
// the running executable, and "." only when that cannot be found.
std::string base_folder(int argc, const char* const* argv);

}  // namespace korvane_seam
