#include "src/runtime/session/cli_args.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using korvane::Args;

// argv as the program gets it: the program name, then the arguments.
struct Argv {
    explicit Argv(const std::vector<std::string>& args) : strings(args) {
        strings.insert(strings.begin(), "Sunvault");
        for (const std::string& s : strings) pointers.push_back(s.c_str());
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(strings.size()); }
    const char* const* argv() const { return pointers.data(); }

    std::vector<std::string> strings;
    std::vector<const char*> pointers;
};

struct Row {
    std::vector<std::string> args;
    // Accepted rows: the record expected after find_config_arg and parse_cli,
    // as changes to the defaults (every other field must keep its default).
    std::function<void(Args&)> expect;
    // Refused rows: parse_cli's message.
    std::string error;
};

Row ok(std::vector<std::string> args, std::function<void(Args&)> expect) {
    return {std::move(args), std::move(expect), {}};
}
Row fails(std::vector<std::string> args, std::string error) { return {std::move(args), nullptr, std::move(error)}; }

TEST(CommandLine, Table) {
    const Row rows[] = {
        ok({}, [](Args&) {}),
        // Paths and texts are taken verbatim, even when they begin with "-".
        ok({"--rom", "-weird.gba"}, [](Args& a) { a.rom_path = "-weird.gba"; }),
        ok({"--bios", "b.bin", "--save", "s.sav", "--state-dir", "st", "--screen", "backlit"},
           [](Args& a) {
               a.bios_path = "b.bin";
               a.save_path = "s.sav";
               a.state_dir = "st";
               a.screen = "backlit";
           }),
        ok({"--save", "a.sav", "--save-path", "b.sav"}, [](Args& a) { a.save_path = "b.sav"; }),
        ok({"--dump-bmp", "f.bmp", "--dump-png", "f.png", "--dump-state", "d.st", "--load-state", "l.st",
            "--replay-diagnostic", "r.seg"},
           [](Args& a) {
               a.dump_bmp = "f.bmp";
               a.dump_png = "f.png";
               a.dump_state = "d.st";
               a.load_state = "l.st";
               a.replay_diagnostic = "r.seg";
           }),
        ok({"--bios-sha1", "ABCdef0123456789ABCDEF0123456789abcdef01", "--rom-sha1",
            "DEADBEEF0123456789abcdef0123456789ABCDEF"},
           [](Args& a) {
               a.bios_sha1 = "abcdef0123456789abcdef0123456789abcdef01";
               a.bios_sha1_given = true;
               a.rom_sha1 = "deadbeef0123456789abcdef0123456789abcdef";
           }),
        // The BIOS digest is exactly 40 hex digits too (a mismatch only warns).
        fails({"--bios-sha1", "ABCdef"}, "invalid --bios-sha1 value (expected 40 hex digits)"),
        fails({"--bios-sha1", ""}, "invalid --bios-sha1 value (expected 40 hex digits)"),
        // An empty path is refused as the option's error, never taken as "not given".
        fails({"--rom", ""}, "invalid --rom value (expected a path)"),
        fails({"--bios", ""}, "invalid --bios value (expected a path)"),
        fails({"--config", ""}, "invalid --config value (expected a path)"),
        fails({"--load-state", ""}, "invalid --load-state value (expected a path)"),
        fails({"--replay-diagnostic", ""}, "invalid --replay-diagnostic value (expected a path)"),
        fails({"--dump-png", ""}, "invalid --dump-png value (expected a path)"),
        fails({"--dump-bmp", ""}, "invalid --dump-bmp value (expected a path)"),
        fails({"--dump-state", ""}, "invalid --dump-state value (expected a path)"),
        fails({"--save", ""}, "invalid --save value (expected a path)"),
        fails({"--state-dir", ""}, "invalid --state-dir value (expected a path)"),
        // The screen is one of the colour models by name.
        fails({"--screen", "plasma"}, "invalid --screen value (expected raw, unlit, frontlit, backlit or classic)"),
        fails({"--screen", ""}, "invalid --screen value (expected raw, unlit, frontlit, backlit or classic)"),
        // The ROM digest is exactly 40 hex digits.
        fails({"--rom-sha1", "DEADBEEF"}, "invalid --rom-sha1 value (expected 40 hex digits)"),
        fails({"--rom-sha1", ""}, "invalid --rom-sha1 value (expected 40 hex digits)"),
        fails({"--rom-sha1", "deadbeef0123456789abcdef0123456789abcdeg"},
              "invalid --rom-sha1 value (expected 40 hex digits)"),
        fails({"--rom-sha1", " deadbeef0123456789abcdef0123456789abcde"},
              "invalid --rom-sha1 value (expected 40 hex digits)"),
        // CRC-32: empty means "not checked"; anything else must be hex of at most 32 bits.
        ok({"--rom-crc32", "1234abcd"}, [](Args& a) { a.rom_crc32 = 0x1234ABCD; }),
        ok({"--rom-crc32", "0XfFfFfFfF"}, [](Args& a) { a.rom_crc32 = 0xFFFFFFFF; }),
        ok({"--rom-crc32", "5", "--rom-crc32", ""}, [](Args&) {}),
        fails({"--rom-crc32", "xyz"}, "invalid --rom-crc32 value"),
        fails({"--rom-crc32", "100000000"}, "invalid --rom-crc32 value"),
        fails({"--rom-crc32", "12 34"}, "invalid --rom-crc32 value"),
        // Counts are decimal: a leading 0 is not octal, and nothing but digits
        // after an optional sign.
        fails({"--volume", "0x40"}, "invalid --volume value (expected 0..100)"),
        ok({"--volume", "010"}, [](Args& a) { a.volume = 10; }),
        ok({"--volume", "+08"}, [](Args& a) { a.volume = 8; }),
        fails({"--volume", " 5"}, "invalid --volume value (expected 0..100)"),
        ok({"--volume", "0"}, [](Args& a) { a.volume = 0; }),
        fails({"--volume", "101"}, "invalid --volume value (expected 0..100)"),
        fails({"--volume", "5x"}, "invalid --volume value (expected 0..100)"),
        fails({"--volume"}, "missing value for --volume"),
        fails({"--save-path"}, "missing value for --save-path"),
        // Frame and step bounds: 1 to the largest 32-bit count.
        ok({"--steps", "1"},
           [](Args& a) {
               a.steps = 1;
               a.steps_set = true;
           }),
        fails({"--steps", "0"}, "invalid --steps value (expected 1..2147483647)"),
        fails({"--steps", "-5"}, "invalid --steps value (expected 1..2147483647)"),
        fails({"--steps", "many"}, "invalid --steps value (expected 1..2147483647)"),
        ok({"--frames", "2147483647"},
           [](Args& a) {
               a.frames = 2147483647;
               a.frames_set = true;
           }),
        ok({"--frames", "010"},
           [](Args& a) {
               a.frames = 10;
               a.frames_set = true;
           }),
        ok({"--frames", "08"},
           [](Args& a) {
               a.frames = 8;
               a.frames_set = true;
           }),
        fails({"--frames", "2147483648"}, "invalid --frames value (expected 1..2147483647)"),
        fails({"--frames", "99999999999999999999999"}, "invalid --frames value (expected 1..2147483647)"),
        fails({"--frames", ""}, "invalid --frames value (expected 1..2147483647)"),
        fails({"--frames", "0"}, "invalid --frames value (expected 1..2147483647)"),
        fails({"--frames", "-1"}, "invalid --frames value (expected 1..2147483647)"),
        ok({"--scale", "16"}, [](Args& a) { a.scale = 16; }),
        fails({"--scale", "0"}, "invalid --scale value (expected 1..16)"),
        fails({"--scale", "17"}, "invalid --scale value (expected 1..16)"),
        ok({"--tcp", "0"}, [](Args& a) { a.quiet = true; }),
        ok({"--tcp", "65535"},
           [](Args& a) {
               a.tcp_port = 65535;
               a.quiet = true;
           }),
        fails({"--tcp", "65536"}, "invalid --tcp value (expected 0..65535)"),
        fails({"--tcp", "-1"}, "invalid --tcp value (expected 0..65535)"),
        ok({"--tcp-observe", "1"}, [](Args& a) { a.tcp_observe_port = 1; }),
        fails({"--tcp-observe", "0"}, "invalid --tcp-observe port (expected 1..65535)"),
        fails({"--tcp-observe", "65536"}, "invalid --tcp-observe port (expected 1..65535)"),
        ok({"--view-width", "240"}, [](Args&) {}),
        fails({"--view-width", "200"}, "invalid --view-width value (expected 240..2147483647)"),
        ok({"--widescreen", "0"}, [](Args&) {}),
        ok({"--widescreen", "22"}, [](Args& a) { a.view_width = 284; }),
        ok({"--widescreen", "1073741703"}, [](Args& a) { a.view_width = 2147483646; }),
        fails({"--widescreen", "1073741704"}, "invalid --widescreen value (expected 0..1073741703)"),
        fails({"--widescreen", "-1"}, "invalid --widescreen value (expected 0..1073741703)"),
        ok({"--fullscreen"}, [](Args& a) { a.fullscreen = 1; }),
        ok({"--fullscreen=2"}, [](Args& a) { a.fullscreen = 2; }),
        fails({"--fullscreen=3"}, "invalid --fullscreen value (expected 0..2)"),
        fails({"--fullscreen=-1"}, "invalid --fullscreen value (expected 0..2)"),
        ok({"--fullscreen=0x1"}, [](Args& a) { a.fullscreen = 1; }),
        fails({"--fullscreen="}, "invalid --fullscreen value (expected 0..2)"),
        // "--fullscreen" takes no value: the 2 is a positional configuration path.
        ok({"--fullscreen", "2"},
           [](Args& a) {
               a.fullscreen = 1;
               a.config_path = "2";
               a.config_path_set = true;
           }),
        ok({"--audio-freq", "192000"}, [](Args& a) { a.audio_freq = 192000; }),
        fails({"--audio-freq", "7999"}, "invalid --audio-freq value (expected 8000..192000)"),
        ok({"--integer-scale", "1", "--scanlines", "1", "--scanline-strength", "100"},
           [](Args& a) {
               a.integer_scale = true;
               a.scanlines = true;
               a.scanline_strength = 100;
           }),
        fails({"--integer-scale", "2"}, "invalid --integer-scale value (expected 0..1)"),
        fails({"--scanlines", "-1"}, "invalid --scanlines value (expected 0..1)"),
        fails({"--scanline-strength", "101"}, "invalid --scanline-strength value (expected 0..100)"),
        ok({"--linear-filter", "1", "--sharp-filter", "1", "--affine-filter", "1"},
           [](Args& a) {
               a.linear_filter = true;
               a.sharp_filter = true;
               a.affine_filter = true;
           }),
        fails({"--linear-filter", "2"}, "invalid --linear-filter value (expected 0 or 1)"),
        fails({"--sharp-filter", "-1"}, "invalid --sharp-filter value (expected 0 or 1)"),
        fails({"--affine-filter", "2"}, "invalid --affine-filter value (expected 0 or 1)"),
        ok({"--internal-resolution", "128"},
           [](Args& a) {
               a.internal_resolution = 128;
               a.internal_resolution_set = true;
           }),
        fails({"--internal-resolution", "0"}, "--internal-resolution must be from 1 through 128"),
        fails({"--internal-resolution", "129"}, "--internal-resolution must be from 1 through 128"),
        ok({"--gyro-sensitivity", "4"}, [](Args& a) { a.gyro_sensitivity = 4.0f; }),
        ok({"--gyro-sensitivity", " 0.25"}, [](Args&) {}),
        ok({"--gyro-sensitivity", "1e0"}, [](Args& a) { a.gyro_sensitivity = 1.0f; }),
        fails({"--gyro-sensitivity", "4.01"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"),
        fails({"--gyro-sensitivity", "inf"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"),
        fails({"--gyro-sensitivity", "nan"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"),
        fails({"--gyro-sensitivity", "1.5x"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"),
        fails({"--gyro-sensitivity", ""}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"),
        ok({"--resize-view"},
           [](Args& a) {
               a.resize_view = true;
               a.resize_view_set = true;
           }),
        ok({"--resize-view", "--no-resize-view"}, [](Args& a) { a.resize_view_set = true; }),
        ok({"--touch-emulation", "--view-density", "--uncapped", "--quiet"},
           [](Args& a) {
               a.touch_emulation = true;
               a.view_density = true;
               a.uncapped = true;
               a.quiet = true;
           }),
        ok({"--bios-hle", "--bios-hle-keep-intro", "--bios-skip-intro"},
           [](Args& a) {
               a.bios_hle = true;
               a.bios_hle_keep_intro = true;
               a.bios_skip_intro = 1;
           }),
        ok({"--bios-hle", "--no-bios-hle", "--no-bios-skip-intro"}, [](Args& a) { a.bios_skip_intro = 0; }),
        // "--window" also makes the run quiet; "--no-window" does not.
        ok({"--window"},
           [](Args& a) {
               a.window = true;
               a.window_set = true;
               a.quiet = true;
           }),
        ok({"--no-window"}, [](Args& a) { a.window_set = true; }),
        ok({"--help", "-h"}, [](Args&) {}),
        fails({""}, "unknown argument "),
        fails({"-"}, "unknown argument -"),
        fails({"--bogus"}, "unknown argument --bogus"),
        fails({"--Window"}, "unknown argument --Window"),
        fails({"--fullscreenx"}, "unknown argument --fullscreenx"),
        // The first failure ends the walk.
        fails({"--volume", "500", "--bogus"}, "invalid --volume value (expected 0..100)"),
        // Configuration path: the last "--config" value or positional argument wins.
        ok({"first.toml", "--config", "second.toml"}, [](Args& a) {
               a.config_path = "second.toml";
               a.config_path_set = true;
           }),
        ok({"--config", "first.toml", "second.toml"}, [](Args& a) {
               a.config_path = "second.toml";
               a.config_path_set = true;
           }),
        ok({"--window", "x.toml"},
           [](Args& a) {
               a.window = true;
               a.window_set = true;
               a.quiet = true;
               a.config_path = "x.toml";
               a.config_path_set = true;
           }),
        // A value that looks like a path is still a value.
        ok({"--rom", "game.gba"}, [](Args& a) { a.rom_path = "game.gba"; }),
        ok({"--config", "--window"}, [](Args& a) {
               a.config_path = "--window";
               a.config_path_set = true;
           }),
    };

    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const Argv argv(row.args);
        std::string where = "row " + std::to_string(i) + ":";
        for (const std::string& arg : row.args) where += " [" + arg + "]";
        SCOPED_TRACE(where);

        Args parsed;
        korvane::find_config_arg(argv.argc(), argv.argv(), &parsed);
        std::string error = "untouched";
        const bool accepted = korvane::parse_cli(argv.argc(), argv.argv(), &parsed, &error);
        if (row.expect) {
            ASSERT_TRUE(accepted) << error;
            EXPECT_EQ(error, "untouched");
            Args expected;
            row.expect(expected);
            EXPECT_TRUE(parsed == expected);
        } else {
            ASSERT_FALSE(accepted);
            EXPECT_EQ(error, row.error);
        }
    }
}

TEST(CommandLine, FindConfigArgStepsOverValuesOnly) {
    struct Case {
        std::vector<std::string> args;
        std::string config;
    };
    const Case cases[] = {
        {{}, "game.toml"},
        {{"--volume"}, "game.toml"},             // a value option as the last argument
        {{"--bogus", "y.toml"}, "y.toml"},       // unknown options take no value
        {{"--save", "s.toml"}, "game.toml"},     // the value of a value option
        {{"", "z.toml"}, "z.toml"},              // empty arguments are skipped
        {{"--config"}, "game.toml"},
        {{"--fullscreen=2", "w.toml"}, "w.toml"},
    };
    for (const Case& c : cases) {
        const Argv argv(c.args);
        Args args;
        args.volume = 7;
        korvane::find_config_arg(argv.argc(), argv.argv(), &args);
        EXPECT_EQ(args.config_path, c.config) << testing::PrintToString(c.args);
        Args expected;
        expected.volume = 7;
        expected.config_path = c.config;
        expected.config_path_set = c.config != "game.toml";
        EXPECT_TRUE(args == expected) << "find_config_arg touched another field";
    }
}

TEST(CommandLine, ValueFlagTable) {
    EXPECT_EQ(korvane::kCliValueFlags.size(), 32u);
    EXPECT_EQ(korvane::kCliValueFlags.front(), "--config");
    EXPECT_EQ(korvane::kCliValueFlags.back(), "--audio-freq");
    EXPECT_TRUE(korvane::is_cli_value_flag("--integer-scale"));
    EXPECT_FALSE(korvane::is_cli_value_flag("--fullscreen"));
    EXPECT_FALSE(korvane::is_cli_value_flag("--fullscreen="));
    EXPECT_FALSE(korvane::is_cli_value_flag("--window"));
}

TEST(CommandLine, DefaultsAndNoArguments) {
    const Args a;
    EXPECT_EQ(a.config_path, "game.toml");
    EXPECT_TRUE(a.bios_sha1.empty());
    EXPECT_FALSE(a.save_type.has_value());
    EXPECT_EQ(a.steps, 16);
    EXPECT_EQ(a.frames, -1);
    EXPECT_EQ(a.scale, 3);
    EXPECT_EQ(a.volume, 100);
    EXPECT_EQ(a.audio_freq, 48000);
    EXPECT_EQ(a.scanline_strength, 35);
    EXPECT_EQ(a.internal_resolution, 1);
    EXPECT_FLOAT_EQ(a.gyro_sensitivity, 0.25f);
    EXPECT_EQ(a.bios_skip_intro, -1);
    EXPECT_EQ(a.view_width, 240);
    EXPECT_FLOAT_EQ(a.view_zoom, 1.0f);

    Args parsed;
    std::string error = "untouched";
    EXPECT_TRUE(korvane::parse_cli(0, nullptr, &parsed, &error));
    EXPECT_TRUE(korvane::parse_cli(1, Argv({}).argv(), &parsed, nullptr));
    EXPECT_TRUE(parsed == Args{});
    EXPECT_EQ(error, "untouched");
}

TEST(OptionText, ParseInt) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    const Case cases[] = {
        {"0", true, 0},           {"42", true, 42},          {" \t42", true, 42},       {"+7", true, 7},
        {"-7", true, -7},         {"0x1F", true, 31},        {"0X1f", true, 31},        {"-0x10", true, -16},
        {"017", true, 15},        {"2147483647", true, 2147483647},
        {"2147483648", true, 2147483647},                    {"-2147483649", true, -2147483647 - 1},
        {"99999999999999999999999", true, 2147483647},
        {"", false, 0},           {" ", false, 0},           {"-", false, 0},           {"0x", false, 0},
        {"0xg", false, 0},        {"08", false, 0},          {"12 ", false, 0},         {"1.5", false, 0},
        {"abc", false, 0},        {"--1", false, 0},
    };
    for (const Case& c : cases) {
        int value = -12345;
        EXPECT_EQ(korvane::parse_int(c.text, &value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : -12345) << '"' << c.text << '"';
    }
}

TEST(OptionText, ParseHexAndText) {
    struct Case {
        const char* text;
        u32 value;  // 0 also for refused texts
        bool ok;
    };
    const Case cases[] = {
        {"0", 0, true},           {"cbf43926", 0xCBF43926, true}, {"0xCBF43926", 0xCBF43926, true},
        {"0X1", 1, true},         {"ffffffff", 0xFFFFFFFF, true}, {"0x 1a", 0x1A, true},
        {"100000000", 0, false},  {"", 0, false},                 {"0x", 0, false},
        {"12g", 0, false},        {"-1", 0, false},                {"1 ", 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(korvane::parse_hex_u32(c.text), c.value) << '"' << c.text << '"';
        u32 out = 77;
        EXPECT_EQ(korvane::try_parse_hex_u32(c.text, &out), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(out, c.ok ? c.value : 77u) << '"' << c.text << '"';
    }

    EXPECT_EQ(korvane::trim(" \t\r\n\v\fa b\r\n"), "a b");
    EXPECT_EQ(korvane::trim("   "), "");
    EXPECT_EQ(korvane::trim(""), "");
    EXPECT_EQ(korvane::lower_ascii("AbC-Z\xC3\x84"), "abc-z\xC3\x84");
}

}  // namespace
