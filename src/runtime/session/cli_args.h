// The session's launch options and the command line that sets them.
//
// One `Args` record holds every option of a session. It is filled in layers,
// each overwriting what the earlier ones set: the defaults below, the game's
// launch record, the configuration path picked from the arguments
// (find_config_arg), the game configuration file with its overlays
// (load_config, game_config.h) and finally the command line (parse_cli).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "machine/core/save_config.h"
#include "src/platform/types.h"

namespace korvane {

// SHA-1 of the retail GBA BIOS: the digest a BIOS is expected to have unless
// the configuration or the command line names another. A setting of the
// build (CMake cache KV_RETAIL_BIOS_SHA1).
#ifndef KV_RETAIL_BIOS_SHA1
#define KV_RETAIL_BIOS_SHA1 "300c20df6731a33952ded8c436f7f186d25d3492"
#endif
inline constexpr const char* kRetailGbaBiosSha1 = KV_RETAIL_BIOS_SHA1;

struct Args {
    std::string config_path = "game.toml";
    bool config_path_set = false;  // named on the command line: it must exist
    std::string short_name;                 // names the ROM in prompts; selects overlays
    std::string bios_path;
    std::string bios_sha1;                  // empty: the runner uses the build's BIOS digest
    u32 bios_crc32 = 0;                     // 0 = not checked
    bool bios_sha1_given = false;           // --bios-sha1 named the digest: a mismatch warns on stderr
    std::string rom_path;
    std::string rom_sha1;                   // lower-case hex
    u32 rom_crc32 = 0;                      // 0 = not checked
    std::string save_path;                  // empty: the game's default save path
    std::string state_dir;                  // empty: state files beside the ROM
    std::optional<gba::SaveType> save_type;  // forced by the configuration
    u64 save_size = 0;                      // bytes; 0 = the kind's default
    i32 steps = 16;                         // used only when steps_set; 1 or more when given
    i32 frames = -1;                        // negative: no limit; 1 or more when given
    i32 scale = 3;
    i32 tcp_port = 0;                       // 0 = no debug server
    bool steps_set = false;
    bool frames_set = false;
    bool window_set = false;
    bool quiet = false;
    bool window = false;
    bool uncapped = false;
    std::string dump_bmp;
    std::string dump_png;
    std::string load_state;
    std::string replay_diagnostic;
    std::string dump_state;
    std::string screen;                     // handed to the host window as is
    i32 fullscreen = 0;                     // 0, 1 or 2
    i32 volume = 100;                       // percent
    i32 audio_freq = 48000;                 // Hz
    bool linear_filter = false;
    bool integer_scale = false;
    bool scanlines = false;
    i32 scanline_strength = 35;             // percent
    bool sharp_filter = false;
    i32 internal_resolution = 1;            // 1..128
    bool internal_resolution_set = false;
    bool affine_filter = false;
    float gyro_sensitivity = 0.25f;         // 0.25..4.00
    bool audio_shadow = false;
    bool bios_hle = false;
    bool bios_hle_keep_intro = false;
    i32 bios_skip_intro = -1;               // -1 not chosen, 0 no, 1 yes
    i32 view_width = 240;
    bool resize_view = false;
    bool resize_view_set = false;
    bool touch_emulation = false;
    bool view_density = false;
    float view_zoom = 1.0f;                 // set from the environment only
    i32 tcp_observe_port = 0;               // 0 = none

    bool operator==(const Args&) const = default;
};

// Every option that takes a value (the next argument). "--fullscreen=N"
// carries its value inside the argument and is not listed.
inline constexpr std::array<std::string_view, 32> kCliValueFlags = {
    "--config",         "--bios",          "--rom",          "--bios-sha1",
    "--rom-sha1",       "--rom-crc32",     "--steps",        "--frames",
    "--scale",          "--tcp",           "--tcp-observe",  "--dump-bmp",
    "--dump-png",       "--load-state",    "--dump-state",   "--view-width",
    "--widescreen",     "--save",          "--save-path",    "--gyro-sensitivity",
    "--sharp-filter",   "--linear-filter", "--affine-filter", "--internal-resolution",
    "--screen",         "--integer-scale", "--scanlines",    "--scanline-strength",
    "--volume",         "--replay-diagnostic", "--state-dir", "--audio-freq",
};

bool is_cli_value_flag(std::string_view option);

// The help text: a usage line, then every option the command line takes with
// its value and one line on what it does, from the option table itself.
std::string cli_help(std::string_view program);

// Sets `config_path` from the last "--config <path>" or positional argument,
// stepping over the values of the options above. Touches nothing else.
void find_config_arg(int argc, const char* const* argv, Args* args);

// Applies arguments 1..argc-1 to `args`. False at the first argument that is
// unknown, lacks its value or has a bad value, with the message in *error
// (when given); the record must not be used after a failure.
bool parse_cli(int argc, const char* const* argv, Args* args, std::string* error);

// The names of the screen colour models, for the refusal of any other.
inline constexpr const char* kScreenNamesExpected = "raw, unlit, frontlit, backlit or classic";

// The highest "--widescreen" step n (view width 240 + 2n) a 32-bit width holds.
inline constexpr i32 kWidescreenMax = 1073741703;

// Whole-text integer: optional white space, optional sign, then "0x" and hex
// digits, "0" and octal digits, or decimal digits. Values beyond 32 bits give
// the nearest limit. `*out` is written only on success.
bool parse_int(std::string_view text, int* out);

// Whole-text decimal count within [lo, hi]: an optional sign, then decimal
// digits only (a leading 0 is not octal), nothing else. `*out` is written
// only on success.
bool parse_decimal(std::string_view text, i64 lo, i64 hi, i64* out);

// Hexadecimal text, optionally after "0x", to 32 bits. False when no digit is
// present, anything follows the digits, or the value exceeds 0xFFFFFFFF.
// `*out` is written only on success.
bool try_parse_hex_u32(std::string_view text, u32* out);

// As try_parse_hex_u32, with 0 for any failure.
u32 parse_hex_u32(std::string_view text);

// Without leading and trailing space, tab, LF, VT, FF and CR.
std::string trim(std::string_view text);

// Exactly 40 hexadecimal digits, either letter case: the only form a SHA-1
// the session compares against may take.
bool is_sha1_hex(std::string_view text);

// A..Z lowered; every other byte unchanged.
std::string lower_ascii(std::string text);

}  // namespace korvane
