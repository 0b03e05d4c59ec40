// The program's folder and the files named relative to it: the one rule for
// every folder worked out from argv[0], shared by the session runner and the
// pre-boot's paths (launcher/seam/preboot_paths.h).
#pragma once

#include <string>

namespace korvane_seam {

// The folder of `program` (the program's first argument); when that names no
// folder (a bare name found through PATH, or no name at all), the folder of
// the running executable, and "." only when that cannot be found.
std::string base_folder(const std::string& program);
std::string base_folder(int argc, const char* const* argv);

// `name` (or `default_name` when `name` is null or empty) inside `base`; an
// absolute name stays as it is.
std::string base_file_path(const std::string& base, const char* name, const char* default_name);

}  // namespace korvane_seam
