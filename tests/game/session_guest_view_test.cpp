// What guest programs observe of the machine the session runner builds:
// raster status, DMA, mode changes, the memory map and the save area, each
// test image run end to end on the interpreter bridge and forced through the
// interpreter, and the end point of bounded and resumed runs.
#include <gtest/gtest.h>

#include <functional>

#include "tests/game/session_e2e.h"

namespace {

using e2e::Scratch;
using kvtest::rom_path;

// A fixed real-time clock, so that two runs write the same machine state.
const std::map<std::string, std::string> kRtc = {{"RECOMP_RTC_EPOCH", "1700000000"}};

u32 word_at(const std::vector<u8>& bytes, size_t at) {
    return u32{bytes.at(at)} | u32{bytes.at(at + 1)} << 8 | u32{bytes.at(at + 2)} << 16 | u32{bytes.at(at + 3)} << 24;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct PathResult {
    std::vector<u8> ewram;
    std::map<std::string, std::vector<u8>> state;  // META left out
    std::vector<u8> save;
};

// Runs `rom` for `frames` frames in `s`, on the bridge or forced through the
// interpreter, and collects its EWRAM, final state and battery save.
PathResult run_image(const Scratch& s, const std::string& rom, u32 frames, bool forced) {
    const std::string tag = forced ? "f" : "b";
    std::map<std::string, std::string> env = kRtc;
    env["KORVANE_EWRAM_DUMP"] = s.file(tag + ".ewram");
    if (forced) env["KORVANE_FORCE_INTERP"] = "1";
    const auto r = s.run(s.boot(rom_path(rom), {"--frames", std::to_string(frames), "--dump-state", tag + ".state",
                                                "--save", s.file(tag + ".sav")}),
                         env);
    EXPECT_EQ(r.exit_code, 0) << rom << (forced ? " forced" : " bridge") << "\n" << r.err;
    EXPECT_TRUE(contains(r.out, "bounded_run start_frame=0 end_frame=" + std::to_string(frames) + " ")) << r.out;
    PathResult run;
    run.ewram = kvtest::read_bytes(s.file(tag + ".ewram"));
    run.state = e2e::state_sections(s.file(tag + ".state"));
    run.state.erase("META");
    if (kvtest::file_exists(s.file(tag + ".sav"))) run.save = kvtest::read_bytes(s.file(tag + ".sav"));
    return run;
}

struct GuestCase {
    const char* rom;
    u32 frames;
    std::function<void(const PathResult&)> check;  // on each path's result
};

void PrintTo(const GuestCase& c, std::ostream* os) { *os << c.rom; }

class GuestView : public ::testing::TestWithParam<GuestCase> {};

// Both paths see what the hardware shows, and end in the same state.
TEST_P(GuestView, BridgeAndForcedInterpreterSeeTheHardware) {
    const GuestCase& c = GetParam();
    Scratch s;
    const PathResult bridge = run_image(s, c.rom, c.frames, false);
    const PathResult forced = run_image(s, c.rom, c.frames, true);
    ASSERT_GE(bridge.ewram.size(), 0x100u);
    ASSERT_GE(forced.ewram.size(), 0x100u);
    {
        SCOPED_TRACE("bridge");
        c.check(bridge);
    }
    {
        SCOPED_TRACE("forced interpreter");
        c.check(forced);
    }
    // TIME is the runtime's own clock bookkeeping: the bridge passes one more
    // yield check (the one that ends it) than the forced steps do.
    EXPECT_EQ(bridge.state.size(), forced.state.size());
    for (const auto& [tag, bytes] : bridge.state) {
        if (tag == "TIME") continue;
        EXPECT_TRUE(bytes == forced.state.at(tag)) << tag;
    }
    EXPECT_EQ(bridge.save, forced.save);
}

void raster_status(const PathResult& r) {
    const auto w = [&](u32 i) { return word_at(r.ewram, 4 * i); };
    EXPECT_EQ(w(0), 30u) << "one polled VBlank per frame";
    EXPECT_EQ(w(4), 15u) << "word loads of DISPSTAT return VCOUNT 160 in the upper half";
    EXPECT_EQ(w(2), 160u) << "VCOUNT at the VBlank";
    EXPECT_EQ(w(1), 31u) << "VCOUNT-match interrupts (line 100 of frames 0-30)";
    EXPECT_EQ(w(3), 100u) << "VCOUNT in the match handler";
    EXPECT_EQ(w(5), 30u) << "HBlank flag seen on line 40";
    EXPECT_EQ(w(6), 1u) << "POSTFLG after the boot";
}

void dma(const PathResult& r) {
    const auto w = [&](u32 i) { return word_at(r.ewram, 4 * i); };
    EXPECT_EQ(w(0), 28u) << "frames";
    EXPECT_GT(w(1), 1000u) << "sound FIFO DMA interrupts";
    EXPECT_EQ(w(2), 2u) << "capture runs the guest saw end";
    EXPECT_EQ(w(3), 2u) << "capture interrupts, one per run";
    EXPECT_EQ(w(4), 160u) << "capture units: one per line 2-161";
    EXPECT_EQ(w(5), 1u) << "DMA 0 with timing 3 moved nothing and stayed enabled";
    EXPECT_EQ(w(6), 160u) << "HBlank DMA units: one per visible line";
    // The immediate fill and the VBlank row, in VRAM (BUS0 after EWRAM,
    // IWRAM and the palette).
    const std::vector<u8>& bus = r.state.at("BUS0");
    constexpr size_t kVram = 0x40000 + 0x8000 + 0x400;
    constexpr u32 kFill = (4u | 8u << 5 | 20u << 10) * 0x10001u;
    EXPECT_EQ(word_at(bus, kVram), kFill) << "immediate fill";
    EXPECT_EQ(word_at(bus, kVram + 2 * (159 * 240 + 238)), kFill) << "immediate fill, last pixels";
    EXPECT_EQ(u32{bus.at(kVram + 150 * 480 + 2)} | u32{bus.at(kVram + 150 * 480 + 3)} << 8, 1u | 31u << 5 | 16u << 10)
        << "VBlank row, pixel 1";
}

void privileged_compare_then_irq_spin(const PathResult& r) {
    const auto w = [&](u32 i) { return word_at(r.ewram, 4 * i); };
    EXPECT_EQ(w(0), 0x6000001Fu) << "CPSR from the SPSR: System mode, Z and C";
    EXPECT_EQ(w(1), 0x03007F00u) << "the System-mode stack";
    EXPECT_EQ(w(2), 0x600DF00Du);
    EXPECT_GT(w(3), 1000u) << "the IRQ-mode spin ran";
}

void memory_map(const PathResult& r) {
    const auto w = [&](u32 i) { return word_at(r.ewram, 4 * i); };
    EXPECT_EQ(w(0), 6u) << "VRAM mirror checks passed";
    EXPECT_EQ(w(1), 0xFFFFFFFFu) << "save area word without save memory";
    EXPECT_EQ(w(2), 0xFFFFu);
    EXPECT_EQ(w(3), 0xFFu);
    EXPECT_EQ(w(4), 0x600DF00Du);
    EXPECT_TRUE(r.save.empty()) << "no save memory, no battery file";
}

void sram_lanes(const PathResult& r) {
    EXPECT_EQ(word_at(r.ewram, 0), 0x2222u) << "halfword read repeats the aligned byte";
    EXPECT_EQ(word_at(r.ewram, 4), 0x600DF00Du);
    ASSERT_EQ(r.save.size(), 32768u);
    EXPECT_EQ(std::vector<u8>(r.save.begin(), r.save.begin() + 8),
              (std::vector<u8>{0xBB, 0xAA, 0x22, 0x00, 0x88, 0x00, 0x00, 0x11}));
}

INSTANTIATE_TEST_SUITE_P(TestImages, GuestView,
                         ::testing::Values(GuestCase{"runner_raster", 30, raster_status},
                                           GuestCase{"runner_dma", 30, dma},
                                           GuestCase{"runner_irq_spin", 30, privileged_compare_then_irq_spin},
                                           GuestCase{"runner_memory_map", 10, memory_map},
                                           GuestCase{"runner_sram_lanes", 10, sram_lanes}),
                         [](const ::testing::TestParamInfo<GuestCase>& info) { return std::string(info.param.rom); });

// A run continued from a state ends exactly where a straight run ends: at
// the start of VBlank of its last frame, with every section but the run's
// identity and the restarted clock byte-identical, on the bridge and with
// present-in-place both on and off. The guest never halts.
TEST(BoundedRuns, ResumedRunReachesTheStateOfAStraightRun) {
    for (const char* pip : {"1", "0"}) {
        SCOPED_TRACE(std::string("KORVANE_PRESENT_IN_PLACE=") + pip);
        Scratch s;
        std::map<std::string, std::string> env = kRtc;
        env["KORVANE_PRESENT_IN_PLACE"] = pip;
        const std::string rom = rom_path("runner_raster");
        ASSERT_EQ(s.run(s.boot(rom, {"--frames", "20", "--dump-state", "a.state"}), env).exit_code, 0);
        const auto resumed = s.run(s.boot(rom, {"--load-state", "a.state", "--frames", "20", "--dump-state", "b.state"}),
                                   env);
        ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
        const auto straight = s.run(s.boot(rom, {"--frames", "40", "--dump-state", "c.state"}), env);
        ASSERT_EQ(straight.exit_code, 0) << straight.err;
        EXPECT_TRUE(contains(straight.out, " ppu_vcount=160 ppu_frames=40 ")) << straight.out;
        EXPECT_TRUE(contains(resumed.out, " ppu_vcount=160 ppu_frames=40 ")) << resumed.out;

        auto b = e2e::state_sections(s.file("b.state"));
        auto c = e2e::state_sections(s.file("c.state"));
        ASSERT_EQ(b.size(), c.size());
        for (const auto& [tag, bytes] : c) {
            if (tag == "META" || tag == "TIME") continue;
            EXPECT_TRUE(bytes == b[tag]) << tag;
        }
    }
}

}  // namespace
