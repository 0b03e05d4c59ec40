// Where a solar-sensor cartridge's light level comes from, kept in the
// [Solar] section of config.ini next to the launcher profile.
#pragma once

#include <string>

#include "src/platform/types.h"

namespace korvane_seam {

struct SeamSolar {
    std::string zip;             // postal code of the live level
    std::string country = "us";  // its country code
    i32 source = 0;              // 0 live, 1 manual
    i32 manual_step = 0;         // the fixed level step when manual
    i32 full_sun = 900;          // W/m² that read as a full gauge

    bool operator==(const SeamSolar&) const = default;
};

// Overwrites every field whose key [Solar] of the file at `path` holds (the
// last line of a key wins); nothing is clamped. A file that cannot be read
// changes nothing. Silent.
void seam_solar_load(const std::string& path, SeamSolar& solar);

// Writes the five keys from the record directly under the first [Solar]
// header of the file at `path` (the section is appended when there is none),
// keeping every other line where it stands; creates the file when there is
// none. The file is replaced whole through a temporary file, and an existing
// file that cannot be read is left alone. Answers whether it was written.
bool seam_solar_save(const std::string& path, const SeamSolar& solar);

}  // namespace korvane_seam
