#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "src/platform/env.h"
#include "src/runtime/mods/run_options.h"
#include "src/runtime/session/session_diagnostics.h"
#include "tests/support/test_support.h"

namespace {

void game_section(void (*append)(void*, const char*, size_t), void* context) {
    append(context, "{\"level\":", 9);
    append(context, "3}", 2);
}

void silent_game(void (*)(void*, const char*, size_t), void*) {}

TEST(SessionDiagnostics, DocumentLayout) {
    EXPECT_EQ(korvane::session_diagnostics_document("exit", 1700000000, 42, "{}", "{\"a\":1}"),
              "{\"reason\":\"exit\",\"unix_time\":1700000000,\"frame\":42,\"touch\":{},\"game\":{\"a\":1}}\n");
    EXPECT_EQ(korvane::session_diagnostics_document("background", -1, 0, "{}", ""),
              "{\"reason\":\"background\",\"unix_time\":-1,\"frame\":0,\"touch\":{},\"game\":null}\n");
}

// In a child with its own working folder: nine documents leave the newest
// eight; the switch and the game's hooks decide whether anything is written.
TEST(SessionDiagnostics, KeepsTheNewestEightAndNeedsTheSwitchAndAHook) {
    if (kvtest::in_child()) {
        std::filesystem::current_path(korvane::platform::env_get("KV_TEST_DIR").value_or("."));
        korvane::RunOptions game{};
        game.diagnostics_json = game_section;
        for (u64 frame = 1; frame <= 9; ++frame) korvane::write_session_diagnostics(game, "exit", frame);
        korvane::RunOptions silent{};
        silent.diagnostics_json = silent_game;
        korvane::write_session_diagnostics(silent, "terminating", 99999999);
        korvane::RunOptions bare{};
        korvane::write_session_diagnostics(bare, "exit", 200);
        return;
    }
    for (const char* value : {"1", "0", "00", ""}) {
        kvtest::TempDir dir;
        const auto r = kvtest::run_test_in_child("SessionDiagnostics.KeepsTheNewestEightAndNeedsTheSwitchAndAHook",
                                                 {{"KORVANE_SESSION_DIAGNOSTICS", value}, {"KV_TEST_DIR", dir.path()}});
        std::vector<std::string> names;
        if (std::filesystem::exists(dir.file("diagnostics"))) {
            for (const auto& e : std::filesystem::directory_iterator(dir.file("diagnostics"))) {
                names.push_back(e.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        if (std::string(value) != "1") {
            EXPECT_TRUE(names.empty()) << value;
            continue;
        }
        ASSERT_EQ(names.size(), 8u) << r.err;
        // Named by time, frame and reason; the first (frame 1) exit document went.
        bool frame_one = false, terminating = false;
        for (const std::string& n : names) {
            frame_one |= n.find("-1-exit.json") != std::string::npos;
            if (n.find("-99999999-terminating.json") != std::string::npos) {
                terminating = true;
                EXPECT_NE(kvtest::read_text(dir.file("diagnostics/" + n)).find(",\"game\":null}\n"), std::string::npos);
            } else {
                const std::string document = kvtest::read_text(dir.file("diagnostics/" + n));
                EXPECT_NE(document.find(",\"touch\":{\"status\":{\"ok\":true,"), std::string::npos);
                EXPECT_NE(document.find("]}},\"game\":{\"level\":3}}\n"), std::string::npos);
            }
            EXPECT_EQ(n.find("-200-"), std::string::npos);
        }
        EXPECT_FALSE(frame_one);
        EXPECT_TRUE(terminating);
        EXPECT_NE(r.err.find("[korvane:runtime] session diagnostics (exit): diagnostics/session-"), std::string::npos);
    }
}

}  // namespace
