// The game policy in the built program, headless: sunvault.ini beside the
// program chooses the language, and the policy answers a test image's
// language prompt through the synthesized key input, on the bridge and
// forced through the interpreter.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/game/session_e2e.h"

namespace {

using e2e::Scratch;
using e2e::word_at;

struct PromptOutcome {
    u32 frames, picked, picked_frame, a_presses, downs, ups, cursor;
};

PromptOutcome play_prompt(const std::string& ini, bool forced) {
    Scratch s;
    kvtest::write_text(s.file("sunvault.ini"), ini);
    std::map<std::string, std::string> env{{"KORVANE_EWRAM_DUMP", s.file("ewram.bin")}};
    if (forced) env["KORVANE_FORCE_INTERP"] = "1";
    const kvtest::ChildResult r = s.run(s.boot(kvtest::rom_path("policy_language_prompt"), {"--frames", "120"}), env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (forced) {
        EXPECT_NE(r.err.find("cpu_backend=interpreter (KORVANE_FORCE_INTERP)"), std::string::npos) << r.err;
    }
    const std::vector<u8> ewram = kvtest::read_bytes(s.file("ewram.bin"));
    if (ewram.size() != 0x40000u) {
        ADD_FAILURE() << "no EWRAM dump: " << r.out << r.err;
        return {};
    }
    EXPECT_EQ(kvtest::read_text(s.file("sunvault.ini")), ini) << "a run only reads the settings";
    return {word_at(ewram, 0),  word_at(ewram, 8),  word_at(ewram, 12), word_at(ewram, 16),
            word_at(ewram, 20), word_at(ewram, 24), word_at(ewram, 28)};
}

TEST(GamePolicyE2e, TheChosenLanguageAnswersThePrompt) {
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced interpreter" : "bridge");
        // German: two steps down from English, then A.
        const PromptOutcome german = play_prompt("[Sunvault]\nlanguage=3\nrumble=0\nspeedrun_timer=0\n", forced);
        EXPECT_EQ(german.frames, 120u);
        EXPECT_EQ(german.downs, 2u);
        EXPECT_EQ(german.ups, 0u);
        EXPECT_EQ(german.cursor, 2u);
        EXPECT_EQ(german.a_presses, 1u);
        EXPECT_EQ(german.picked, 2u);
        // Twenty calls to settle, then one press every eighth frame.
        EXPECT_GT(german.picked_frame, 36u);
        EXPECT_LT(german.picked_frame, 60u);

        // Italian is the last row.
        const PromptOutcome italian = play_prompt("language=5\n", forced);
        EXPECT_EQ(italian.downs, 4u);
        EXPECT_EQ(italian.picked, 4u);

        // "Ask every time": the player answers; nothing is pressed.
        const PromptOutcome ask = play_prompt("[Sunvault]\nlanguage=0\n", forced);
        EXPECT_EQ(ask.frames, 120u);
        EXPECT_EQ(ask.downs + ask.ups + ask.a_presses, 0u);
        EXPECT_EQ(ask.picked, 0xFFFFFFFFu);
        EXPECT_EQ(ask.cursor, 0u);
    }
}

}  // namespace
