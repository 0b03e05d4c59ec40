// The one reader of config.ini's sections: how a section's settings are read
// (the writer is korvane::save_ini_keys).
//
// A header is a line whose first non-blank character is '['; it opens a
// section when its name matches without regard to case (the rule of every
// INI file of the program, korvane::ini_section_header). Keys compare without
// regard to case too. Lines are read up to each line feed; trailing carriage
// returns are dropped, so CR LF files read like LF files.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane_seam {

using SectionSettingHandler = std::function<void(std::string_view key, std::string_view value)>;

// Calls `apply` for every setting line of every `section` of `lines`, in file
// order: key and value are the texts before and after the first '=', without
// blanks at either end; the value is everything after the '=' (no inline
// comments). Blank lines, comments ('#', ';') and lines without '=' are
// skipped, as is everything before the first header.
void read_section_settings(const std::vector<std::string>& lines, std::string_view section,
                           const SectionSettingHandler& apply);

// A value's leading decimal integer: white space skipped, an optional sign,
// the digits up to the first other character (saturating at the i32 range);
// 0 without digits, so "12abc" gives 12.
int setting_integer(std::string_view value);

// `value` when it can stand on one line of the file; empty, with one warning
// line on stderr, when it holds a CR, an LF or a NUL (which would let a text
// add keys or sections).
std::string one_line_value(std::string_view key, const std::string& value);

}  // namespace korvane_seam
