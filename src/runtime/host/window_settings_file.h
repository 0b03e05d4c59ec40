// The INI files of the window: a line reader for the files other than
// config.ini's [Launcher] (keybinds.ini, [KeyMap], [Touch]), the reader of
// [Launcher] (the section reader every config.ini section shares), and the
// one writer of config.ini, which sets keys in place and keeps every other
// line.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/platform/types.h"

namespace korvane {

using IniKeyHandler = std::function<void(std::string_view key, std::string_view value)>;

// Calls `apply` for every key line of `section` in file order (so the last
// one wins). Section names and keys are for the caller to compare without
// regard to case; `section` is matched so here. Blank lines and lines
// starting with '#' or ';' are the only comments: a value runs to the end of
// its line. False when the file cannot be opened.
bool read_ini_section(const std::string& path, std::string_view section, const IniKeyHandler& apply);

// An integer value: an optional sign and the leading decimal digits, up to
// the first other character; 0 without digits. Saturates at the i32 range.
i32 ini_integer(std::string_view value);

// Case-insensitive comparison of ASCII names.
// `s` without its leading blanks (spaces and tabs), and without the trailing
// characters of `chars` (blanks by default).
std::string_view ini_trim_left(std::string_view s);
std::string_view ini_trim_right(std::string_view s, std::string_view chars = " \t");

bool ini_name_equal(std::string_view a, std::string_view b);

// Whether `line` (starting at its first non-blank character) is a section
// header: it starts with '['. `*name` is the text between '[' and the first
// ']' when only blanks or a comment ('#', ';') follow that ']'; for any other
// header (no ']', other text after it) it is empty, a name no section has.
bool ini_section_header(std::string_view line, std::string_view* name);

// The lines of a text file without their line feeds and one trailing carriage
// return each. A missing file is an empty list (`*missing` set, when given);
// false when the file exists but cannot be read.
bool read_ini_lines(const std::string& path, std::vector<std::string>* lines, bool* missing = nullptr);

// Calls `apply` for every setting of every [Launcher] section of the file at
// `path`, in file order, by the rule of korvane_seam::read_section_settings
// (whole-line comments only: a value runs to the end of its line). False
// when the file is missing or cannot be read.
bool read_launcher_settings(const std::string& path, const IniKeyHandler& apply);

// One boolean key of [Launcher] in `config_dir`/`ini_name` ("config.ini" when
// null or empty): a non-zero leading integer is true. `default_value` when a
// name is null, the file cannot be opened or the key is absent.
bool host_launcher_flag(const char* config_dir, const char* ini_name, const char* key, bool default_value);

using LauncherKeys = std::vector<std::pair<std::string, std::string>>;

// The keys one section of a file should hold.
struct IniSectionKeys {
    std::string_view section;
    LauncherKeys keys;
};

// Writes each section's keys as "key = value" lines directly under the first
// header of that section (names without regard to case), dropping every
// earlier line of those keys from every section of that name and keeping all
// other lines in place; line endings become line feeds. A section the file
// lacks is appended, after an empty line when anything precedes it. The file
// is replaced whole through a temporary file (korvane::platform::
// write_file_atomic). False, with the file as it was, when the path is empty,
// an existing file cannot be read, or the write fails. This is the one writer
// of config.ini.
bool save_ini_keys(const std::string& path, const std::vector<IniSectionKeys>& sections);

}  // namespace korvane
