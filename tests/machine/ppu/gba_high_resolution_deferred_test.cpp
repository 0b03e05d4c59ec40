// Deferred mode of the high-resolution frame: captured draw frames, their
// rendering on demand, and native rows drawn from the captured state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "machine/ppu/gba_high_resolution_frame.h"
#include "machine/ppu/gba_ppu.h"
#include "machine/ppu/gba_ui_layers.h"
#include "tests/machine/ppu/hires_fixture.h"

namespace {

using namespace hires_test;
using Pixel = Frame::Pixel;

// Layer choice for set_internal_resolution that supersamples BG2 and leaves BG3 native, whatever
// the second argument is.
bool bg2_only(int layer, int) { return layer == 2; }


// Mode 2 with BG3 behind BG2, turned the other way.
AffineScene mode2_scene() {
    AffineScene v;
    // BG3CNT: map at 8 * 0x800 = 0x4000, wraparound on, priority 2.
    v.reg(0x0E, static_cast<u16>((8 << 8) | 0x2000 | 2));
    // The matrix is 8.8 fixed point, so 0x80 is half a texel per pixel and 0x40 a quarter. The
    // signs of the two 0x40 terms set the direction of the turn.
    v.reg(0x30, 0x80);
    v.reg(0x32, 0x40);
    v.reg(0x34, static_cast<u16>(-0x40));
    v.reg(0x36, 0x80);
    v.reg(0x00, 0x0C02);
    v.reg(0x50, 0x0844);  // BG2 over BG3, alpha
    // EVA 10 and EVB 6 add up to 16, so the blend keeps full brightness without saturating.
    v.reg(0x52, 0x060A);
    return v;
}

AffineScene brightness_scene() {
    AffineScene v(false);
    v.reg(0x50, 0x00A4);  // BG2 and backdrop brightened
    // EVY 9 moves each colour 9/16 of the way to white, a partial step in which rounding
    // differences can show.
    v.reg(0x54, 0x0009);
    return v;
}

// Random maps, tiles, palette, geometry and effects for BG2 and BG3.
AffineScene random_scene(u32 seed) {
    // The seed fixes the sequence, so a failing case can be run again. Adding or dropping a draw
    // changes everything drawn after it.
    std::mt19937 rng(seed);
    AffineScene v(rng() % 2 == 0);
    // About one byte in five is forced to zero, which an affine layer reads as a transparent
    // pixel, so lower layers and the backdrop show through.
    for (size_t i = 0; i < 0x14000; ++i) v.vram[i] = static_cast<u8>(rng() % 5 ? rng() : 0);
    for (size_t i = 0; i < 512; i += 2) Video::put16(v.palette, i, static_cast<u16>(rng()));
    const unsigned mode = 1 + rng() % 2;
    // BG3 is switched on in mode 2 only, since in mode 1 BG2 is the one affine layer.
    v.reg(0x00, static_cast<u16>(mode | 0x0400 | (mode == 2 ? 0x0800 : 0)));
    for (unsigned n = 0; n < 2; ++n) {
        // The mask keeps size, wraparound, tile base and priority. The map block stays below 24
        // because the largest affine map takes 0x4000 bytes: 23 * 0x800 + 0x4000 = 0xF800, still
        // inside the 0x10000 bytes of background memory.
        v.reg(0x0C + 2 * n, static_cast<u16>((rng() & 0xE00F) | ((rng() % 24) << 8)));
        const unsigned base = n == 0 ? 0x20 : 0x30;
        // Matrix terms from -512 to 511 are -2 to just under 2 texels per pixel, so mirrored,
        // shrunk and enlarged layers all can occur.
        for (unsigned k = 0; k < 4; ++k) v.reg(base + 2 * k, static_cast<u16>(static_cast<int>(rng() % 1024) - 512));
        // Reference points are 28-bit signed values with 8 fraction bits, so setting bit 27 starts
        // the layer at a negative position.
        v.reg32(base + 8, rng() & 0x0FFFFFFF);
        v.reg32(base + 12, rng() & 0x0FFFFFFF);
    }
    v.reg(0x50, static_cast<u16>(rng() & 0x3FFF));
    // Each weight can be 0 to 31, so values above 16, which count as 16, are drawn too.
    v.reg(0x52, static_cast<u16>(rng() & 0x1F1F));
    v.reg(0x54, static_cast<u16>(rng() & 0x1F));
    return v;
}

struct Margins {
    u32 left, top, bottom, right;
};

// Captured and rendered on demand equals drawn while the lines come, for the
// fixtures and for random scenes, with and without margins.
TEST(HighResolutionDeferred, RenderedJobsEqualImmediateFrames) {
    struct Case {
        const char* name;
        AffineScene scene;
        bool filter;
        u32 feed_seed;  // 0: no candidates besides the backdrop
    };
    std::vector<Case> cases = {
        {"rotated, wrap", AffineScene(), false, 0},
        {"no wrap, candidates", AffineScene(false), false, 1},
        {"filtered, candidates", AffineScene(), true, 2},
        {"mode 2, alpha", mode2_scene(), false, 3},
        {"brightness", brightness_scene(), false, 4},
    };
    for (u32 seed = 10; seed < 14; ++seed)
        cases.push_back({"random", random_scene(seed), seed % 2 == 0, seed});
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        // Alternating by index runs both scales without doubling the number of cases.
        const u32 scale = n % 2 ? 3 : 2;
        for (const Margins m : {Margins{0, 0, 0, 0}, Margins{16, 8, 4, 12}}) {
            // The explicit std::function gives both branches of the conditional one type.
            const auto feed = c.feed_seed ? random_feed(c.feed_seed) : std::function<ColumnFeed(u32, u32)>(nothing);
            Frame now(scale), later(scale);
            later.set_deferred_rendering(true);
            // A deferred frame is expected to hold no RGB work buffer before its first line.
            EXPECT_TRUE(later.rgb_work.empty());
            drive_frame(now, c.scene, m.left, m.top, m.bottom, m.right, all_lines, c.filter, feed);
            drive_frame(later, c.scene, m.left, m.top, m.bottom, m.right, all_lines, c.filter, feed);
            const std::vector<u8> expect = copy_pixels(now);
            ASSERT_FALSE(expect.empty());
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole pictures.
            EXPECT_TRUE(copy_pixels(later) == expect) << c.name << " margins " << m.left << " scale " << scale;
            // Margin rows are captured like native ones: with top 8 and bottom 4 the count is 172.
            EXPECT_EQ(later.captured_lines, 160u + m.top + m.bottom);
            // One rendering and no samples show that the picture came from the captured state, not
            // from drawing while the lines came in.
            EXPECT_EQ(later.cpu_materializations, 1u);
            EXPECT_EQ(later.samples, 0u);
        }
    }
}

// Through the picture processor: the same pictures, and native rows drawn
// from the captured state equal the native compositor's.
TEST(HighResolutionDeferred, PictureProcessorFramesAndNativeRows) {
    for (AffineScene v : {AffineScene(), brightness_scene(), mode2_scene()}) {
        gba::GbaPpu now, later, plain;
        // The request comes before set_internal_resolution, and the assertion below confirms that
        // the frame it sets up is deferred. The plain processor never gets an internal resolution
        // and serves as the native reference.
        later.deferred_requested = true;
        now.set_internal_resolution(2, all_lines);
        later.set_internal_resolution(2, all_lines);
        ASSERT_TRUE(later.high_resolution->deferred());
        run_frame(now, v);
        run_frame(later, v);
        run_frame(plain, v);
        EXPECT_TRUE(copy_pixels(*later.high_resolution) == copy_pixels(*now.high_resolution));
        EXPECT_EQ(std::memcmp(later.latched_framebuffer(), plain.latched_framebuffer(), 240 * 160 * 3), 0);
        // Matching bytes alone would not show which path drew the rows. The counter shows that all
        // 160 came from the captured state.
        EXPECT_EQ(later.high_resolution->canonical_shared_lines, 160u);

        // With BG3 enabled but not supersampled, mode 2 rows stay native.
        if ((v.dispcnt() & 7) == 2) {
            gba::GbaPpu half;
            half.deferred_requested = true;
            half.set_internal_resolution(2, bg2_only);
            run_frame(half, v);
            // Mode 2 needs both affine layers captured to build a native row. With BG3 left out
            // the shared count stays 0, yet the rows must still match the plain processor.
            EXPECT_EQ(half.high_resolution->canonical_shared_lines, 0u);
            EXPECT_EQ(std::memcmp(half.latched_framebuffer(), plain.latched_framebuffer(), 240 * 160 * 3), 0);
        }
    }
}

// A latched frame keeps its images while the next frame changes VRAM.
TEST(HighResolutionDeferred, LatchedFrameOutlivesTheNextFramesChanges) {
    AffineScene v;
    Frame now(2), later(2);
    later.set_deferred_rendering(true);
    drive_frame(now, v, 0, 0, 0, 0, all_lines, false, nothing);
    drive_frame(later, v, 0, 0, 0, 0, all_lines, false, nothing);
    // Only the immediate frame is read here. The deferred one is first rendered at the end of the
    // test, after VRAM has changed, so it can match only if it kept its own copy of the images.
    const std::vector<u8> first = copy_pixels(now);

    // Half of the next frame with other tiles, not yet latched.
    for (size_t i = 0; i < 0x400; ++i) v.vram[i] = static_cast<u8>(i * 3);
    later.begin_frame();
    // Stopping after 80 of 160 lines without a latch leaves a half-captured frame beside the
    // latched one, and pixels must still come from the latched one.
    for (u32 l = 0; l < 80; ++l) {
        ASSERT_TRUE(later.begin_line(static_cast<int>(l), 0, 0, v.dispcnt(), v.io.data(), v.vram.data(),
                                     v.palette.data(), all_lines, false));
        later.resolve();
    }
    EXPECT_TRUE(copy_pixels(later) == first);
}

TEST(HighResolutionDeferred, DrawFrameFaults) {
    AffineScene v;
    Frame f(2);
    f.set_deferred_rendering(true);
    drive_frame(f, v, 0, 0, 0, 0, all_lines, false, random_feed(5));
    const u8* once = f.pixels();
    ASSERT_NE(once, nullptr);
    EXPECT_EQ(f.pixels(), once);  // the second call returns the rendering
    EXPECT_EQ(f.cpu_materializations, 1u);

    // A copy of the latched draw frame, so that the spoiled versions below do not touch the one
    // inside f.
    const Frame::DrawFrame good = *f.latched_draw_frame();
    struct Case {
        const char* name;
        void (*spoil)(Frame::DrawFrame&);
        const char* text;
    };
    // Each entry breaks one rule that render_jobs checks, and names the message expected for it.
    // The runaway step is 2^62 because two such steps already reach 2^63, past the range of i64.
    const Case cases[] = {
        {"row 5 never captured", [](Frame::DrawFrame& d) { d.lines[5] = {}; }, "incomplete HD draw row"},
        {"short candidate row", [](Frame::DrawFrame& d) { d.lines[7].window.pop_back(); }, "incomplete HD draw row"},
        {"BG2 control says 256", [](Frame::DrawFrame& d) { d.lines[9].lines[0].control |= 0x4000; },
         "invalid HD indexed surface"},
        {"BG2 record in slot 1", [](Frame::DrawFrame& d) { d.lines[9].lines[0].slot = 1; },
         "invalid HD indexed surface"},
        {"BG2 image missing", [](Frame::DrawFrame& d) { d.lines[9].surfaces[0] = nullptr; },
         "invalid HD indexed surface"},
        {"runaway step", [](Frame::DrawFrame& d) { d.lines[9].lines[0].dx = i64{1} << 62; }, "invalid HD affine line"},
        {"short upscaled row",
         [](Frame::DrawFrame& d) {
             d.lines[3] = {};
             d.lines[3].kind = 2;
             // A native-width RGB row takes 240 * 3 = 720 bytes, so this one is a byte short.
             d.lines[3].rgb.assign(719, 0);
         },
         "invalid HD upscale row"},
        {"one row too few", [](Frame::DrawFrame& d) { d.lines.pop_back(); }, "invalid HD draw frame"},
        {"scale 1", [](Frame::DrawFrame& d) { d.scale = 1; }, "invalid HD draw frame"},
        {"narrow view", [](Frame::DrawFrame& d) { d.view_width = 200; }, "invalid HD draw frame"},
    };
    for (const Case& c : cases) {
        // Starting again from the good frame keeps one case's damage out of the next.
        Frame::DrawFrame bad = good;
        c.spoil(bad);
        EXPECT_EQ(thrown_text([&] { f.render_jobs(bad); }), c.text) << c.name;
    }
    // An evy above 16 counts as 16 rather than running off the colour range.
    Frame::DrawFrame bright = good;
    for (Frame::DrawLine& line : bright.lines) {
        // Bits 0 to 5 make every layer a first target and bit 7 selects brightening, so BG2 pixels
        // must turn white as well as the backdrop. Without the limit, black would become 31 * 31 /
        // 16 = 60, beyond the top level of 31.
        line.bldcnt = 0x00BF;
        line.evy = 31;
        std::fill(line.top.begin(), line.top.end(), Pixel{0, Frame::kBackdropKey, 5, true, false, true});
        std::fill(line.second.begin(), line.second.end(), Frame::kEmpty);
        // Window bit 5 must be set as well, since it is the one that allows colour effects.
        std::fill(line.window.begin(), line.window.end(), u8{0x3F});
        std::fill(line.blank.begin(), line.blank.end(), u8{0});
    }
    const std::vector<u8> white = f.render_jobs(bright);
    EXPECT_EQ(std::count(white.begin(), white.end(), u8{0xFF}), static_cast<std::ptrdiff_t>(white.size()));

    // Deferred rows need a frame begun.
    f.latch();
    // The latch ended the frame, and begin_line still accepts the row. The missing begin_frame
    // comes out only when resolve or upscale_line tries to store it.
    ASSERT_TRUE(f.begin_line(0, 0, 0, v.dispcnt(), v.io.data(), v.vram.data(), v.palette.data(), all_lines, false));
    EXPECT_EQ(thrown_text([&] { f.resolve(); }), "begin_frame required before deferred raster");
    EXPECT_EQ(thrown_text([&] { f.upscale_line(0, white.data()); }), "begin_frame required before deferred raster");
    EXPECT_EQ(f.pixels(), once);  // the latched frame stands
}

TEST(HighResolutionDeferred, NativeRowsOnlyFromAPlainCapturedLine) {
    AffineScene v;
    u8 row[720];
    struct Case {
        const char* name;
        bool deferred;
        u32 left;
        bool null_out;
        bool expect;
    };
    // Each refused case differs from the first in a single field, so the refusal has one cause.
    const Case cases[] = {
        {"deferred, no margins", true, 0, false, true},
        {"immediate", false, 0, false, false},
        {"margins", true, 8, false, false},
        {"no output row", true, 0, true, false},
    };
    for (const Case& c : cases) {
        Frame f(2);
        f.set_deferred_rendering(c.deferred);
        f.configure(240 + 2 * c.left, 160);
        f.begin_frame();
        ASSERT_TRUE(f.begin_line(3, c.left, 0, v.dispcnt(), v.io.data(), v.vram.data(), v.palette.data(), all_lines,
                                 false));
        f.resolve();
        EXPECT_EQ(f.try_render_native_line(c.null_out ? nullptr : row, v.dispcnt()), c.expect) << c.name;
        // A refused row must leave the counter alone as well as return false.
        EXPECT_EQ(f.canonical_shared_lines, c.expect ? 1u : 0u) << c.name;
        // The row is uninitialised until a call succeeds, so it is compared only then.
        if (c.expect) {
            EXPECT_EQ(std::memcmp(row, v.line(3).data(), 720), 0);
        }
    }
}

// The UI-layer planes of a mode-0 picture against the rows a deferred frame's
// picture processor latched: equal inside the rectangles, untouched outside.
TEST(HighResolutionDeferred, UiLayerPlanesMatchTheNativeRows) {
    Video v;
    v.hide_all_sprites();
    v.bg_color(0, bgr(1, 2, 3));
    v.bg_color(1, bgr(0, 0, 31));
    v.bg_color(2, bgr(0, 31, 0));
    v.solid_tile4(0, 1, 1);
    v.solid_tile4(0, 2, 2);
    v.fill_map(0x8000, 1);
    v.fill_map(0x8800, 2);
    // Puts entry 0 into 16 cells spread over the even columns, so the BG0 map is not uniform and a
    // misplaced tile can show.
    for (unsigned x = 0; x < 32; x += 2) v.map_entry(0x8000, x, x % 20, 0);
    v.reg(0x08, 16 << 8);
    // Screen block 17 is 17 * 0x800 = 0x8800, the second map, and priority 1 puts BG1 behind BG0.
    v.reg(0x0A, (17 << 8) | 1);
    v.reg(0x50, 0x0201);  // BG0 over BG1, blended
    v.reg(0x52, 0x0808);
    v.reg(0x00, 0x0300);

    // Works on a copy of the scene so that v keeps its own DISPCNT for the job below. The rows are
    // copied out because the framebuffer belongs to p, which ends with the call.
    auto latched = [&](u16 dispcnt) {
        Video w = v;
        w.reg(0x00, dispcnt);
        gba::GbaPpu p;
        p.deferred_requested = true;
        p.set_internal_resolution(2, all_lines);
        run_frame(p, w);
        return std::vector<u8>(p.latched_framebuffer(), p.latched_framebuffer() + 240 * 160 * 3);
    };
    // Clearing bit 8 of DISPCNT removes BG0, the layer that the job's mask 0x01 selects, which
    // gives the reference for the plane without it.
    const std::vector<u8> full_rows = latched(0x0300), without_bg0 = latched(0x0200);

    // The last rectangle runs past the right and bottom edges, so only its first 10 by 10 pixels
    // are on screen.
    const gba::GbaUiLayerRect rects[] = {{0, 0, 40, 20}, {100, 50, 60, 70}, {230, 150, 30, 30}};
    // The planes take 240 * 160 * 3 = 115200 bytes and the opacity plane one byte per pixel. The
    // 0xAB fill marks bytes that were never written.
    std::vector<u8> full(115200, 0xAB), without(115200, 0xAB), opaque(38400, 0xAB);
    gba::GbaUiLayerJob job;
    job.io = v.io.data();
    job.io_size = v.io.size();
    job.vram = v.vram.data();
    job.vram_size = v.vram.size();
    job.oam = v.oam.data();
    job.oam_size = v.oam.size();
    job.palette = v.palette.data();
    job.palette_size = v.palette.size();
    job.rects = rects;
    job.rect_count = 3;
    job.layer_mask = 0x01;
    ASSERT_TRUE(gba::render_ui_layers(job, {full.data(), full.size(), without.data(), without.size(), opaque.data(),
                                            opaque.size()}));
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 240; ++x) {
            bool inside = false;
            // Right and bottom edges are exclusive: the second rectangle covers columns 100..159.
            for (const auto& r : rects) inside |= x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
            const size_t at = (size_t(y) * 240 + x) * 3;
            if (inside) {
                // ASSERT ends the test at the first wrong pixel, instead of reporting thousands of
                // them.
                ASSERT_EQ(std::memcmp(&full[at], &full_rows[at], 3), 0) << x << "," << y;
                ASSERT_EQ(std::memcmp(&without[at], &without_bg0[at], 3), 0) << x << "," << y;
            } else {
                ASSERT_EQ(full[at], 0xAB) << x << "," << y;
                ASSERT_EQ(without[at], 0xAB) << x << "," << y;
            }
        }
    }
}

}  // namespace
