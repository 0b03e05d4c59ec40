// Test images run the way the session runner runs them, through the
// interpreter bridge and the forced interpreter, with the picture
// processor's shortcuts on and off: every frame's pixels and every state
// section must be the same.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "machine/ppu/gba_scanline_compositor.h"
#include "src/platform/env.h"
#include "tests/support/guest_slice.h"
#include "tests/support/test_support.h"

namespace {

struct Image {
    const char* name;
    u64 frames;
};

struct Recording {
    std::vector<std::vector<u8>> frames;
    std::map<std::string, std::vector<u8>> sections;
};

std::vector<u8> image_bytes(const std::string& name) {
    return kvtest::read_bytes(kvtest::rom_path(name));
}

Recording record(const Image& image, bool forced, const gba::CompositorFastPaths& paths) {
    korvane::platform::env_set("KORVANE_FORCE_INTERP", forced ? "1" : "0");
    gba::set_compositor_fast_paths(paths);
    Recording r;
    {
        kvtest::GuestMachine m(image_bytes(image.name), kvtest::read_bytes(kvtest::stand_in_bios_path()));
        for (u64 f = 1; f <= image.frames; ++f) {
            m.run_frames(f);
            const u8* frame = m.ppu().latched_framebuffer();
            r.frames.emplace_back(frame, frame + 240 * 160 * 3);
        }
        r.sections = kvtest::state_sections(m);
    }
    gba::set_compositor_fast_paths({});
    korvane::platform::env_unset("KORVANE_FORCE_INTERP");
    return r;
}

// Colours of the last frame: a picture that shows nothing proves nothing.
size_t colours(const std::vector<u8>& frame) {
    std::set<u32> seen;
    for (size_t i = 0; i + 2 < frame.size(); i += 3)
        seen.insert(u32{frame[i]} | (u32{frame[i + 1]} << 8) | (u32{frame[i + 2]} << 16));
    return seen.size();
}

// The clock chip's time is fixed, so that BUS0 does not follow the host clock.
class PictureShortcutsRomTest : public ::testing::TestWithParam<Image> {
protected:
    void SetUp() override { korvane::platform::env_set("RECOMP_RTC_EPOCH", "1700000000"); }
    void TearDown() override { korvane::platform::env_unset("RECOMP_RTC_EPOCH"); }
};

TEST_P(PictureShortcutsRomTest, SameFramesAndStateWithShortcutsOnAndOff) {
    const Image& image = GetParam();
    ASSERT_FALSE(image_bytes(image.name).empty());
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced interpreter" : "interpreter bridge");
        const Recording off = record(image, forced, {false, false, false, false});
        const Recording on = record(image, forced, {});
        ASSERT_EQ(on.frames.size(), off.frames.size());
        EXPECT_GT(colours(off.frames.back()), 1u);
        for (size_t f = 0; f < on.frames.size(); ++f) EXPECT_TRUE(on.frames[f] == off.frames[f]) << "frame " << f + 1;
        for (const auto& [tag, bytes] : off.sections) EXPECT_TRUE(on.sections.at(tag) == bytes) << tag;
    }
}

// A busy guest that shows the backdrop alone under changing effects and
// windows, the display modes, mosaic and sprites changed by raster effects,
// and affine layers on some bands of lines only, their reference points
// written on the lines between.
INSTANTIATE_TEST_SUITE_P(Images, PictureShortcutsRomTest,
                         ::testing::Values(Image{"runner_backdrop", 6}, Image{"runner_mode0", 4}, Image{"runner_mode1", 4},
                                           Image{"runner_mode2", 4}, Image{"runner_mode3", 60},
                                           Image{"runner_mode5", 60},
                                           Image{"runner_mosaic", 4}, Image{"runner_sprite_raster", 4},
                                           Image{"runner_affine_raster", 4}),
                         [](const ::testing::TestParamInfo<Image>& info) { return std::string(info.param.name); });

}  // namespace
