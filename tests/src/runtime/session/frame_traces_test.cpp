// Frame-phase ring, WRAM write trace, input replay and demo keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "src/runtime/overlay/overlay_ready.h"
#include "src/runtime/session/frame_traces.h"
#include "tests/src/runtime/session/session_fixture.h"

namespace {

using namespace korvane;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(FramePhaseRing, DifferencesInWholeMicrosecondsAndNeverNegative) {
    FramePhaseRing ring;
    // The compile total is the process's own: earlier tests in this process
    // may have compiled overlays.
    ring.previous_compile_ns = overlay_game_thread_compile_ns();
    ring.record(7, 10'000'000, 10'002'999, 10'001'000, 10'004'000, 10'004'500, 10'020'000);
    const FramePhaseRing::Entry& e = ring.entries[0];
    EXPECT_EQ(e.frame, 7u);
    EXPECT_EQ(e.guest_us, 0u);    // no previous frame
    EXPECT_EQ(e.render_us, 2u);   // 2999 ns truncated
    EXPECT_EQ(e.present_us, 0u);  // the later stamp is earlier
    EXPECT_EQ(e.audio_us, 3u);
    EXPECT_EQ(e.pump_us, 0u);
    EXPECT_EQ(e.pacer_us, 15u);
    EXPECT_EQ(e.compile_us, 0u);
    ring.record(8, 10'050'000, 10'050'000, 10'050'000, 10'050'000, 10'050'000, 10'050'000);
    EXPECT_EQ(ring.entries[1].guest_us, 30u);
    EXPECT_EQ(ring.count, 2u);
}

TEST(FramePhaseRing, DumpKeepsTheLast16384OldestFirst) {
    kvtest::TempDir dir;
    FramePhaseRing ring;
    ring.path = dir.file("phase.csv");
    for (u64 f = 0; f < 20000; ++f) ring.record(f, 1000 * f, 1000 * f, 1000 * f, 1000 * f, 1000 * f, 1000 * f);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(frame_phase_dump(ring));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[frame-phase] dumped 16384 frames -> " + ring.path + "\n");
    const std::vector<std::string> lines = lines_of(kvtest::read_text(ring.path));
    ASSERT_EQ(lines.size(), 16385u);
    EXPECT_EQ(lines[0], "frame,guest_us,render_us,present_us,audio_us,pump_us,pacer_us,compile_us");
    EXPECT_EQ(lines[1], "3616,1,0,0,0,0,0,0");
    EXPECT_EQ(lines.back(), "19999,1,0,0,0,0,0,0");
}

TEST(FramePhaseRing, NothingRecordedWritesNothingAndAnUnwritablePathIsReported) {
    kvtest::TempDir dir;
    FramePhaseRing ring;
    ring.path = dir.file("phase.csv");
    EXPECT_TRUE(frame_phase_dump(ring));
    EXPECT_FALSE(kvtest::file_exists(ring.path));
    ring.path = dir.file("missing/phase.csv");
    ring.record(1, 0, 0, 0, 0, 0, 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(frame_phase_dump(ring));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[korvane:runtime] could not write frame-phase file \"" + ring.path + "\"\n");
}

class Traces : public session_test::SessionFixture {};

TEST_F(Traces, WramTraceFirstPassOnlyTakesTheContents) {
    const std::string path = dir.file("trace.jsonl");
    bus->iwram[0x10] = 0x44;  // present before the first pass: never reported
    ASSERT_TRUE(session_wram_trace_open(session, path, 0x03000000, 0x030000FF));
    EXPECT_EQ(session.wram_trace.regions.size(), 1u);  // only IWRAM meets the window
    session_wram_trace_step(session);
    EXPECT_EQ(kvtest::read_text(path), "");

    bus->iwram[0x10] = 0x45;
    bus->iwram[0x100] = 0x99;  // outside the window: the copy follows silently
    session_wram_trace_step(session);
    bus->iwram[0xFF] = 0x01;
    session_wram_trace_step(session);
    EXPECT_EQ(kvtest::read_text(path),
              "{\"f\":1,\"adr\":\"0x03000010\",\"old\":\"0x44\",\"val\":\"0x45\"}\n"
              "{\"f\":2,\"adr\":\"0x030000ff\",\"old\":\"0x00\",\"val\":\"0x01\"}\n");
    EXPECT_EQ(session.wram_trace.regions[0].shadow[0x100], 0x99);
}

TEST_F(Traces, WramTraceWatchesAllSixMemoriesByDefault) {
    ASSERT_TRUE(session_wram_trace_open(session, dir.file("t.jsonl"), 0, 0xFFFFFFFF));
    std::vector<u32> bases;
    for (const TraceRegion& r : session.wram_trace.regions) bases.push_back(r.base);
    EXPECT_EQ(bases, (std::vector<u32>{0x02000000, 0x03000000, 0x04000000, 0x05000000, 0x06000000, 0x07000000}));
    session_wram_trace_step(session);
    bus->oam[0x3FF] = 0xEE;
    session_wram_trace_step(session);
    EXPECT_EQ(kvtest::read_text(dir.file("t.jsonl")),
              "{\"f\":1,\"adr\":\"0x070003ff\",\"old\":\"0x00\",\"val\":\"0xee\"}\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(session_wram_trace_open(session, dir.file("missing/t.jsonl"), 0, 0xFFFFFFFF));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), ::testing::HasSubstr("could not open WRAM trace"));
}

TEST_F(Traces, InputReplayFollowsTheLatestEventAtOrBeforeTheFrame) {
    session.input_replay = {{10, 0x3FE}, {12, 0x3FD}, {12, 0x3FB}, {20, 0x3F7}};
    ppu->frame_counter = 5;
    bus->io.set_keyinput(0x3FF);
    session_input_replay_step(session);
    EXPECT_EQ(bus->io.physical_keyinput, 0x3FF);  // first event still ahead
    ppu->frame_counter = 10;
    session_input_replay_step(session);
    EXPECT_EQ(bus->io.physical_keyinput, 0x3FE);
    ppu->frame_counter = 15;
    session_input_replay_step(session);
    EXPECT_EQ(bus->io.physical_keyinput, 0x3FB);  // the last of frame 12
    ppu->frame_counter = 3;  // a state load went back: the index stays, so nothing applies
    bus->io.set_keyinput(0x3FF);
    session_input_replay_step(session);
    EXPECT_EQ(bus->io.physical_keyinput, 0x3FF);
    ppu->frame_counter = 100;
    session_input_replay_step(session);
    EXPECT_EQ(bus->io.physical_keyinput, 0x3F7);
}

TEST(DemoKeys, RightWithTimedAAndB) {
    struct Case {
        u64 n;
        u16 keys;
    };
    // Right is bit 4, A bit 0, B bit 1; active low.
    for (const Case c : {Case{0, 0x3ED}, Case{3, 0x3EF}, Case{17, 0x3EF}, Case{18, 0x3EE}, Case{20, 0x3EC},
                         Case{49, 0x3EE}, Case{50, 0x3ED}, Case{55, 0x3EF}, Case{138, 0x3EE}}) {
        EXPECT_EQ(session_demo_strategy_keys(c.n, "unknown"), c.keys) << c.n;
        EXPECT_EQ(session_demo_strategy_keys(c.n, ""), c.keys) << c.n;
    }
}

}  // namespace
