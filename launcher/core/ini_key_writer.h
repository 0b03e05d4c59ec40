// The key writer of the other consoles' binding and settings files: sets one
// "key = value" line inside one section of an INI text file shared with other
// programs and keeps every other line byte for byte, apart from line ends,
// which become "\n". config.ini's [Launcher], [Solar], [Audio] and [KeyMap]
// are written by korvane::save_ini_keys instead.
#pragma once

extern "C" {

// Sets "key = value" (a null value: an empty one) in the first section
// headed "[section]" (the name compared without regard to case): over the
// section's first live line of that key, else over its first commented one
// ("# key = ..."), else after the section's last non-blank line; a missing
// section is appended at the end, after an empty line. A missing file
// becomes the header and the line. The file is replaced whole through a
// temporary file. False, with the file as it was, when a name or the value
// holds CR, LF or NUL, the section name holds ']', the key or section is
// empty, the file exists but cannot be read, or the write fails.
bool launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);

}  // extern "C"
