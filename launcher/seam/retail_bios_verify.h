// The BIOS check the launcher asks about a chosen BIOS file: the file passes
// when it is exactly 16384 bytes long and its SHA-1 is the retail GBA BIOS's,
// the same digest the session expects by default. The pre-boot hands
// verify_retail_gba_bios to the launcher as its BIOS-verify callback.
#pragma once

#include <string>

#include "launcher/core/launcher_ng_capi.h"

namespace korvane_seam {

// Checks the file at `bios_path` (UTF-8; null or empty: none chosen) and fills
// `out`: `ok` and a one-line `message`, every other field zero. Returns 0 only
// for a null `out`; a refused file is reported through the record.
int verify_retail_gba_bios(const char* bios_path, RecompLauncherCBiosVerify* out);

// The same check against another expected digest (40 hex digits, any case).
int verify_gba_bios(const char* bios_path, const std::string& expected_sha1, RecompLauncherCBiosVerify* out);

}  // namespace korvane_seam
