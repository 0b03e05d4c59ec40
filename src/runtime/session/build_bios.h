// The BIOS this build carries: the image it translated and compiled in (the
// project's stand-in BIOS unless the build names another), whose digest is
// the one a BIOS is expected to have, and its file beside the program, the
// open BIOS a player without a BIOS of their own runs.
#pragma once

#include <string>

namespace korvane {

// The file name of the bundled BIOS beside the program.
inline constexpr const char* kBundledBiosFile = "stand_in_bios.bin";

// The SHA-1 (40 lower-case hex digits) of the BIOS image this build
// translated and compiled in; the retail digest for a build that translated
// none.
std::string build_bios_sha1();

// The bundled BIOS's path inside `program_folder`.
std::string bundled_bios_path(const std::string& program_folder);

}  // namespace korvane
