// The BIOS check the launcher asks about a chosen BIOS file: the file passes
// when it is exactly 16384 bytes long and its SHA-1 is the digest of the BIOS
// image this build compiled in, the same digest the session expects by
// default. The empty choice is the open BIOS bundled beside the program,
// judged by the same check. The pre-boot hands verify_build_gba_bios to the
// launcher as its BIOS-verify callback, with the bundled BIOS as its user data.
#pragma once

#include <string>

#include "launcher/core/launcher_ng_capi.h"

namespace korvane_seam {

// What the callback needs besides the chosen path.
struct BundledBios {
    std::string path;  // the open BIOS beside the program
};

// Checks the file at `bios_path` (UTF-8; null or empty: none chosen) and fills
// `out`: `ok` and a one-line `message`, every other field zero. Returns 0 only
// for a null `out`; a refused file is reported through the record.
int verify_retail_gba_bios(const char* bios_path, RecompLauncherCBiosVerify* out);

// The same check against another expected digest (40 hex digits, any case).
int verify_gba_bios(const char* bios_path, const std::string& expected_sha1, RecompLauncherCBiosVerify* out);

// The launcher's callback: `user` is a BundledBios (null: none bundled). An
// empty `bios_path` checks the bundled BIOS, which then runs; any other path
// is checked as verify_retail_gba_bios checks it. `rom_path` is not read.
int verify_build_gba_bios(void* user, const char* bios_path, const char* rom_path, RecompLauncherCBiosVerify* out);

}  // namespace korvane_seam
