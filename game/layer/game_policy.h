// The game's per-frame policy, called by the session at each VBlank with the
// frame's view of guest IWRAM. From a few of the game's variables and its own
// counters it answers the language prompt with the chosen language (cursor
// steps, then A), holds Start and replays a key trace for developers, pulses
// the controller's rumble on gameplay events and counts the frames the
// speed-run timer shows. Its answer is a KEYINPUT image of synthesized
// presses (ten active-low key bits).
//
// Developer switches, read once at the first call that has IWRAM:
//   SUNVAULT_PRESS_START_AT  a frame N: Start held on frames N to N+5
//   SUNVAULT_POLICY_TRACE    a key-trace file: lines "frame,keys" (keys a
//                            KEYINPUT image, 0x/0 prefixes for hexadecimal
//                            and octal), each in force until the next frame
//                            listed; "#" lines are comments
//   SUNVAULT_RUMBLE_LOG      every rumble event logged on stderr, even with
//                            rumble off
//
// Everything here lives for the process and runs on the emulation thread; a
// state load or a reset changes none of it.
#pragma once

#include <cstddef>

#include "src/platform/types.h"

namespace korvane {
struct TouchFrameInfo;
}  // namespace korvane

namespace sunvault {

// The game's variables, as offsets into IWRAM (guest 0x03000000).
inline constexpr std::size_t kGameModeOffset = 0x5339;        // u8
inline constexpr std::size_t kLanguageCursorOffset = 0x3494;  // u8, 0 English .. 4 Italian
inline constexpr std::size_t kLivesOffset = 0x35E0;           // u8
inline constexpr std::size_t kCoinsOffset = 0x35E2;           // u16, little-endian
inline constexpr std::size_t kElementsOffset = 0x35E4;        // u8

// game_mode values: the language prompt, and the range of in-level modes.
inline constexpr u8 kLanguagePromptMode = 27;
inline constexpr u8 kFirstLevelMode = 8;
inline constexpr u8 kLastLevelMode = 23;

// Calls spent on the language prompt with a language chosen, up to 20: the
// prompt is answered only once it has settled.
extern int g_settle;

// What the previous call saw.
struct PolicyLast {
    bool valid = false;
    u64 frame = 0;
    u8 mode = 0;
    u8 lives = 0;
    u16 coins = 0;
    u8 elements = 0;
};
extern PolicyLast g_last;

// The speed-run timer's counters, in emulated frames.
struct RunTimer {
    u64 last_frame = 0;         // frame of the previous call
    bool started = false;       // a call has been seen
    bool in_level = false;      // the previous call was in a level
    u64 level_frames = 0;       // the current or most recent level
    u64 total_frames = 0;       // every level since the process started
    u64 last_level_frames = 0;  // the most recent level, when it was left
    int levels_done = 0;        // levels left
};
extern RunTimer g_run;

// The synthesized presses of this frame (0x3FF: none); a null record or
// IWRAM pointer changes nothing.
u16 policy(const korvane::TouchFrameInfo* info);

}  // namespace sunvault
