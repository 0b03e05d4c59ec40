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

#include <cstddef>

#include "src/platform/types.h"

namespace korvane {

struct TouchFrameInfo;  // touch_frame_info.h

// What the game's frame-start hook sees at the start of each new frame; built
// on the stack for the one call.
struct FrameStartInfo {
    u64 frame = 0;          // the picture processor's frame counter
    u32 view_width = 240;   // 240 + left + right
    u32 margin_left = 0;
    u32 margin_right = 0;
    u32 view_height = 160;  // 160 + top + bottom
    u32 margin_top = 0;
    u32 margin_bottom = 0;
    const u8* io_registers = nullptr;  // the 1 KiB I/O register block
    std::size_t io_size = 0;           // 1024
    u64 state_epoch = 0;               // g_runtime_state_epoch
};

struct RunOptions {
    // Game title: becomes the session's short name, names the ROM in file
    // prompts, titles the window.
    const char* title = nullptr;
    // Expected SHA-1 of the user's ROM, 40 hex digits; lower-cased into the
    // session's options when non-empty.
    const char* expected_rom_sha1 = nullptr;
    // Expected CRC-32 of the ROM; 0 = none.
    u32 expected_rom_crc32 = 0;

    // Sampler predicate handed to the picture processor with the internal
    // resolution; without it no scale above 1 is allowed.
    bool (*internal_resolution_filter)(int, int) = nullptr;

    // Resume a suspended session at start, and run the periodic autosave.
    bool suspend_resume = false;

    // Period of the suspend-state autosave in seconds (x 60 frames); 0 = none.
    u8 autosave_seconds = 0;

    // Run at the start of each new frame.
    void (*frame_start_hook)(const FrameStartInfo* info) = nullptr;
    // Per-VBlank input policy: a 10-bit active-low mask of synthesized keys.
    u16 (*input_policy)(const TouchFrameInfo* info) = nullptr;

    // The game's brightness for the solar sensor (0..255).
    int (*solar_brightness)() = nullptr;

    // Battery save path used when neither the configuration nor the command
    // line gives one.
    const char* default_save_path = nullptr;
};

}  // namespace korvane
