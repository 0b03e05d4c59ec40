// The device step's shortcuts against the plain step: test images that use
// sound (PSG and Direct Sound), timers, DMA of every timing, the raster
// interrupts and HALT run with every shortcut off, all on and each one alone,
// through the interpreter bridge and the forced interpreter. Every frame
// boundary must find the same machine: every save-state section (so the
// sound output ring, the timers and the clock state with its pending cycles
// and event budget), the latched picture, the sound drained as the runner
// drains it with its rates, the capture ring and the runner's counters.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "src/platform/env.h"
#include "src/runtime/core/bios_hle.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_timing.h"
#include "tests/src/runtime/core/protocol_kit_program.h"
#include "tests/support/guest_slice.h"
#include "tests/support/test_support.h"

namespace {

using korvane::runtime_timing::DeviceFastPaths;

struct Config {
    const char* name;
    DeviceFastPaths paths;
};

const Config kPlain{"none", {false, false, false, false, false, false, false, false, false, false, false, false, false, false}};
const Config kConfigs[] = {
    {"all", {true, true, true, true, true, true, true, true, true, true, true, true, true, true}},
    {"idle devices", {true, false, false, false, false, false, false, false, false, false, false, false, false, false}},
    {"silent sound", {false, true, false, false, false, false, false, false, false, false, false, false, false, false}},
    {"carried horizon", {false, false, true, false, false, false, false, false, false, false, false, false, false, false}},
    {"single refresh", {false, false, false, true, false, false, false, false, false, false, false, false, false, false}},
    {"sound in step", {false, false, false, false, true, false, false, false, false, false, false, false, false, false}},
    {"sound in step, carried horizon", {false, false, true, false, true, false, false, false, false, false, false, false, false, false}},
    {"quiet picture", {false, false, false, false, false, true, false, false, false, false, false, false, false, false}},
    {"device refresh", {false, false, false, false, false, false, true, false, false, false, false, false, false, false}},
    {"quiet settle", {false, false, false, false, false, false, false, true, false, false, false, false, false, false}},
    {"silent event", {false, true, false, false, false, false, false, false, true, false, false, false, false, false}},
    {"sound outside budget", {false, false, false, false, true, false, false, false, false, true, false, false, false, false}},
    {"all but sound outside budget", {true, true, true, true, true, true, true, true, true, false, true, true, true, true}},
    {"direct sound", {false, false, false, false, false, false, false, false, false, false, true, false, false, false}},
    {"halted past flag", {false, false, false, false, false, false, false, false, false, false, false, true, false, false}},
    {"all but halted past flag", {true, true, true, true, true, true, true, true, true, true, true, false, true, true}},
    {"calm picture writes", {false, false, false, false, false, false, false, false, false, false, false, false, true, false}},
    {"all but calm picture writes", {true, true, true, true, true, true, true, true, true, true, true, true, false, true}},
    {"quiet interrupt entry", {false, false, false, false, false, false, false, false, false, false, false, false, false, true}},
    {"all but quiet interrupt entry", {true, true, true, true, true, true, true, true, true, true, true, true, true, false}},
};

// What one frame boundary shows.
struct Boundary {
    std::map<std::string, std::vector<u8>> sections;
    std::vector<u8> picture;
    std::vector<i16> sound;         // the frame's output as the runner drains it
    std::vector<u32> sound_rates;   // the rate of each drained block
    std::vector<i16> capture;       // the frame's slots in the capture ring, seven values each
    u64 guest_steps = 0, halt_steps = 0, halt_cycles = 0, irq_entries = 0;

    bool operator==(const Boundary&) const = default;
};

// The first difference, named: "" when the runs agree.
std::string difference(const std::vector<Boundary>& a, const std::vector<Boundary>& b) {
    if (a.size() != b.size()) return "frame count";
    for (size_t f = 0; f < a.size(); ++f) {
        if (a[f] == b[f]) continue;
        std::string what = "frame " + std::to_string(f + 1) + ":";
        for (const auto& [tag, bytes] : a[f].sections) {
            const auto other = b[f].sections.find(tag);
            if (other == b[f].sections.end() || other->second != bytes) what += " " + tag;
        }
        if (a[f].picture != b[f].picture) what += " picture";
        if (a[f].sound != b[f].sound || a[f].sound_rates != b[f].sound_rates) what += " sound";
        if (a[f].capture != b[f].capture) what += " capture";
        if (a[f].guest_steps != b[f].guest_steps || a[f].halt_steps != b[f].halt_steps ||
            a[f].halt_cycles != b[f].halt_cycles || a[f].irq_entries != b[f].irq_entries)
            what += " counters";
        return what;
    }
    return "";
}

struct Image {
    const char* rom;
    u64 frames;
};

// The frame boundaries of `frames` frames of a machine; without
// `state_every_frame`, only the last one has its save-state sections.
std::vector<Boundary> run_frames(kvtest::GuestMachine& m, u64 frames, bool state_every_frame = true) {
    const u64 irq_entries_before = g_runtime_irq_entries.load();
    std::vector<Boundary> out;
    u64 captured = 0;
    for (u64 f = 1; f <= frames; ++f) {
        m.run_frames(f);
        Boundary b;
        if (state_every_frame || f == frames) b.sections = kvtest::state_sections(m);
        b.picture = kvtest::snapshot(m).frame;
        gba::GbaAudio& audio = m.bus().audio;
        runtime_mmio_catch_up();
        i16 block[2 * 1024];
        u32 rate = 0;
        while (const size_t n = audio.drain_stereo_sample_block(block, 1024, rate)) {
            b.sound.insert(b.sound.end(), block, block + 2 * n);
            b.sound_rates.push_back(rate);
        }
        std::vector<gba::GbaAudio::CapSample> slots(audio.samples_generated - captured);
        u64 first = 0;
        slots.resize(audio.query_capture(captured, slots.size(), slots.data(), first));
        for (const gba::GbaAudio::CapSample& c : slots)
            b.capture.insert(b.capture.end(), {c.mono, c.ch1, c.ch2, c.ch3, c.ch4, c.fifo_a, c.fifo_b});
        captured = audio.samples_generated;
        b.guest_steps = m.guest_steps;
        b.halt_steps = m.halt_steps;
        b.halt_cycles = m.halt_cycles;
        b.irq_entries = g_runtime_irq_entries.load() - irq_entries_before;
        out.push_back(std::move(b));
    }
    return out;
}

class DeviceFastPathsTest : public ::testing::TestWithParam<Image> {
protected:
    void SetUp() override { korvane::platform::env_set("RECOMP_RTC_EPOCH", "1700000000"); }
    void TearDown() override {
        korvane::runtime_timing::set_device_fast_paths({});
        korvane::platform::env_unset("KORVANE_FORCE_INTERP");
        korvane::platform::env_unset("RECOMP_RTC_EPOCH");
    }

    std::vector<Boundary> run(const DeviceFastPaths& paths, bool forced, bool state_every_frame = true) {
        korvane::runtime_timing::set_device_fast_paths(paths);
        korvane::platform::env_set("KORVANE_FORCE_INTERP", forced ? "1" : "0");
        kvtest::GuestMachine m(kvtest::read_bytes(kvtest::rom_path(GetParam().rom)),
                               kvtest::read_bytes(kvtest::stand_in_bios_path()));
        return run_frames(m, GetParam().frames, state_every_frame);
    }
};

TEST_P(DeviceFastPathsTest, EveryShortcutEndsEachFrameInThePlainStepsState) {
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced interpreter" : "bridge");
        const std::vector<Boundary> reference = run(kPlain.paths, forced);
        for (const Config& config : kConfigs) {
            SCOPED_TRACE(config.name);
            EXPECT_EQ(difference(run(config.paths, forced), reference), "");
        }
    }
}

// A state written on the way brings the devices to the clock: nothing that
// follows may show it, under each set of shortcuts above.
TEST_P(DeviceFastPathsTest, AStateWrittenOnTheWayChangesNothingThatFollows) {
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced interpreter" : "bridge");
        for (const Config& config : kConfigs) {
            SCOPED_TRACE(config.name);
            const std::vector<Boundary> saving = run(config.paths, forced);
            const std::vector<Boundary> quiet = run(config.paths, forced, false);
            EXPECT_EQ(difference({saving.back()}, {quiet.back()}), "");
        }
    }
}

// runner_psg_tone: the four PSG channels on; runner_sound_driver: timer 0
// clocking both FIFOs, refilled by sound DMA, and the VBlank interrupt;
// runner_dma: immediate, VBlank, HBlank, FIFO and capture DMA; runner_raster:
// a guest polling the raster status with a VCOUNT interrupt; bridge_soak:
// interrupts and HALT, the sound unit switched off; runner_affine_raster:
// reference points and matrix entries written while the lines are drawn.
// Translated code settles the devices from its own in-line ticks: the
// protocol kit (interrupts, HALT, SWI) through its hand translation.
TEST(DeviceFastPathsTranslated, EveryShortcutEndsEachFrameInThePlainStepsState) {
    const kvtest::KitTranslation& kit = kvtest::kit_translations().front();
    auto run = [&](const DeviceFastPaths& paths) {
        korvane::runtime_timing::set_device_fast_paths(paths);
        korvane::platform::env_set("KORVANE_FORCE_INTERP", "0");
        kvtest::GuestMachine m(kvtest::read_bytes(kvtest::rom_path("protocol_kit")),
                               kvtest::read_bytes(kvtest::stand_in_bios_path()));
        gba::bios_hle_boot_skip(0x08000000);
        runtime_select_native_program(kit.program);
        std::vector<Boundary> out = run_frames(m, 10);
        runtime_select_native_program(nullptr);
        return out;
    };
    korvane::platform::env_set("RECOMP_RTC_EPOCH", "1700000000");
    const std::vector<Boundary> reference = run(kPlain.paths);
    for (const Config& config : kConfigs) {
        SCOPED_TRACE(config.name);
        EXPECT_EQ(difference(run(config.paths), reference), "");
    }
    korvane::runtime_timing::set_device_fast_paths({});
    korvane::platform::env_unset("KORVANE_FORCE_INTERP");
    korvane::platform::env_unset("RECOMP_RTC_EPOCH");
}

INSTANTIATE_TEST_SUITE_P(TestImages, DeviceFastPathsTest,
                         ::testing::Values(Image{"runner_psg_tone", 8}, Image{"runner_sound_driver", 8},
                                           Image{"runner_dma", 6}, Image{"runner_raster", 6},
                                           Image{"bridge_soak", 12}, Image{"runner_affine_raster", 6},
                                           Image{"runner_scroll_blocks", 6}),
                         [](const ::testing::TestParamInfo<Image>& info) { return std::string(info.param.rom); });

}  // namespace
