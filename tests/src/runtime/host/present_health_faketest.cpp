// Session health and the present-cadence recorder against an injected
// performance counter (one tick a microsecond).
#include "src/runtime/host/present_health.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "src/platform/env.h"
#include "src/runtime/host/host_window_backend.h"
#include "tests/src/runtime/host/present_seams_control.h"
#include "tests/support/test_support.h"

namespace {

using korvane::HostWindow;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class PresentHealth : public ::testing::Test {
protected:
    void SetUp() override {
        kvtest::reset_present_seams();
        kvtest::present_seams().counter = 5'000'000;
        kvtest::present_seams().frequency = 1'000'000;
    }
    void TearDown() override {
        if (b.audio_mutex) SDL_DestroyMutex(b.audio_mutex);
        kvtest::reset_present_seams();
    }

    void present_after_ms(double ms) {
        *kvtest::present_seams().counter += static_cast<u64>(ms * 1000.0);
        korvane::note_present_for_health(&b);
    }
    // A first present, then one after each gap.
    void run(const std::vector<double>& gaps_ms) {
        korvane::note_present_for_health(&b);
        for (double ms : gaps_ms) present_after_ms(ms);
    }

    HostWindow::Backend b;
};

TEST_F(PresentHealth, JudgesEachGapOnePresentLate) {
    struct Case {
        const char* name;
        std::vector<double> gaps_ms;
        u64 late, hitches, max_gap_us;
        std::string printed;
    };
    std::vector<double> hitchy(25, 150.0);
    hitchy.push_back(16.0);
    const Case cases[] = {
        {"steady presents", std::vector<double>(10, 16.7), 0, 0, 16700, ""},
        {"a 30 ms gap is late", {16, 30, 16}, 1, 0, 30000, ""},
        {"a 150 ms gap is a hitch named by the frame that ended it", {16, 150, 16}, 1, 1, 150000,
         "host_window: hitch 150.0 ms at frame 2, 0.2 s into the session\n"},
        {"a stall of 2 s or more is dropped and the next gap measured after it", {16, 3000, 20, 16}, 0, 0, 20000, ""},
        {"a gap of exactly 2 s is dropped", {16, 2000, 16}, 0, 0, 16000, ""},
        {"a gap just under 2 s still counts", {16, 1999, 16}, 1, 1, 1999000,
         "host_window: hitch 1999.0 ms at frame 2, 2.0 s into the session\n"},
        {"the gap before the last present is not judged yet", {16, 500}, 0, 0, 16000, ""},
    };
    for (const Case& c : cases) {
        b = HostWindow::Backend{};
        testing::internal::CaptureStderr();
        run(c.gaps_ms);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed) << c.name;
        EXPECT_EQ(b.health.presents, c.gaps_ms.size() + 1) << c.name;
        EXPECT_EQ(b.health.late_presents, c.late) << c.name;
        EXPECT_EQ(b.health.hitches, c.hitches) << c.name;
        EXPECT_EQ(b.health.max_gap_us, c.max_gap_us) << c.name;
    }

    b = HostWindow::Backend{};
    testing::internal::CaptureStderr();
    run(hitchy);
    const std::vector<std::string> printed = lines_of(testing::internal::GetCapturedStderr());
    EXPECT_EQ(printed.size(), 20u) << "hitch lines stop at twenty";
    EXPECT_EQ(printed.back(), "host_window: hitch 150.0 ms at frame 20, 3.0 s into the session");
    EXPECT_EQ(b.health.hitches, 25u);
    EXPECT_EQ(b.health.late_presents, 25u);
}

TEST_F(PresentHealth, SummaryLeavesOutTheLastGapAndKeepsCounting) {
    run({16, 40, 16, 250});
    testing::internal::CaptureStderr();
    korvane::log_session_health(&b, "background");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "host_window: 250.0 ms before the last frame (background), not counted\n"
              "host_window: session_health (background) frames=5 late_frames=1 hitches=0 max_gap_ms=40.0 "
              "audio_dry_ms=0.0 audio_dropped_ms=0.0\n");
    EXPECT_EQ(b.health.pending_gap_us, 0u);

    // Back from the background the first present has no gap to measure.
    b.health.last_present_counter = 0;
    present_after_ms(5000);
    present_after_ms(16);
    present_after_ms(60);
    testing::internal::CaptureStderr();
    korvane::log_session_health(&b, "exit");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "host_window: session_health (exit) frames=8 late_frames=1 hitches=0 max_gap_ms=40.0 "
              "audio_dry_ms=0.0 audio_dropped_ms=0.0\n");
}

TEST_F(PresentHealth, CountsSoundLostOnlyAcrossShortGaps) {
    b.audio_mutex = SDL_CreateMutex();
    ASSERT_NE(b.audio_mutex, nullptr);
    b.audio_bridge_ready = true;
    b.audio_bridge.config.in_rate = 65536;
    b.audio_bridge.config.out_rate = 48000;
    struct Step {
        double gap_ms;
        u64 underruns, drops;  // the bridge's counters when the present runs
    };
    const Step steps[] = {
        {16, 480, 0},      // counted: 480 dry
        {250, 5280, 0},    // the device ran dry during a long gap: not counted
        {16, 6240, 655},   // counted: 960 dry, 655 dropped
        {16, 0, 0},        // the bridge was rebuilt: its counters start again
        {16, 0, 0},
    };
    korvane::note_present_for_health(&b);
    for (const Step& s : steps) {
        b.audio_bridge.underruns = s.underruns;
        b.audio_bridge.overflow_drops = s.drops;
        present_after_ms(s.gap_ms);
    }
    EXPECT_EQ(b.health.audio_dry_frames, 1440u);
    EXPECT_EQ(b.health.audio_dropped_frames, 655u);
    testing::internal::CaptureStderr();
    korvane::log_session_health(&b, "exit");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "host_window: session_health (exit) frames=6 late_frames=1 hitches=1 max_gap_ms=250.0 "
              "audio_dry_ms=30.0 audio_dropped_ms=10.0\n");

    // Direct-queue output has no bridge to read.
    b.direct_queue = true;
    b.audio_bridge.underruns = 99999;
    present_after_ms(16);
    EXPECT_EQ(b.health.audio_dry_frames, 1440u);
}

// The compositor's answers, one per query; 0 means it could not say.
std::vector<u64> g_refresh_counts;
size_t g_next_refresh = 0;

bool scripted_compositor(u64* refresh, u64* numerator, u64* denominator) {
    if (g_next_refresh >= g_refresh_counts.size()) return false;
    *refresh = g_refresh_counts[g_next_refresh++];
    *numerator = 5995;
    *denominator = 100;
    return *refresh != 0;
}

korvane::PresentCadence recorder() {
    korvane::PresentCadence c;
    c.enabled = true;
    c.ring.assign(korvane::PresentCadence::kRing, {});
    c.frequency = 1'000'000;
    return c;
}

TEST(PresentCadence, SummarisesEvery360PresentsAndDumpsTheNewestRing) {
    kvtest::TempDir dir;
    const std::string path = dir.file("cadence.csv");
    korvane::HostWindow::Backend b;
    korvane::platform::env_set("KORVANE_PRESENT_CADENCE", "1");
    korvane::platform::env_set("KORVANE_PRESENT_CADENCE_DUMP", path);
    korvane::start_present_cadence(b);
    korvane::platform::env_unset("KORVANE_PRESENT_CADENCE");
    korvane::platform::env_unset("KORVANE_PRESENT_CADENCE_DUMP");
    ASSERT_TRUE(b.cadence.enabled);
    b.cadence.frequency = 1'000'000;

    testing::internal::CaptureStderr();
    u64 t = 1'000'000;
    for (int i = 0; i < 20000; ++i, t += 16667) b.cadence.record(t, t + 500 + (i % 10) * 100, false);
    const std::vector<std::string> summaries = lines_of(testing::internal::GetCapturedStderr());
    ASSERT_EQ(summaries.size(), 20000u / 360u);
    EXPECT_EQ(summaries[0],
              "[present-cadence] n=360 fps=60.00 block_us p50=900 p95=1400 max=1400 gap_us p50=16667 "
              "rdel{0:0 1:0 2:0 3:0 4:0 5+:0 na:360} dwm_hz=0.00 fs=0/360");
    EXPECT_EQ(summaries[1].rfind("[present-cadence] n=720 ", 0), 0u);

    testing::internal::CaptureStderr();
    korvane::finish_present_cadence(b);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[present-cadence] dumped 16384 presents -> " + path + "\n");
    const std::vector<std::string> rows = lines_of(kvtest::read_text(path));
    ASSERT_EQ(rows.size(), 16385u);
    EXPECT_EQ(rows[0], "idx,t_ms,gap_us,block_us,dwm_refresh,rdelta,fullscreen");
    EXPECT_EQ(rows[1], "3616,0.000,16667,1100,0,-1,0");
    EXPECT_EQ(rows[2], "3617,16.667,16667,1200,0,-1,0");
    EXPECT_EQ(rows.back().rfind("19999,", 0), 0u);
}

TEST(PresentCadence, RefreshDeltasBreakTheSummaryChainButNotTheDumps) {
    g_refresh_counts = {0, 10, 11, 13, 0, 14, 20, 77};
    g_next_refresh = 0;
    korvane::PresentCadence c = recorder();
    c.dwm_timing_query = scripted_compositor;
    for (int i = 0; i < 7; ++i) c.record(1000 + i * 16667, 1000 + i * 16667 + 300, i >= 5);
    EXPECT_EQ(c.summary(),
              "[present-cadence] n=7 fps=60.00 block_us p50=300 p95=300 max=300 gap_us p50=16667 "
              "rdel{0:0 1:1 2:1 3:0 4:0 5+:1 na:2} dwm_hz=59.95 fs=2/7\n");
    // The last two columns of every row after the header.
    std::vector<std::string> tails;
    const std::vector<std::string> rows = lines_of(c.csv());
    for (size_t i = 1; i < rows.size(); ++i) tails.push_back(rows[i].substr(rows[i].rfind(',', rows[i].size() - 3) + 1));
    EXPECT_EQ(tails, (std::vector<std::string>{"-1,0", "-1,0", "1,0", "2,0", "-1,0", "1,1", "6,1"}));
}

TEST(PresentCadence, SwitchDecidesWhetherTheRecorderRuns) {
    struct Case {
        const char* value;  // null: unset
        bool enabled;
    };
    for (const Case c : {Case{nullptr, false}, {"", false}, {"0", false}, {"0yes", false}, {"1", true}, {"yes", true}}) {
        if (c.value) {
            korvane::platform::env_set("KORVANE_PRESENT_CADENCE", c.value);
        } else {
            korvane::platform::env_unset("KORVANE_PRESENT_CADENCE");
        }
        korvane::HostWindow::Backend b;
        korvane::start_present_cadence(b);
        EXPECT_EQ(b.cadence.enabled, c.enabled) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(b.cadence.ring.size(), c.enabled ? korvane::PresentCadence::kRing : 0u);
        EXPECT_EQ(b.cadence.dump_path, c.enabled ? "_present_cadence.csv" : "");
        korvane::finish_present_cadence(b);  // nothing recorded: no file
    }
    korvane::platform::env_unset("KORVANE_PRESENT_CADENCE");
    EXPECT_FALSE(kvtest::file_exists("_present_cadence.csv"));
}

}  // namespace
