// A whole test image run with no translated code: every dispatch misses and
// goes through the interpreter bridge, frame after frame; then the same
// image with KORVANE_FORCE_INTERP=1 must end in the same machine state, and
// so must both paths with each of the interpreter's caches switched off.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/armv4t/miss/interp_bridge.h"
#include "src/armv4t/miss/miss_table.h"
#include "src/platform/env.h"
#include "src/runtime/core/runtime_arm.h"
#include "tests/support/guest_slice.h"
#include "tests/support/test_support.h"

namespace {

constexpr u32 kFrames = 30;      // FRAMES in bridge_soak.s
constexpr u64 kRunFrames = 40;

// A BIOS with just what the image needs: a SWI vector that returns at once
// and the console's IRQ vector, which calls the handler at 0x03007FFC.
std::vector<u8> stand_in_bios() {
    std::vector<u8> image(16384, 0);
    const auto put = [&](u32 at, u32 word) { std::memcpy(&image[at], &word, 4); };
    put(0x00, 0xEAFFFFFE);  // b .
    put(0x08, 0xE1B0F00E);  // movs pc, lr
    put(0x18, 0xEA000042);  // b 0x128
    const u32 irq[] = {0xE92D500F,   // stmfd sp!, {r0-r3, r12, lr}
                       0xE3A00301,   // mov r0, #0x04000000
                       0xE28FE000,   // add lr, pc, #0
                       0xE510F004,   // ldr pc, [r0, #-4]
                       0xE8BD500F,   // ldmfd sp!, {r0-r3, r12, lr}
                       0xE25EF004};  // subs pc, lr, #4
    for (u32 i = 0; i < 6; ++i) put(0x128 + 4 * i, irq[i]);
    return image;
}

u32 iwram32(gba::GbaBus& bus, u32 address) {
    u32 v;
    std::memcpy(&v, &bus.iwram[address & 0x7FFF], 4);
    return v;
}

void expect_same(const kvtest::GuestSnapshot& s, const kvtest::GuestSnapshot& reference) {
    EXPECT_EQ(kvtest::snapshot_difference(s, reference), "");
}

class BridgeRomTest : public ::testing::Test {
protected:
    void SetUp() override {
        korvane::platform::env_set("RECOMP_RTC_EPOCH", "1700000000");
        korvane::set_crash_log_path(dir_.file("crash.log"));
    }
    void TearDown() override {
        korvane::platform::env_unset("RECOMP_RTC_EPOCH");
        korvane::platform::env_unset("KORVANE_FORCE_INTERP");
        korvane::set_crash_log_path({});
    }
    kvtest::TempDir dir_;
};

TEST_F(BridgeRomTest, RunsThroughTheBridgeAndMatchesForcedInterpretation) {
    const std::vector<u8> rom = kvtest::read_bytes(kvtest::rom_path("bridge_soak"));
    ASSERT_FALSE(rom.empty());
    const u32 results = 0x03000000;  // first .bss symbol of the image

    kvtest::GuestSnapshot bridged;
    {
        kvtest::GuestMachine m(rom, stand_in_bios());
        m.run_frames(kRunFrames);
        gba::GbaBus& bus = m.bus();

        u32 mix = 0, sums = 0;
        for (u32 f = 0; f < kFrames; ++f) {
            mix += 2 * (2 * f * f + f);
            sums ^= (f + 10) * (f + 11) / 2;
        }
        EXPECT_EQ(iwram32(bus, results + 0), mix);
        EXPECT_EQ(iwram32(bus, results + 4), sums);
        EXPECT_EQ(iwram32(bus, results + 8), kFrames);
        EXPECT_EQ(iwram32(bus, results + 12), 0xC0FFEE00u);
        EXPECT_GE(iwram32(bus, results + 16), kRunFrames - 2) << "VBlank IRQs counted";

        const u8* frame = m.ppu().latched_framebuffer();
        for (u32 f = 0; f < kFrames; ++f) {
            const u8 level = static_cast<u8>((f << 3) | (f >> 2));
            const u8* px = frame + (f * 240 + f) * 3;
            EXPECT_EQ(px[0], level) << "pixel " << f;
            EXPECT_EQ(px[1], level) << "pixel " << f;
            EXPECT_EQ(px[2], level) << "pixel " << f;
        }
        EXPECT_FALSE(g_misses.empty());
        EXPECT_GT(g_interp_insns, 0u);
        EXPECT_GT(m.halt_steps, 0u);
        bridged = kvtest::snapshot(m);
    }

    korvane::platform::env_set("KORVANE_FORCE_INTERP", "1");
    kvtest::GuestMachine forced(rom, stand_in_bios());
    forced.run_frames(kRunFrames);
    for (const auto& [pc, rec] : g_misses) {
        EXPECT_EQ(pc, 0x08u) << "forced steps never miss; only the SWI vector is dispatched";
    }
    const kvtest::GuestSnapshot s = kvtest::snapshot(forced);

    expect_same(s, bridged);
}

// What the dispatch observer heard, in order.
struct Observed {
    u32 pc;
    int thumb;
    bool operator==(const Observed&) const = default;
};
std::vector<Observed> g_observed;
void record_observed(u32 pc, int thumb) { g_observed.push_back({pc, thumb}); }

// observed_transfers: an ARM and a Thumb routine in IWRAM, each reached by
// BL, BX and a plain branch from its own state, by BX from the other, and
// once straight-line. Every transfer is heard once, in order; the
// straight-line entries never.
TEST_F(BridgeRomTest, TransfersToObservedAddressesReachTheDispatchObserver) {
    constexpr u32 kArm = 0x03000100, kThumb = 0x03000180;
    const std::vector<Observed> expected = {
        {kArm, 0}, {kArm, 0}, {kArm, 0}, {kThumb, 1},      // from ARM: BL, BX, B; BX into Thumb
        {kThumb, 1}, {kThumb, 1}, {kThumb, 1}, {kArm, 0},  // from Thumb: BL, BX, B; BX into ARM
    };
    const std::vector<u8> rom = kvtest::read_bytes(kvtest::rom_path("observed_transfers"));
    ASSERT_FALSE(rom.empty());
    for (const char* forced : {"0", "1"}) {
        SCOPED_TRACE(std::string("KORVANE_FORCE_INTERP=") + forced);
        korvane::platform::env_set("KORVANE_FORCE_INTERP", forced);
        kvtest::GuestMachine m(rom, stand_in_bios());
        g_observed.clear();
        g_runtime_observed_pcs[0] = kArm;
        g_runtime_observed_pcs[1] = kThumb;
        g_runtime_observed_pc_count = 2;
        g_runtime_dispatch_observer = record_observed;
        m.run_frames(2);
        g_runtime_observed_pc_count = 0;
        g_runtime_dispatch_observer = nullptr;

        u32 results[3];
        std::memcpy(results, m.bus().ewram, sizeof results);
        EXPECT_EQ(results[2], 0x600DF00Du) << "the image did not finish";
        EXPECT_EQ(results[0], 5u) << "passes through the ARM routine";
        EXPECT_EQ(results[1], 5u) << "passes through the Thumb routine";
        EXPECT_EQ(g_observed, expected);
    }
}

struct PathConfig {
    const char* name;
    bool forced;
    korvane::InterpFastPaths fast;
    korvane::ForcedFastPaths forced_fast = {};
};

// Each path with every cache off is its reference. (Across the two paths a
// run that never halts ends at a different point in this harness: the
// session runner's yield ends a bridge run there, and the end-to-end tests
// compare the paths.)
const PathConfig kConfigs[] = {
    {"bridge", false, {true, true, true, true, true, true, true, true, true, true, true}},
    {"bridge without the decode memo", false, {false, true, true, true, true, true, true, true, true, true, true}},
    {"bridge without the static-entry cache", false, {true, false, true, true, true, true, true, true, true, true, true}},
    {"bridge without direct fetches", false, {true, true, false, true, true, true, true, true, true, true, true}},
    {"bridge without in-line checks", false, {true, true, true, false, true, true, true, true, true, true, true}},
    {"bridge without deferred ticks", false, {true, true, true, true, false, true, true, true, true, true, true}},
    {"bridge without the fetch window", false, {true, true, true, true, true, false, true, true, true, true, true}},
    {"bridge with only the fetch window", false, {false, false, false, false, false, true, false, false, false, false, false}},
    {"bridge without calm runs", false, {true, true, true, true, true, true, false, true, true, true, false}},
    {"bridge with only deferred ticks and calm runs", false, {false, false, false, false, true, false, true, false, false, false, true}},
    {"bridge without the block cache", false, {true, true, true, true, true, true, true, false, true, true, true}},
    {"bridge with only deferred ticks, calm runs and blocks", false, {false, false, false, false, true, false, true, true, false, false, true}},
    {"bridge without trusted block words", false, {true, true, true, true, true, true, true, true, false, true, true}},
    {"bridge without kept answers", false, {true, true, true, true, true, true, true, true, true, false, true}},
    {"bridge with blocks, trusted words and kept answers only", false, {false, true, false, false, true, false, true, true, true, true, true}},
    {"bridge with stores in cartridge blocks watched", false, {true, true, true, true, true, true, true, true, true, true, true, false}},
    {"bridge with every block instruction checked in sequence", false, {true, true, true, true, true, true, true, true, true, true, true, true, false}},
    {"bridge with stores in blocks watched", false, {.stores_in_span = false}},
    {"bridge without calm branches", false, {.calm_branches = false}},
    {"bridge with loops to a block's start through the general end", false, {.loops_in_span = false}},
    {"bridge with cartridge block words compared each generation", false, {.cartridge_words_by_run = false}},
    {"bridge with raster status reads leaving calm runs", false, {.calm_polls = false}},
    {"bridge with picture register writes leaving calm runs", false, {.calm_picture_writes = false}},
    {"bridge with rewritten blocks left to the general loop", false, {.rewritten_blocks_redecoded = false}},
    {"bridge with every step of a loop's rounds timed", false, {.constant_round_cycles = false}},
    {"bridge with calm branches, every answer asked", false, {true, false, true, true, true, true, true, true, true, false, true}},
    {"forced", true, {true, true, true, true, true, true, true, true, true, true, true}},
    {"forced without the decode memo", true, {false, true, true, true, true, true, true, true, true, true, true}},
    {"forced without direct fetches", true, {true, true, false, true, true, true, true, true, true, true, true}},
    {"forced without in-line checks", true, {true, true, true, false, true, true, true, true, true, true, true}},
    {"forced without the fetch window", true, {true, true, true, true, true, false, true, true, true, true, true}},
    {"forced with only the fetch window", true, {false, false, false, false, false, true, false, false, false, false, false}},
    {"forced without calm runs", true, {true, true, true, true, true, true, true, true, true, true, false}},
    {"forced with only in-line checks and calm runs", true, {false, false, false, true, false, false, false, false, false, false, true}},
    {"forced without step functions", true, {true, true, true, true, true, true, true, true, true, true, true}, {false}},
    {"forced with only calm runs and step functions", true, {false, false, false, true, false, false, false, false, false, false, true}, {true}},
    {"forced with step functions and no fetch window", true, {true, true, true, true, true, false, true, true, true, true, true}, {true}},
    {"forced with step functions, without constant cycles", true, {true, true, true, true, true, true, true, true, true, true, true}, {true, false}},
};

struct ImageCase {
    const char* rom;
    u64 frames;
};

class FastPathRomTest : public BridgeRomTest, public ::testing::WithParamInterface<ImageCase> {
protected:
    void TearDown() override {
        korvane::set_interp_fast_paths({});
        korvane::set_forced_fast_paths({});
        BridgeRomTest::TearDown();
    }

    kvtest::GuestSnapshot run(const PathConfig& config) {
        korvane::platform::env_set("KORVANE_FORCE_INTERP", config.forced ? "1" : "0");
        korvane::set_interp_fast_paths(config.fast);
        korvane::set_forced_fast_paths(config.forced_fast);
        kvtest::GuestMachine m(kvtest::read_bytes(kvtest::rom_path(GetParam().rom)), stand_in_bios());
        m.run_frames(GetParam().frames);
        EXPECT_GT(g_interp_insns, 0u);
        return kvtest::snapshot(m);
    }
};

TEST_P(FastPathRomTest, EveryCacheSettingEndsInTheSameState) {
    for (const bool forced : {false, true}) {
        const kvtest::GuestSnapshot reference =
            run({"no caches", forced, {false, false, false, false, false, false, false, false, false, false, false}});
        for (const PathConfig& config : kConfigs) {
            if (config.forced != forced) continue;
            SCOPED_TRACE(config.name);
            expect_same(run(config), reference);
        }
    }
}

// bridge_soak: calls, SWIs, IRQs and halts; runner_self_modify: code in IWRAM
// rewritten by CPU stores (the next instruction, one further down the running
// code, a function called later) and by DMA; runner_raster: a busy guest
// polling the raster status between work-RAM loops, with a VCOUNT interrupt;
// runner_dma: immediate, VBlank, HBlank, FIFO and capture DMA;
// runner_prefetch: stores into the instructions fetched after them, which
// run as they were fetched; runner_vram_code: code in VRAM, loading and
// storing there and rewriting itself; runner_wait_change: the same code in
// ROM timed under two WAITCNT settings.
INSTANTIATE_TEST_SUITE_P(TestImages, FastPathRomTest,
                         ::testing::Values(ImageCase{"bridge_soak", kRunFrames}, ImageCase{"runner_self_modify", 8},
                                           ImageCase{"runner_raster", 6}, ImageCase{"runner_dma", 6},
                                           ImageCase{"runner_prefetch", 2}, ImageCase{"runner_vram_code", 8},
                                           ImageCase{"runner_wait_change", 2}),
                         [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.rom); });

}  // namespace
