// The launch seam's sections of config.ini ([Launcher] and [Solar]): how their
// settings are read, and the rewrite that puts a whole section at the end of
// the file while keeping every line of the other sections.
//
// A header is a line whose first non-blank character is '['; it opens a
// section when its name matches without regard to case (the rule of every
// INI file of the program, korvane::ini_section_header). Keys compare without
// regard to case too. Lines are read up to each line feed; trailing carriage
// returns are dropped, so CR LF files read like LF files, and every line is
// written back with a line feed.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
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

// The settings a rewrite puts into its section, in order, as (key, value).
using SectionSettings = std::vector<std::pair<std::string_view, std::string>>;

// The new text of a file that held `lines`: every line outside `section`
// first, in order, without trailing empty lines, then an empty line when there
// were any; then the section: its first header as the file spelled it (or
// "[<section>]" when the file has none), `settings` as "key = value", and the
// other settings the file had in that section, in order. Comments, blank lines
// and lines without '=' inside the section are dropped, and several sections
// of that name become one.
std::string rebuilt_with_section(std::vector<std::string> lines, std::string_view section,
                                 const SectionSettings& settings);

// `value` when it can stand on one line of the file; empty, with one warning
// line on stderr, when it holds a CR, an LF or a NUL (which would let a text
// add keys or sections).
std::string one_line_value(std::string_view key, const std::string& value);

}  // namespace korvane_seam
