// Loops polling a timer counter until a value comes, run through Sunvault on
// the interpreter bridge and forced through the interpreter, with the
// idle-loop elision on (the loops are skipped ahead) and off (every
// iteration runs): what the image observes (the values read after each
// loop, its stopwatch timer, the interrupts with the counters at each) and
// the whole machine at the end are the same on all four runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/session_e2e.h"

namespace {

using e2e::word_at;

struct TimerPollRun {
    std::vector<u8> ewram;
    std::map<std::string, std::vector<u8>> state;
    std::string err;
};

TimerPollRun run_timer_poll(const e2e::Scratch& s, bool forced, bool elide) {
    const std::string tag = std::string(forced ? "forced" : "bridge") + (elide ? "" : "-run");
    std::map<std::string, std::string> env = e2e::kRtc;
    env["KORVANE_EWRAM_DUMP"] = s.file(tag + ".ewram");
    env["KORVANE_FORCE_INTERP"] = forced ? "1" : "0";
    env["KORVANE_IDLE_ELISION"] = elide ? "1" : "0";
    const auto r = s.run(
        s.boot(kvtest::rom_path("runner_timer_poll"), {"--frames", "10", "--dump-state", s.file(tag + ".state")}),
        env);
    EXPECT_EQ(r.exit_code, 0) << tag << "\n" << r.err;
    TimerPollRun run{kvtest::read_bytes(s.file(tag + ".ewram")), e2e::state_sections(s.file(tag + ".state")), r.err};
    run.state.erase("META");
    run.state.erase("TIME");
    return run;
}

TEST(TimerPollLoops, SkippedAndRunTheyLeaveWhatTheImageObservesAndTheMachine) {
    e2e::Scratch s;
    const TimerPollRun reference = run_timer_poll(s, true, false);
    ASSERT_GE(reference.ewram.size(), 0x80u);
    const std::vector<u8>& m = reference.ewram;
    EXPECT_EQ(word_at(m, 0x00), 0x600DF00Du) << "the waits did not end";
    // A loop iteration is far shorter than a count at 1/64: each wait ends
    // on the first count of its value.
    EXPECT_EQ(word_at(m, 0x10), 0x200u);
    EXPECT_EQ(word_at(m, 0x18), 6u);
    EXPECT_EQ(word_at(m, 0x20), 0x300u);
    // Six overflows of timer 1, 1,024 cycles apart, each with its request
    // (IF bit 4) and the count-up timer one further.
    EXPECT_EQ(word_at(m, 0x04), 6u);
    for (u32 i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(word_at(m, 0x40 + 8 * i), (0x10u << 16) | (i + 1));
        if (i > 0) {
            const u32 apart = (word_at(m, 0x44 + 8 * i) - word_at(m, 0x44 + 8 * (i - 1))) & 0xFFFF;
            EXPECT_GE(apart, 1000u);
            EXPECT_LE(apart, 1050u);
        }
    }
    // The stopwatch after the first wait: 0x200 counts of 64 cycles.
    EXPECT_GE(word_at(m, 0x14), 0x200u * 64);
    EXPECT_LT(word_at(m, 0x14), 0x200u * 64 + 200);

    for (const bool forced : {false, true}) {
        for (const bool elide : {true, false}) {
            if (forced && !elide) continue;  // the reference
            SCOPED_TRACE(std::string(forced ? "forced interpreter" : "bridge") + (elide ? ", skipped" : ", run"));
            const TimerPollRun run = run_timer_poll(s, forced, elide);
            EXPECT_EQ(e2e::contains(run.err, "[idle] elided "), elide) << run.err;
            ASSERT_GE(run.ewram.size(), 0x80u);
            EXPECT_TRUE(std::vector<u8>(m.begin(), m.begin() + 0x80) ==
                        std::vector<u8>(run.ewram.begin(), run.ewram.begin() + 0x80))
                << "what the image observed differs";
            ASSERT_EQ(run.state.size(), reference.state.size());
            for (const auto& [tag, bytes] : reference.state) EXPECT_TRUE(run.state.at(tag) == bytes) << tag;
        }
    }
}

}  // namespace
