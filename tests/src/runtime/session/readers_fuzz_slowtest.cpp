// Damaged files for the session's text readers: game.toml, the input trace
// and the settings file's diagnostics switch, each a few hundred mutations of
// a valid file (fixed seeds). Every read ends with the file taken or refused
// with one line; the sanitizer builds catch any access out of bounds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "src/runtime/diagnostics/replay_host.h"
#include "src/runtime/host/window_settings_file.h"
#include "src/runtime/session/cli_args.h"
#include "src/runtime/session/game_config.h"
#include "src/runtime/session/input_record.h"
#include "src/runtime/session/session_state.h"
#include "tests/support/test_support.h"
#include "tests/support/text_mutations.h"

namespace {

using korvane::Args;

constexpr int kRounds = 300;

bool one_line(const std::string& text) { return text.find('\n') == std::string::npos && !text.empty(); }

TEST(ReadersFuzz, DamagedGameTomlIsTakenOrRefusedWithOneLine) {
    const std::string reference =
        "# Brindle and the Sunken Vault\n"
        "[game]\nshort_name = \"brindle\"\ndefault_region = USA\n"
        "[rom]\nsha1 = \"0123456789abcdef0123456789abcdef01234567\"\ncrc32 = 0x1234abcd\n"
        "[bios]\nhle = true\nsha1 = TBD\n"
        "[save]\ntype = \"sram\"\nsize = 0x8000\npath = \"saves/brindle.sav\"\n"
        "[video]\nscreen = \"frontlit\"\nview_width = 320\nresize_view = true\nwidescreen = 40\n"
        "[audio]\nshadow = false\n"
        "[[extra_func]]\naddr = 0x08000100\nmode = \"thumb\"\n";
    kvtest::TempDir dir;
    const std::string path = dir.file("game.toml");
    kvtest::write_text(path, reference);
    {
        Args args;
        std::string region, error;
        ASSERT_TRUE(korvane::apply_toml_file(path, &args, &region, &error)) << error;
    }
    std::mt19937 rng(16801);
    int taken = 0, refused = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string text = kvtest::mutated_text(reference, rng);
        kvtest::write_text(path, text);
        Args args;
        std::string region, error;
        std::vector<std::string> warnings;
        if (korvane::apply_toml_file(path, &args, &region, &error, &warnings)) {
            ++taken;
            EXPECT_TRUE(args.screen.empty() || args.screen == "frontlit" || args.screen == "raw" ||
                        args.screen == "unlit" || args.screen == "backlit" || args.screen == "classic")
                << args.screen;
        } else {
            ++refused;
            EXPECT_TRUE(one_line(error)) << "round " << round << ": " << error;
        }
        for (const std::string& w : warnings) EXPECT_TRUE(one_line(w)) << w;
    }
    EXPECT_GT(taken, 0);
    EXPECT_GT(refused, 0);
}

TEST(ReadersFuzz, DamagedInputTraceIsTakenOrRefused) {
    const std::string reference =
        "# korvane-keyinput-v1\n# frame,keyinput_active_low\n0,0x3FF\n12,0x3FE\n40,0x3F7\n41,0x3FF\n900,0x2FF\n";
    kvtest::TempDir dir;
    const std::string path = dir.file("keys.txt");
    std::mt19937 rng(16802);
    int taken = 0, refused = 0;
    for (int round = 0; round < kRounds; ++round) {
        kvtest::write_text(path, kvtest::mutated_text(reference, rng));
        std::vector<korvane::InputTraceEvent> events;
        std::string bad;
        switch (korvane::read_input_trace(path, &events, &bad)) {
            case korvane::InputTraceReadResult::kOk:
                ++taken;
                for (size_t i = 1; i < events.size(); ++i) ASSERT_GE(events[i].frame, events[i - 1].frame);
                for (const auto& e : events) ASSERT_LE(e.keys, 0x3FFu);
                break;
            case korvane::InputTraceReadResult::kInvalidLine:
                ++refused;
                EXPECT_EQ(bad.find('\n'), std::string::npos);
                break;
            case korvane::InputTraceReadResult::kNoEvents: ++refused; break;
            default: FAIL() << "round " << round << ": a regular file that could not be read";
        }
    }
    EXPECT_GT(taken, 0);
    EXPECT_GT(refused, 0);
}

TEST(ReadersFuzz, DamagedSettingsFileIsReadLineByLine) {
    const std::string reference =
        "[Launcher]\nscale=3\nfullscreen=0\nscreen=frontlit\n\n[Diagnostics]\nreplay_capture=on\n"
        "; a comment\n[Window]\nwidth=720\nheight=480\n";
    kvtest::TempDir dir;
    const std::string path = dir.file("config.ini");
    std::mt19937 rng(16803);
    for (int round = 0; round < kRounds; ++round) {
        const std::string text = kvtest::mutated_text(reference, rng);
        kvtest::write_text(path, text);
        std::vector<std::string> lines;
        bool missing = true;
        ASSERT_TRUE(korvane::read_ini_lines(path, &lines, &missing));
        EXPECT_FALSE(missing);
        size_t bytes = 0;
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find('\n'), std::string::npos);
            bytes += line.size();
        }
        EXPECT_LE(bytes, text.size());
        int keys = 0;
        korvane::read_ini_section(path, "Window", [&](std::string_view key, std::string_view value) {
            ++keys;
            (void)korvane::ini_integer(value);
            EXPECT_EQ(key.find('\n'), std::string_view::npos);
        });
        EXPECT_LE(keys, static_cast<int>(text.size()));
        (void)korvane::diagnostic_replay_setting(path, round % 2 == 0);
    }
}

}  // namespace
