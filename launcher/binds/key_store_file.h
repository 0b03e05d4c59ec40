// What the other consoles' keyboard binding stores share: their files read
// whole and split into lines, published whole through a temporary file with
// one line on stderr when that fails, and key names in both directions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lyx_key_store {

// The file's text. False when it exists but cannot be read whole (it must
// then never be rewritten); a missing file gives true with `*exists` false
// and an empty text.
bool read(const char* path, std::string* text, bool* exists);

// The text's lines without their line ends ("\n", "\r\n").
std::vector<std::string_view> lines(std::string_view text);

// Lines longer than this are skipped whole, never read in pieces.
inline constexpr size_t kMaxLine = 255;

// Replaces the file with `text`; on failure the old file stays whole and
// "[<store>] Could not write <path>: <reason>" goes to stderr.
bool publish(const char* store, const char* path, const std::string& text);

// Blanks (spaces, tabs, CR, LF) removed at both ends.
std::string_view trim(std::string_view s);

// Equal without regard to ASCII letter case.
bool same_name(std::string_view a, std::string_view b);

// A key name as a scancode: SDL's name, then the short names; 0 for
// anything else, "None", an empty name and one holding control characters.
int scancode_of(std::string_view name);

// SDL's name of a scancode; "None" when unbound or SDL has no name.
std::string name_of(int scancode);

}  // namespace lyx_key_store
