// The game policy over a game's IWRAM: the language prompt answered by cursor
// steps and A once the prompt has settled, rumble events against the previous
// frame, the speed-run timer's level and total counts, and the developer
// switches (read once per process, so tested in child processes).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/game/layer/policy_fixture.h"
#include "tests/support/test_support.h"

namespace {

using kvtest::PolicyFrame;

constexpr u16 kA = 1u << 0;
constexpr u16 kStart = 1u << 3;
constexpr u16 kUp = 1u << 6;
constexpr u16 kDown = 1u << 7;

class GamePolicy : public ::testing::Test {
protected:
    void SetUp() override { kvtest::reset_policy_state(); }
    void TearDown() override { kvtest::reset_policy_state(); }
};

TEST_F(GamePolicy, NullRecordOrIwramPressesNothingAndCountsNothing) {
    PolicyFrame f;
    f.mode(8).counters(3, 10, 1);
    f.pressed_at(100);
    f.pressed_at(101);
    const sunvault::RunTimer run = sunvault::g_run;
    const sunvault::PolicyLast last = sunvault::g_last;
    sunvault::g_language = 3;
    sunvault::g_settle = 7;

    EXPECT_EQ(sunvault::policy(nullptr), 0x3FF);
    korvane::TouchFrameInfo no_iwram;
    no_iwram.frame = 102;
    EXPECT_EQ(sunvault::policy(&no_iwram), 0x3FF);

    EXPECT_EQ(sunvault::g_settle, 7);
    EXPECT_EQ(sunvault::g_last.frame, last.frame);
    EXPECT_EQ(sunvault::g_run.last_frame, run.last_frame);
    EXPECT_EQ(sunvault::g_run.level_frames, run.level_frames);
    EXPECT_EQ(sunvault::g_run.total_frames, run.total_frames);
}

// The prompt as the game runs it: Down and Up move the cursor, A picks the
// row and leaves the prompt. Every press from frame 1 to 120 is logged.
TEST_F(GamePolicy, LanguagePromptIsAnsweredAfterTwentyCallsOnEveryEighthFrame) {
    struct Case {
        const char* name;
        int language;
        u8 cursor;
        std::map<u64, u16> presses;
    };
    const Case cases[] = {
        {"German from English", 3, 0, {{24, kDown}, {32, kDown}, {40, kA}}},
        {"English from German", 1, 2, {{24, kUp}, {32, kUp}, {40, kA}}},
        {"Italian already on its row", 5, 4, {{24, kA}}},
        {"ask every time", 0, 0, {}},
        {"cursor off the list", 3, 5, {}},
        {"cursor far off the list", 2, 200, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::reset_policy_state();
        sunvault::g_language = c.language;
        PolicyFrame f;
        f.mode(27).cursor(c.cursor);
        std::map<u64, u16> presses;
        for (u64 frame = 1; frame <= 120; ++frame) {
            const u16 pressed = f.pressed_at(frame);
            if (pressed != 0) presses[frame] = pressed;
            if (frame <= 20) {
                EXPECT_EQ(sunvault::g_settle, c.language != 0 ? int(frame) : 0);
            }
            if (pressed & kDown) f.cursor(static_cast<u8>(f.cursor() + 1));
            if (pressed & kUp) f.cursor(static_cast<u8>(f.cursor() - 1));
            if (pressed & kA) f.mode(3);
        }
        EXPECT_EQ(presses, c.presses);
        if (c.language == 0) {
            EXPECT_EQ(sunvault::g_settle, 0);
        }
    }
}

TEST_F(GamePolicy, LeavingThePromptStartsTheWaitAgain) {
    struct Case {
        const char* name;
        u64 leave_from, leave_to;  // frames in another mode
        u64 first_press;
    };
    const Case cases[] = {
        {"stays on the prompt", 0, 0, 24},
        {"leaves for two frames", 11, 12, 40},
        {"leaves after settling", 21, 21, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::reset_policy_state();
        sunvault::g_language = 3;
        PolicyFrame f;
        f.cursor(2);
        u64 first = 0;
        for (u64 frame = 1; frame <= 80 && first == 0; ++frame) {
            f.mode(frame >= c.leave_from && frame <= c.leave_to ? 4 : 27);
            if (f.pressed_at(frame) == kA) first = frame;
        }
        EXPECT_EQ(first, c.first_press);
    }
}

// One frame in a level against the previous one: at most one event, the
// first of death, 1-up, element and coin.
TEST_F(GamePolicy, RumbleEventsAgainstThePreviousFrame) {
    struct Counters {
        u8 lives;
        u16 coins;
        u8 elements;
    };
    struct Case {
        const char* name;
        Counters before, after;
        u8 mode_before = 8, mode_after = 8;
        u64 frame_step = 1;
        int rumble = 1;
        std::vector<kvtest::HapticPulse> pulses;
    };
    const Case cases[] = {
        {"death beats a coin", {3, 5, 0}, {2, 6, 0}, 8, 8, 1, 1, {{320, 0.85f}}},
        {"1-up beats an element", {3, 5, 0}, {4, 5, 1}, 12, 12, 1, 1, {{140, 0.5f}}},
        {"element beats a coin", {3, 5, 0}, {3, 9, 2}, 23, 23, 1, 1, {{110, 0.45f}}},
        {"coin", {3, 5, 0}, {3, 6, 0}, 8, 8, 1, 1, {{45, 0.22f}}},
        {"coin above 255", {3, 0x00FF, 0}, {3, 0x0100, 0}, 8, 8, 1, 1, {{45, 0.22f}}},
        {"coins go down", {3, 5, 0}, {3, 4, 0}, 8, 8, 1, 1, {}},
        {"coins wrap to 0", {3, 0xFFFF, 0}, {3, 0, 0}, 8, 8, 1, 1, {}},
        {"elements go down", {3, 5, 2}, {3, 5, 1}, 8, 8, 1, 1, {}},
        {"nothing changes", {3, 5, 2}, {3, 5, 2}, 8, 8, 1, 1, {}},
        {"across a frame jump", {3, 5, 0}, {2, 5, 0}, 8, 8, 2, 1, {}},
        {"same frame again", {3, 5, 0}, {2, 5, 0}, 8, 8, 0, 1, {}},
        {"across a mode change", {3, 5, 0}, {2, 5, 0}, 8, 9, 1, 1, {}},
        {"outside a level", {3, 5, 0}, {2, 5, 0}, 24, 24, 1, 1, {}},
        {"on the language prompt", {3, 5, 0}, {2, 5, 0}, 27, 27, 1, 1, {}},
        {"rumble off", {3, 5, 0}, {2, 5, 0}, 8, 8, 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::reset_policy_state();
        sunvault::g_rumble = c.rumble;
        sunvault::g_language = 2;
        PolicyFrame f;
        f.mode(c.mode_before).counters(c.before.lives, c.before.coins, c.before.elements);
        f.pressed_at(500);
        f.mode(c.mode_after).counters(c.after.lives, c.after.coins, c.after.elements);
        testing::internal::CaptureStderr();
        f.pressed_at(500 + c.frame_step);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no log without SUNVAULT_RUMBLE_LOG";
        EXPECT_EQ(kvtest::haptic_pulses(), c.pulses);
    }
}

TEST_F(GamePolicy, LevelTimerCountsFramesInLevels) {
    PolicyFrame f;
    // The very first call, even in a level, counts nothing.
    f.mode(8);
    f.pressed_at(1000);
    EXPECT_TRUE(sunvault::g_run.in_level);
    EXPECT_EQ(sunvault::g_run.level_frames, 0u);
    EXPECT_EQ(sunvault::g_run.total_frames, 0u);
    for (u64 frame = 1001; frame <= 1600; ++frame) f.pressed_at(frame);
    EXPECT_EQ(sunvault::g_run.level_frames, 600u);
    EXPECT_EQ(sunvault::g_run.total_frames, 600u);
    EXPECT_EQ(sunvault::g_run.levels_done, 0);

    // Leaving the level keeps its time as the last level's.
    f.mode(2);
    f.pressed_at(1601);
    EXPECT_FALSE(sunvault::g_run.in_level);
    EXPECT_EQ(sunvault::g_run.last_level_frames, 600u);
    EXPECT_EQ(sunvault::g_run.levels_done, 1);
    f.pressed_at(1602);
    EXPECT_EQ(sunvault::g_run.levels_done, 1);

    // Entering another level starts its time again and counts its own frame;
    // a jump of the frame number counts nothing.
    f.mode(23);
    f.pressed_at(1603);
    EXPECT_EQ(sunvault::g_run.level_frames, 1u);
    EXPECT_EQ(sunvault::g_run.total_frames, 601u);
    f.pressed_at(1700);
    EXPECT_EQ(sunvault::g_run.level_frames, 1u);
    f.pressed_at(1701);
    EXPECT_EQ(sunvault::g_run.level_frames, 2u);
    EXPECT_EQ(sunvault::g_run.total_frames, 602u);

    // Entering a level across a jump starts at 0 and counts nothing yet.
    f.mode(0);
    f.pressed_at(1702);
    EXPECT_EQ(sunvault::g_run.levels_done, 2);
    EXPECT_EQ(sunvault::g_run.last_level_frames, 2u);
    f.mode(8);
    f.pressed_at(1800);
    EXPECT_EQ(sunvault::g_run.level_frames, 0u);
    EXPECT_EQ(sunvault::g_run.total_frames, 602u);
}

// The child part: frames 0 to 40 through the policy on the title screen,
// each frame's presses printed as "frame:mask"; after frame 5 the switches
// change, which must not matter. Then a death in a level, with rumble off.
void run_switch_child() {
    kvtest::reset_policy_state();
    PolicyFrame f;
    f.mode(1);
    std::string log;
    for (u64 frame = 0; frame <= 40; ++frame) {
        if (frame == 6) {
            setenv("SUNVAULT_PRESS_START_AT", "30", 1);
            unsetenv("SUNVAULT_POLICY_TRACE");
        }
        const u16 pressed = f.pressed_at(frame);
        if (pressed != 0) log += std::to_string(frame) + ":" + std::to_string(pressed) + " ";
    }
    std::printf("presses=%s\n", log.c_str());
    f.mode(8).counters(3, 0, 0);
    f.pressed_at(100);
    f.counters(2, 0, 0);
    f.pressed_at(101);
    std::printf("pulses=%zu\n", kvtest::haptic_pulses().size());
}

TEST(GamePolicySwitches, StartTraceAndRumbleLogAreReadOnceAtTheFirstCall) {
    if (kvtest::in_child()) {
        run_switch_child();
        return;
    }
    const kvtest::TempDir dir;
    const auto trace = [&](const std::string& name, const std::string& text) {
        kvtest::write_text(dir.file(name), text);
        return dir.file(name);
    };
    // Frames 0 to 40 pressing `mask` from `first` to `last`.
    const auto held = [](u64 first, u64 last, u16 mask) {
        std::string log;
        for (u64 frame = first; frame <= last && frame <= 40; ++frame) {
            log += std::to_string(frame) + ":" + std::to_string(mask) + " ";
        }
        return log;
    };
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string presses;
    };
    const Case cases[] = {
        {"no switches", {}, ""},
        {"Start at 10", {{"SUNVAULT_PRESS_START_AT", "10"}}, held(10, 15, kStart)},
        {"Start at 0 after blanks", {{"SUNVAULT_PRESS_START_AT", "  +0"}}, held(0, 5, kStart)},
        {"Start at a negative frame", {{"SUNVAULT_PRESS_START_AT", "-5"}}, ""},
        {"Start at a word", {{"SUNVAULT_PRESS_START_AT", "soon"}}, held(0, 5, kStart)},
        {"Start at an empty text", {{"SUNVAULT_PRESS_START_AT", ""}}, ""},
        {"Start at 7 apples", {{"SUNVAULT_PRESS_START_AT", "7apples"}}, held(7, 12, kStart)},
        {"trace of A", {{"SUNVAULT_POLICY_TRACE", trace("a.txt", "10,0x3FE\n20,1023\n")}}, held(10, 19, kA)},
        {"trace comment", {{"SUNVAULT_POLICY_TRACE", trace("comment.txt", "#10,0\n")}}, ""},
        {"trace entry replaced", {{"SUNVAULT_POLICY_TRACE", trace("again.txt", "10,0\n10,0x3FF\n")}}, ""},
        {"recorded input with CR LF",
         {{"SUNVAULT_POLICY_TRACE", trace("rec.txt", "# keys\r\n# frame,keys\r\n 4,0x3F7\r\n8,0X3FF\r\n")}},
         held(4, 7, kStart)},
        {"octal and wide values",
         {{"SUNVAULT_POLICY_TRACE", trace("wide.txt", "2,01777\n3,0x1FFBF\n5,1023\n")}},
         held(3, 4, kUp)},
        {"malformed lines skipped",
         {{"SUNVAULT_POLICY_TRACE", trace("bad.txt", "\n12\nx,0\n,0\n-3,0\n9,\n9,zz\n15,0x37F\n18,1023\n")}},
         held(15, 17, kDown)},
        {"missing trace file", {{"SUNVAULT_POLICY_TRACE", dir.file("none.txt")}}, ""},
        {"Start over a trace",
         {{"SUNVAULT_PRESS_START_AT", "3"}, {"SUNVAULT_POLICY_TRACE", trace("both.txt", "5,0x3FE\n7,1023\n")}},
         "3:8 4:8 5:9 6:9 7:8 8:8 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> env = c.env;
        env.emplace("SUNVAULT_RUMBLE_LOG", "");
        const kvtest::ChildResult r =
            kvtest::run_test_in_child("GamePolicySwitches.StartTraceAndRumbleLogAreReadOnceAtTheFirstCall", env);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("presses=" + c.presses + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("[sunvault] rumble"), std::string::npos) << r.err;
    }

    // The rumble log with rumble off: the event is logged, no pulse is sent.
    for (const char* value : {"1", "yes"}) {
        const kvtest::ChildResult r = kvtest::run_test_in_child(
            "GamePolicySwitches.StartTraceAndRumbleLogAreReadOnceAtTheFirstCall", {{"SUNVAULT_RUMBLE_LOG", value}});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.err.find("[sunvault] rumble death frame=101 lives=2 coins=0 elements=0\n"), std::string::npos)
            << r.err;
        EXPECT_NE(r.out.find("pulses=0\n"), std::string::npos) << r.out;
    }
    const kvtest::ChildResult off = kvtest::run_test_in_child(
        "GamePolicySwitches.StartTraceAndRumbleLogAreReadOnceAtTheFirstCall", {{"SUNVAULT_RUMBLE_LOG", "0"}});
    EXPECT_EQ(off.err.find("[sunvault] rumble"), std::string::npos) << off.err;
}

}  // namespace
