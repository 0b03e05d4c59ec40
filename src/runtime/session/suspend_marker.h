// The suspend marker: a two-line text file beside the suspend state that
// records the frame of the suspension and a fingerprint of the battery save,
// so a suspend state is resumed only while the battery file still matches.
#pragma once

#include <string>

#include "src/platform/types.h"

namespace korvane {

// Largest battery file that gets a fingerprint.
inline constexpr u64 kSuspendFingerprintMaxBytes = 16777216;

// "disabled" for an empty path, "missing" when no file is there, the file's
// SHA-1 as 40 lower-case hex digits when it holds at most 16 MiB and reads
// whole, else the empty text.
std::string suspend_battery_fingerprint(const std::string& battery_path);

// Writes "<frame>\n<fingerprint>\n" in place. False, writing nothing, when the
// fingerprint is empty; false too when the file cannot be written.
bool write_suspend_marker(const std::string& marker_path, const std::string& battery_path, u64 frame);

// True when the marker reads as a number and a word, and the word equals the
// battery's current non-empty fingerprint.
bool suspend_marker_matches_battery(const std::string& marker_path, const std::string& battery_path);

}  // namespace korvane
