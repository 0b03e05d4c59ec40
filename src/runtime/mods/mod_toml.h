// The small TOML subset of manifest.toml and state.toml: one-line values,
// double-quoted strings with five escapes, booleans, decimal integers and
// one-line string arrays. No tables of their own, multi-line strings, single
// quotes or other number forms.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/platform/types.h"

namespace korvane::mods {

// Removes spaces, tabs, line feeds, vertical tabs, form feeds and carriage
// returns from both ends.
std::string_view trim(std::string_view text);

// The line up to its first '#' outside a double-quoted string (inside one, a
// backslash makes the next byte ordinary).
std::string_view strip_comment(std::string_view line);

// A double-quoted string: every byte between the outer quotes is taken as it
// is (an unescaped quote included) except the escapes \" \\ \n \r \t; any
// other escape, or one that would take the closing quote, fails. `out` is
// written only on success. Each parser trims its value first.
bool parse_string(std::string_view value, std::string* out);

// Exactly "true" or "false".
bool parse_bool(std::string_view value, bool* out);

// A decimal signed 64-bit integer with an optional sign and nothing else;
// out of range fails.
bool parse_int(std::string_view value, i64* out);

// "[" strings separated by commas "]" on one line; "[]" is empty. An empty
// element (a trailing comma) or one that is not a string fails. `out` holds
// the elements on success and is empty on failure.
bool parse_string_array(std::string_view value, std::vector<std::string>* out);

// The text as a string that `parse_string` reads back unchanged.
std::string quote_toml(std::string_view text);

}  // namespace korvane::mods
