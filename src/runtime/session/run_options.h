// The game's launch record: one plain record, zero-filled by the program entry
// and filled with the game's identity, defaults and hooks, then passed by const
// reference to everything that runs after the entry.
//
// Every member means something when zero: an unset text is "not given", an
// unset hook means the game does not take part, an unset switch is off. Texts
// are borrowed NUL-terminated static strings the record never frees.
//
// The members are declared in their fixed order; those not present yet are
// added in place by the units that read them.
#pragma once

#include "src/platform/types.h"

namespace korvane {

struct RunOptions {
    // Game title: becomes the session's short name, names the ROM in file
    // prompts, titles the window.
    const char* title = nullptr;
    // Expected SHA-1 of the user's ROM, 40 hex digits; lower-cased into the
    // session's options when non-empty.
    const char* expected_rom_sha1 = nullptr;
    // Expected CRC-32 of the ROM; 0 = none.
    u32 expected_rom_crc32 = 0;

    // Battery save path used when neither the configuration nor the command
    // line gives one.
    const char* default_save_path = nullptr;
};

}  // namespace korvane
