#include "src/runtime/session/cli_args.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "src/runtime/host/color_lut.h"

namespace korvane {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// One option being applied: the record, the option as typed, its value (empty
// for options without one) and where a message goes.
struct CliValue {
    Args& args;
    std::string_view option;
    std::string_view value;
    std::string* error;

    bool fail(std::string message) const {
        if (error != nullptr) *error = std::move(message);
        return false;
    }

    // A path: an empty one is refused, never taken as "not given".
    bool path(std::string* out) const {
        if (value.empty()) return fail("invalid " + std::string(option) + " value (expected a path)");
        *out = std::string(value);
        return true;
    }

    // The value as an integer within [lo, hi] into *out; nothing is stored
    // on failure.
    // Counts on the command line are decimal.
    bool integer(i32 lo, i32 hi, i32* out, std::string_view message) const {
        i64 parsed = 0;
        if (!parse_decimal(value, lo, hi, &parsed)) return fail(std::string(message));
        *out = static_cast<i32>(parsed);
        return true;
    }

    // 0 or 1 into a flag.
    bool switch01(bool* out, std::string_view message) const {
        i32 parsed = 0;
        if (!integer(0, 1, &parsed, message)) return false;
        *out = parsed != 0;
        return true;
    }

    // 0..max into a flag (any non-zero value sets it), with the message built
    // from the option and its maximum.
    bool ranged_switch(bool* out, i32 max) const {
        i32 parsed = 0;
        if (!integer(0, max, &parsed, built_message(max))) return false;
        *out = parsed != 0;
        return true;
    }

    std::string built_message(i32 max) const {
        return "invalid " + std::string(option) + " value (expected 0.." + std::to_string(max) + ")";
    }

    // A CRC-32 in hex: empty means "not checked" (0), anything else must be a
    // hex number of at most 32 bits.
    bool crc32(u32* out, std::string_view message) const {
        if (value.empty()) {
            *out = 0;
            return true;
        }
        if (!try_parse_hex_u32(value, out)) return fail(std::string(message));
        return true;
    }
};

using ApplyOption = bool (*)(CliValue& c);

struct CliOption {
    std::string_view name;
    bool takes_value;
    std::string_view value;  // what the value is, for the help text
    std::string_view help;   // one line on what the option does
    ApplyOption apply;
};

constexpr i32 kIntMin = std::numeric_limits<i32>::min();
constexpr i32 kIntMax = std::numeric_limits<i32>::max();

// Every option the session accepts, matched by whole name.
constexpr CliOption kCliOptions[] = {
    {"--config", true, "PATH", "the game configuration file (default game.toml; a bare path works too)",
     [](CliValue& c) {  // read by find_config_arg; checked here
         std::string ignored;
         return c.path(&ignored);
     }},
    {"--bios", true, "PATH", "the GBA BIOS image (16 KiB)",
     [](CliValue& c) { return c.path(&c.args.bios_path); }},
    {"--rom", true, "PATH", "the game's ROM image", [](CliValue& c) { return c.path(&c.args.rom_path); }},
    {"--bios-sha1", true, "HEX", "the BIOS's expected SHA-1 (a mismatch only warns)",
     [](CliValue& c) {
         if (!is_sha1_hex(c.value)) return c.fail("invalid --bios-sha1 value (expected 40 hex digits)");
         c.args.bios_sha1 = lower_ascii(std::string(c.value));
         c.args.bios_sha1_given = true;
         return true;
     }},
    {"--rom-sha1", true, "HEX", "the ROM's SHA-1, 40 hex digits: only that image runs (or [rom].sha1 in game.toml)",
     [](CliValue& c) {
         if (!is_sha1_hex(c.value)) return c.fail("invalid --rom-sha1 value (expected 40 hex digits)");
         c.args.rom_sha1 = lower_ascii(std::string(c.value));
         return true;
     }},
    {"--rom-crc32", true, "HEX", "the ROM's expected CRC-32 (empty: not checked)",
     [](CliValue& c) { return c.crc32(&c.args.rom_crc32, "invalid --rom-crc32 value"); }},
    {"--steps", true, "N", "run N guest steps headless, then stop (1..2147483647)",
     [](CliValue& c) {
         if (!c.integer(1, kIntMax, &c.args.steps, "invalid --steps value (expected 1..2147483647)")) return false;
         c.args.steps_set = true;
         return true;
     }},
    {"--frames", true, "N", "run N frames, then stop; headless unless --window is given (1..2147483647)",
     [](CliValue& c) {
         if (!c.integer(1, kIntMax, &c.args.frames, "invalid --frames value (expected 1..2147483647)")) return false;
         c.args.frames_set = true;
         return true;
     }},
    {"--scale", true, "N", "window size as a multiple of 240 x 160 (1..16)",
     [](CliValue& c) { return c.integer(1, 16, &c.args.scale, "invalid --scale value (expected 1..16)"); }},
    {"--tcp", true, "PORT", "serve the debug protocol on PORT, headless (0: no server; 0..65535)",
     [](CliValue& c) {
         if (!c.integer(0, 65535, &c.args.tcp_port, "invalid --tcp value (expected 0..65535)")) return false;
         c.args.quiet = true;
         return true;
     }},
    {"--dump-bmp", true, "PATH", "write the last frame as a BMP at exit",
     [](CliValue& c) { return c.path(&c.args.dump_bmp); }},
    {"--dump-png", true, "PATH", "write the last frame as a PNG at exit",
     [](CliValue& c) { return c.path(&c.args.dump_png); }},
    {"--dump-state", true, "PATH", "write the machine state at exit",
     [](CliValue& c) { return c.path(&c.args.dump_state); }},
    {"--load-state", true, "PATH", "start from a state written by --dump-state or a state slot",
     [](CliValue& c) { return c.path(&c.args.load_state); }},
    {"--view-width", true, "N", "view width in pixels for games that widen their view (240..2147483647)",
     [](CliValue& c) {
         return c.integer(240, kIntMax, &c.args.view_width, "invalid --view-width value (expected 240..2147483647)");
     }},
    {"--resize-view", false, "", "let the view follow the window's shape, where the game offers it",
     [](CliValue& c) {
         c.args.resize_view = true;
         c.args.resize_view_set = true;
         return true;
     }},
    {"--no-resize-view", false, "", "keep the view's shape when the window changes",
     [](CliValue& c) {
         c.args.resize_view = false;
         c.args.resize_view_set = true;
         return true;
     }},
    {"--touch-emulation", false, "", "the mouse acts as a finger on the touch layer",
     [](CliValue& c) { c.args.touch_emulation = true; return true; }},
    {"--view-density", false, "", "size the view by the display's pixel density",
     [](CliValue& c) { c.args.view_density = true; return true; }},
    {"--tcp-observe", true, "PORT", "the observing debug server's port (1..65535)",
     [](CliValue& c) {
         return c.integer(1, 65535, &c.args.tcp_observe_port, "invalid --tcp-observe port (expected 1..65535)");
     }},
    {"--widescreen", true, "N", "widen the view by 2N pixels (0..1073741703)",
     [](CliValue& c) {
         i32 steps = 0;
         if (!c.integer(0, kWidescreenMax, &steps, "invalid --widescreen value (expected 0..1073741703)")) return false;
         c.args.view_width = 240 + 2 * steps;
         return true;
     }},
    {"--save", true, "PATH", "the battery save file (default saves/sunvault_us.sav)",
     [](CliValue& c) { return c.path(&c.args.save_path); }},
    {"--save-path", true, "PATH", "the same as --save", [](CliValue& c) { return c.path(&c.args.save_path); }},
    {"--replay-diagnostic", true, "PATH", "play back a diagnostic recording made by an earlier session",
     [](CliValue& c) { return c.path(&c.args.replay_diagnostic); }},
    {"--state-dir", true, "PATH", "the folder of state slots and suspend files (default saves/states)",
     [](CliValue& c) { return c.path(&c.args.state_dir); }},
    {"--screen", true, "NAME", "the colour model of the screen",
     [](CliValue& c) {
         runtime::ScreenKind kind;
         if (!runtime::screen_kind_from_name(c.value, kind)) return c.fail(std::string("invalid --screen value (expected ") + kScreenNamesExpected + ")");
         c.args.screen = c.value;
         return true;
     }},
    {"--fullscreen", false, "", "start in full screen (--fullscreen=N: 0 windowed, 1 borderless, 2 exclusive)",
     [](CliValue& c) { c.args.fullscreen = 1; return true; }},
    {"--audio-freq", true, "HZ", "the sound output's rate (8000..192000)",
     [](CliValue& c) {
         return c.integer(8000, 192000, &c.args.audio_freq, "invalid --audio-freq value (expected 8000..192000)");
     }},
    {"--volume", true, "N", "sound volume in percent (0..100)",
     [](CliValue& c) { return c.integer(0, 100, &c.args.volume, "invalid --volume value (expected 0..100)"); }},
    {"--integer-scale", true, "0|1", "scale the picture by whole numbers only",
     [](CliValue& c) { return c.ranged_switch(&c.args.integer_scale, 1); }},
    {"--scanlines", true, "0|1", "darken every other line",
     [](CliValue& c) { return c.ranged_switch(&c.args.scanlines, 1); }},
    {"--scanline-strength", true, "N", "how dark the scanlines are in percent (0..100)",
     [](CliValue& c) { return c.integer(0, 100, &c.args.scanline_strength, c.built_message(100)); }},
    {"--linear-filter", true, "0|1", "smooth the picture when it is scaled",
     [](CliValue& c) { return c.switch01(&c.args.linear_filter, "invalid --linear-filter value (expected 0 or 1)"); }},
    {"--sharp-filter", true, "0|1", "the sharp scaler: whole-number enlargement, then one smooth step",
     [](CliValue& c) { return c.switch01(&c.args.sharp_filter, "invalid --sharp-filter value (expected 0 or 1)"); }},
    {"--internal-resolution", true, "N", "draw affine layers at N times the resolution, where allowed (1..128)",
     [](CliValue& c) {
         if (!c.integer(1, 128, &c.args.internal_resolution, "--internal-resolution must be from 1 through 128"))
             return false;
         c.args.internal_resolution_set = true;
         return true;
     }},
    {"--affine-filter", true, "0|1", "smooth affine layers drawn at a higher resolution",
     [](CliValue& c) { return c.switch01(&c.args.affine_filter, "invalid --affine-filter value (expected 0 or 1)"); }},
    {"--gyro-sensitivity", true, "X", "gyro sensitivity factor (0.25..4.00)",
     [](CliValue& c) {
         const std::string text(c.value);
         char* end = nullptr;
         const float parsed = std::strtof(text.c_str(), &end);
         const bool whole = !text.empty() && end != text.c_str() && *end == '\0';
         if (!whole || !std::isfinite(parsed) || parsed < 0.25f || parsed > 4.0f)
             return c.fail("invalid --gyro-sensitivity value (expected 0.25..4.00)");
         c.args.gyro_sensitivity = parsed;
         return true;
     }},
    {"--quiet", false, "", "fewer start-up lines", [](CliValue& c) { c.args.quiet = true; return true; }},
    {"--bios-hle", false, "", "emulate BIOS calls instead of running the BIOS's code",
     [](CliValue& c) { c.args.bios_hle = true; return true; }},
    {"--no-bios-hle", false, "", "run the BIOS's code", [](CliValue& c) { c.args.bios_hle = false; return true; }},
    {"--bios-hle-keep-intro", false, "", "keep the BIOS intro with --bios-hle",
     [](CliValue& c) { c.args.bios_hle_keep_intro = true; return true; }},
    {"--bios-skip-intro", false, "", "start the game without the BIOS intro",
     [](CliValue& c) { c.args.bios_skip_intro = 1; return true; }},
    {"--no-bios-skip-intro", false, "", "show the BIOS intro",
     [](CliValue& c) { c.args.bios_skip_intro = 0; return true; }},
    {"--uncapped", false, "", "run the window as fast as possible instead of at 59.73 frames per second",
     [](CliValue& c) { c.args.uncapped = true; return true; }},
    {"--window", false, "", "play in a window, also with --frames or --steps",
     [](CliValue& c) {
         c.args.window = true;
         c.args.window_set = true;
         c.args.quiet = true;
         return true;
     }},
    {"--no-window", false, "", "stay headless (one frame without --frames or --steps)",
     [](CliValue& c) {
         c.args.window = false;
         c.args.window_set = true;
         return true;
     }},
    // Answered by the program entry before a session starts.
    {"--version", false, "", "print the program's name and version", [](CliValue&) { return true; }},
    {"--help", false, "", "print this help", [](CliValue&) { return true; }},
    {"-h", false, "", "the same as --help", [](CliValue&) { return true; }},
};

constexpr bool listed_as_value_flag(std::string_view name) {
    for (std::string_view flag : kCliValueFlags) {
        if (flag == name) return true;
    }
    return false;
}

// The value-flag table is what find_config_arg steps over: it must list
// exactly the options that take a value.
constexpr bool value_flags_match_options() {
    size_t with_value = 0;
    for (const CliOption& option : kCliOptions) {
        if (option.takes_value != listed_as_value_flag(option.name)) return false;
        if (option.takes_value) ++with_value;
    }
    return with_value == kCliValueFlags.size();
}
static_assert(value_flags_match_options(), "kCliValueFlags must list exactly the options that take a value");

const CliOption* find_option(std::string_view name) {
    for (const CliOption& option : kCliOptions) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

constexpr std::string_view kFullscreenPrefix = "--fullscreen=";

}  // namespace

bool is_cli_value_flag(std::string_view option) { return listed_as_value_flag(option); }

std::string cli_help(std::string_view program) {
    std::string text = "usage: " + std::string(program) +
                       " --rom PATH --rom-sha1 HEX --bios PATH [options] [CONFIG.toml]\n\noptions:\n";
    for (const CliOption& option : kCliOptions) {
        std::string left = "  " + std::string(option.name);
        if (option.takes_value) left += " " + std::string(option.value);
        if (left.size() < 28) left.resize(28, ' ');
        else left += "  ";
        text += left + std::string(option.help) + "\n";
    }
    text += "\nThe environment switches (frame dumps, traces, the assist script and more) are described\n"
            "in docs/environment.md; the exit codes in docs/command-line.md.\n";
    return text;
}

void find_config_arg(int argc, const char* const* argv, Args* args) {
    if (args == nullptr || argv == nullptr) return;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        if (arg.empty()) continue;
        const bool has_next = i + 1 < argc && argv[i + 1] != nullptr;
        if (arg == "--config" && has_next) {
            args->config_path = argv[++i];
            args->config_path_set = true;
        } else if (has_next && is_cli_value_flag(arg)) {
            ++i;
        } else if (arg.front() != '-') {
            args->config_path = std::string(arg);
            args->config_path_set = true;
        }
    }
}

bool parse_cli(int argc, const char* const* argv, Args* args, std::string* error) {
    if (argc < 2) return true;
    if (args == nullptr || argv == nullptr) return false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        if (const CliOption* option = find_option(arg)) {
            std::string_view value;
            if (option->takes_value) {
                if (!is_cli_value_flag(arg)) {
                    if (error) *error = "internal: value flag " + std::string(arg) + " is missing from kCliValueFlags";
                    return false;
                }
                if (i + 1 >= argc || argv[i + 1] == nullptr) {
                    if (error) *error = "missing value for " + std::string(arg);
                    return false;
                }
                value = argv[++i];
            }
            CliValue c{*args, arg, value, error};
            if (!option->apply(c)) return false;
            continue;
        }
        if (arg.starts_with(kFullscreenPrefix)) {
            int mode = 0;
            if (!parse_int(arg.substr(kFullscreenPrefix.size()), &mode)) {
                if (error) *error = "invalid --fullscreen value (expected 0..2)";
                return false;
            }
            if (mode < 0 || mode > 2) {
                if (error) *error = "invalid --fullscreen value (expected 0..2)";
                return false;
            }
            args->fullscreen = mode;
            continue;
        }
        if (arg.empty() || arg.front() == '-') {
            if (error) *error = "unknown argument " + std::string(arg);
            return false;
        }
        // A positional argument: the configuration path of find_config_arg.
    }
    return true;
}

bool parse_int(std::string_view text, int* out) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && is_space(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == '0') {
        if (i + 2 < n && (text[i + 1] == 'x' || text[i + 1] == 'X') && digit_value(text[i + 2]) < 16) {
            base = 16;
            i += 2;
        } else {
            base = 8;  // the leading 0 is itself an octal digit
        }
    }
    const size_t first_digit = i;
    constexpr u64 kSaturate = u64{1} << 40;  // well past either 32-bit limit
    u64 magnitude = 0;
    for (; i < n && digit_value(text[i]) < base; ++i) {
        magnitude = magnitude * static_cast<u64>(base) + static_cast<u64>(digit_value(text[i]));
        if (magnitude > kSaturate) magnitude = kSaturate;
    }
    if (i == first_digit || i != n) return false;
    const i64 value = negative ? -static_cast<i64>(magnitude) : static_cast<i64>(magnitude);
    if (value < kIntMin) {
        *out = kIntMin;
    } else if (value > kIntMax) {
        *out = kIntMax;
    } else {
        *out = static_cast<int>(value);
    }
    return true;
}

bool parse_decimal(std::string_view text, i64 lo, i64 hi, i64* out) {
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
    if (i == text.size()) return false;
    u64 magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        magnitude = magnitude * 10 + static_cast<u64>(text[i] - '0');
        if (magnitude > (u64{1} << 62)) return false;  // beyond any range asked for
    }
    const i64 value = negative ? -static_cast<i64>(magnitude) : static_cast<i64>(magnitude);
    if (value < lo || value > hi) return false;
    *out = value;
    return true;
}

bool try_parse_hex_u32(std::string_view text, u32* out) {
    size_t i = 0;
    const size_t n = text.size();
    if (n >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) i = 2;
    while (i < n && is_space(text[i])) ++i;
    const size_t first_digit = i;
    u64 value = 0;
    for (; i < n && digit_value(text[i]) < 16; ++i) {
        value = value * 16 + static_cast<u64>(digit_value(text[i]));
        if (value > 0xFFFFFFFFull) return false;
    }
    if (i == first_digit || i != n) return false;
    *out = static_cast<u32>(value);
    return true;
}

u32 parse_hex_u32(std::string_view text) {
    u32 value = 0;
    return try_parse_hex_u32(text, &value) ? value : 0;
}

std::string trim(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && is_space(text[begin])) ++begin;
    while (end > begin && is_space(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

bool is_sha1_hex(std::string_view text) {
    if (text.size() != 40) return false;
    for (char c : text) {
        if (digit_value(c) >= 16) return false;
    }
    return true;
}

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace korvane
