// The project's images, each translated by korvane_translate under its own
// prefix and linked into this executable (tests.cmake beside this file),
// against the forced interpreter: both paths run the same frames on the
// guest-slice machine and must show the same pixels in every frame and leave
// the same machine at every frame boundary, with idle-loop elision on and
// (in a child process, since the switch is read before main) off. Translated
// code must cover the cartridge, work RAM and the BIOS (the translated
// stand-in, linked here too): a miss there fails the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "machine/core/bios_hle.h"
#include "src/armv4t/miss/miss_table.h"
#include "src/platform/env.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_control.h"
#include "tests/generated/translated_images.h"
#include "tests/support/guest_slice.h"
#include "tests/support/test_support.h"

namespace {

using kvtest::TranslatedImage;

constexpr u64 kFrames = 40;

// One path's view of the machine after a frame: the frame's pixels and the
// machine state sections by tag.
struct FrameState {
    std::vector<u8> pixels;
    std::map<std::string, std::vector<u8>> sections;
};

struct PathRun {
    std::vector<FrameState> frames;
    std::vector<u64> boundaries;  // the guest cycle counter after each frame
    std::vector<u32> missed;      // cartridge, work RAM and BIOS addresses that went to the miss path
};

// One path over the image. The translated path runs frame by frame: its code
// yields at the first check after the frame's last event, and the guest
// cycle counter there is the frame's boundary. The interpreter steps one
// instruction at a time, so it is stopped at the same boundaries (`stops`);
// on equal timing it reaches each exactly.
PathRun run_path(const TranslatedImage& image, bool translated, const std::vector<u64>& stops = {}) {
    if (translated) {
        korvane::platform::env_unset("KORVANE_FORCE_INTERP");
    } else {
        korvane::platform::env_set("KORVANE_FORCE_INTERP", "1");
    }
    const gba::BiosHleMode mode = gba::bios_hle_mode();
    PathRun out;
    {
        kvtest::GuestMachine m(kvtest::read_bytes(image.rom), kvtest::read_bytes(kvtest::stand_in_bios_path()));
        gba::bios_hle_set_mode(gba::BiosHleMode::kHle);
        gba::bios_hle_boot_skip(0x08000000);
        runtime_select_native_program(translated ? image.program : nullptr);
        for (u64 f = 1; f <= kFrames; ++f) {
            if (translated) {
                m.run_frames(f);
            } else {
                while (g_runtime_cycles < stops[f - 1]) m.slice();
            }
            FrameState state;
            const u8* frame = m.ppu().latched_framebuffer();
            state.pixels.assign(frame, frame + 240 * 160 * 3);
            state.sections = kvtest::state_sections(m);
            out.frames.push_back(std::move(state));
            out.boundaries.push_back(g_runtime_cycles);
        }
        for (const auto& [pc, record] : g_misses) {
            if (pc >= 0x02000000 || pc < 0x4000) out.missed.push_back(pc);
        }
        runtime_select_native_program(nullptr);
    }
    gba::bios_hle_set_mode(mode);
    korvane::platform::env_unset("KORVANE_FORCE_INTERP");
    return out;
}

// Where two sections first differ: "TAG at 0xOFFSET".
std::string first_difference(const std::string& tag, const std::vector<u8>& a, const std::vector<u8>& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    char text[48];
    std::snprintf(text, sizeof text, "%s at 0x%zX", tag.c_str(), at);
    return text;
}

// Both paths over one image; failures name the first frame that differs and
// what differs in it.
void expect_paths_agree(const TranslatedImage& image) {
    const PathRun translated = run_path(image, true);
    const PathRun interpreted = run_path(image, false, translated.boundaries);
    for (u32 pc : translated.missed) ADD_FAILURE() << "translated run missed at 0x" << std::hex << pc;
    for (u64 f = 0; f < kFrames; ++f) {
        const FrameState& a = translated.frames[f];
        const FrameState& b = interpreted.frames[f];
        std::string differs = a.pixels != b.pixels ? "pixels" : "";
        for (const auto& [tag, bytes] : b.sections) {
            const auto other = a.sections.find(tag);
            if (other == a.sections.end()) {
                differs += (differs.empty() ? "" : ", ") + tag + " missing";
            } else if (other->second != bytes) {
                differs += (differs.empty() ? "" : ", ") + first_difference(tag, other->second, bytes);
            }
        }
        if (!differs.empty()) {
            ADD_FAILURE() << "frame " << f + 1 << " of " << kFrames << " differs: " << differs;
            return;
        }
    }
}

// The cartridge clock reads a fixed epoch, so both paths see the same time.
class TranslatedImages : public ::testing::TestWithParam<TranslatedImage> {
protected:
    void SetUp() override { korvane::platform::env_set("RECOMP_RTC_EPOCH", "1700000000"); }
    void TearDown() override { korvane::platform::env_unset("RECOMP_RTC_EPOCH"); }
};

TEST_P(TranslatedImages, MatchTheInterpreterWithIdleElision) {
    ASSERT_TRUE(g_idle_elision_on);
    expect_paths_agree(GetParam());
}

TEST_P(TranslatedImages, MatchTheInterpreterWithoutIdleElision) {
    if (kvtest::in_child()) {
        ASSERT_EQ(g_idle_elision_on, false);
        expect_paths_agree(GetParam());
        return;
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const kvtest::ChildResult r = kvtest::run_test_in_child(
        std::string(info->test_suite_name()) + "." + info->name(), {{"KORVANE_IDLE_ELISION", "0"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Images, TranslatedImages, ::testing::ValuesIn(kvtest::translated_images()),
                         [](const ::testing::TestParamInfo<TranslatedImage>& info) { return info.param.name; });

}  // namespace
