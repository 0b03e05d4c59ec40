// The launcher profile: the choices the launcher shows and the session starts
// with, kept in the [Launcher] section of config.ini beside the game window's
// own keys. Its keys, forms and ranges are the rows of settings_table.h.
#pragma once

#include <string>

#include "src/platform/types.h"

namespace korvane_seam {

// One field per key of [Launcher], named after it, in the order the section
// is written. A new record holds the defaults.
struct SeamConfig {
    i32 scale = 3;                 // window scale, 1..8 after a load
    i32 fullscreen = 0;            // 0 windowed; 1 and 2 the session's two full-screen modes
    i32 linear_filter = 0;
    i32 integer_scale = 0;         // 0 or 1 after a load
    i32 scanlines = 0;             // 0 or 1 after a load
    i32 scanline_strength = 35;    // percent, 0..100 after a load
    i32 sharp_filter = -1;         // -1: not stored (the game's default applies)
    i32 affine_filter = -1;        // -1: not stored
    i32 screen = 0;                // index into kScreenTokens
    i32 volume = 100;              // percent, 0..100 after a load
    i32 audio_freq = 48000;        // Hz, 8000..96000 after a load
    i32 player_source = 1;         // player 1's input source, 0..2 after a load
    std::string player_guid;       // player 1's controller
    i32 skip_launcher = 0;
    i32 widescreen = 0;
    i32 aspect_index = 0;          // into the game's view-width choices
    i32 adaptive_view = 0;         // the view follows the window
    i32 netplay_view = 0;          // kept as read
    float gyro_sensitivity = 1.0f; // 0.25..4.0 after a load
    i32 assist_tools = -1;         // -1: not stored; -1..1 after a load
    i32 assist_fast_forward_multiplier = 0;  // 0: not stored
    i32 assist_rewind_key = 30;    // the launcher's binding codes
    i32 assist_fast_key = 31;
    i32 assist_rewind_pad = 109;
    i32 assist_fast_pad = 111;
    i32 rom_patch_enabled = 0;     // 1 after a load only with a patch path
    std::string rom_patch_path;

    bool operator==(const SeamConfig&) const = default;
};

// Overwrites every field whose key [Launcher] of the file at `path` holds (the
// last line of a key wins; keys of several [Launcher] sections all count),
// then brings the record into the ranges above. Fields without a key keep the
// caller's values. A file that cannot be read changes nothing. Logs one line
// ("load path=... readable=0|1") on stderr unless `log` is false (a session
// started without the launcher reads it quietly).
void seam_config_load(const std::string& path, SeamConfig& config, bool log = true);

// Writes the 27 keys from the record directly under the first [Launcher]
// header of the file at `path` (the section is appended when there is none),
// dropping their older lines and keeping every other line where it stands;
// creates the file when there is none. The file is replaced whole through a
// temporary file, and an existing file that cannot be read is left alone.
// Logs one line ("save path=... written=0|1 ...") on stderr and answers
// whether the file was written.
bool seam_config_save(const std::string& path, const SeamConfig& config);

}  // namespace korvane_seam
