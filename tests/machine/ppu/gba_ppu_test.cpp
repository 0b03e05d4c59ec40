#include "machine/ppu/gba_ppu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <stdexcept>

#include "machine/ppu/gba_foreign_presentation.h"
#include "machine/ppu/gba_wide_view_hooks.h"
#include "tests/machine/ppu/ppu_fixture.h"

namespace {

using gba::GbaPpu;
using gba::GbaPpuEvents;
using namespace ppu_test;

void place(GbaPpu& p, u32 line, u32 dot, u32 remainder = 0) {
    p.line = line;
    p.vcount = static_cast<u16>(line);
    p.dot = dot;
    p.cycle_remainder = remainder;
}

TEST(GbaPpuTiming, HBlankLineEndAndRemainder) {
    GbaPpu p;
    EXPECT_EQ(p.tick(1008, 255), GbaPpuEvents::kHBlank);
    EXPECT_EQ(p.dot, 252u);
    EXPECT_EQ(p.tick(224, 255), 0u);
    EXPECT_EQ(p.line, 1u);
    EXPECT_EQ(p.dot, 0u);
    EXPECT_EQ(p.vcount, 1u);

    EXPECT_EQ(p.tick(3, 255), 0u);
    EXPECT_EQ(p.dot, 0u);
    EXPECT_EQ(p.cycle_remainder, 3u);
    p.tick(1, 255);
    EXPECT_EQ(p.dot, 1u);
    EXPECT_EQ(p.cycle_remainder, 0u);
}

TEST(GbaPpuTiming, VBlankNewFrameAndVCountMatch) {
    GbaPpu p;
    place(p, 159, 307);
    EXPECT_EQ(p.tick(4, 255), GbaPpuEvents::kVBlank);
    EXPECT_EQ(p.vcount, 160u);

    place(p, 227, 307);
    p.frame_counter = 41;
    EXPECT_EQ(p.tick(4, 255), GbaPpuEvents::kNewFrame);
    EXPECT_EQ(p.frame_counter, 42u);
    EXPECT_EQ(p.line, 0u);

    place(p, 227, 307);
    const GbaPpuEvents e = GbaPpuEvents::from_word(p.tick(4, 0));
    EXPECT_EQ(e.new_frame, 1);
    EXPECT_EQ(e.vcount_match, 1);
    EXPECT_EQ(e.vblank_entered, 0);
    // No match again while the line stays.
    EXPECT_EQ(p.tick(1008, 0), GbaPpuEvents::kHBlank);

    place(p, 99, 300);
    EXPECT_EQ(p.tick(32, 100), GbaPpuEvents::kVCountMatch);
}

// Advances of every size from states all over the frame, against a model
// that walks dot by dot: the same events, counters and remainder.
TEST(GbaPpuTiming, AdvancesOfAnySizeMatchADotByDotWalk) {
    struct Model {
        u32 line, dot, remainder;
        u64 frames = 0;
        u32 advance(u32 cycles, u32 compare) {
            u64 total = u64{remainder} + cycles;
            remainder = static_cast<u32>(total % 4);
            u32 events = 0;
            for (u64 dots = total / 4; dots; --dots) {
                if (++dot == 252) events |= GbaPpuEvents::kHBlank;
                if (dot < 308) continue;
                dot = 0;
                if (++line == 228) line = 0, ++frames, events |= GbaPpuEvents::kNewFrame;
                if (line == 160) events |= GbaPpuEvents::kVBlank;
                if (line == compare) events |= GbaPpuEvents::kVCountMatch;
            }
            return events;
        }
    };
    u32 seed = 12345;
    auto next = [&seed](u32 n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const u32 sizes[] = {0, 1, 3, 4, 5, 7, 1007, 1008, 1228, 1231, 1232, 2000, 280895, 280896, 600000};
    GbaPpu p;
    for (int round = 0; round < 4000; ++round) {
        const u32 line = next(228), dot = round % 5 == 0 ? 251 + next(3) : next(308), rem = next(4);
        place(p, line, dot, rem);
        Model m{line, dot, rem};
        for (int k = 0; k < 4; ++k) {
            const u32 cycles = next(2) ? sizes[next(std::size(sizes))] : next(3000);
            const u32 compare = next(4) == 0 ? 255 : next(228);
            const u64 frames_before = p.frame_counter;
            ASSERT_EQ(p.tick(cycles, static_cast<u16>(compare)), m.advance(cycles, compare))
                << "round " << round << " from line " << line << " dot " << dot << " by " << cycles;
            ASSERT_EQ(p.line, m.line);
            ASSERT_EQ(p.dot, m.dot);
            ASSERT_EQ(p.cycle_remainder, m.remainder);
            ASSERT_EQ(p.vcount, m.line);
            ASSERT_EQ(p.frame_counter - frames_before, m.frames);
            m.frames = 0;
        }
    }
}

TEST(GbaPpuTiming, OneFrameOfEventsThroughTheStepperLoop) {
    GbaPpu p;
    unsigned hblanks = 0, vblanks = 0, frames = 0, matches = 0;
    u64 cycles = 0;
    while (cycles < GbaPpu::kCyclesPerFrame) {
        const u32 step = p.cycles_until_next_event();
        cycles += step;
        const GbaPpuEvents e = GbaPpuEvents::from_word(p.tick(step, 5));
        hblanks += e.hblank_entered;
        vblanks += e.vblank_entered;
        frames += e.new_frame;
        matches += e.vcount_match;
    }
    EXPECT_EQ(cycles, GbaPpu::kCyclesPerFrame);
    EXPECT_EQ(hblanks, 228u);
    EXPECT_EQ(vblanks, 1u);
    EXPECT_EQ(frames, 1u);
    EXPECT_EQ(matches, 1u);
    EXPECT_EQ(p.frame_counter, 1u);
    EXPECT_EQ(p.line, 0u);
    EXPECT_EQ(p.dot, 0u);

    // A whole frame in one call ORs the events together.
    const u32 all = p.tick(GbaPpu::kCyclesPerFrame, 5);
    EXPECT_EQ(all, GbaPpuEvents::kHBlank | GbaPpuEvents::kVBlank | GbaPpuEvents::kNewFrame |
                       GbaPpuEvents::kVCountMatch);
    EXPECT_EQ(p.frame_counter, 2u);
}

TEST(GbaPpuTiming, CyclesUntilNextEvent) {
    GbaPpu p;
    struct Case {
        u32 dot, remainder, expected;
    };
    // The H-Blank flag rises at cycle 1006 (GBATEK: the flag is "0" for a
    // total of 1006 cycles), the HBlank starts at 1008 (dot 252), the line
    // ends at 1232.
    const Case cases[] = {{0, 0, 1006},   {251, 1, 1},   {251, 2, 2}, {251, 3, 1}, {251, 0, 2},
                          {252, 0, 224},  {307, 2, 2},   {307, 3, 1}, {100, 1, 605}};
    for (const Case& c : cases) {
        place(p, 10, c.dot, c.remainder);
        EXPECT_EQ(p.cycles_until_next_event(), c.expected) << "dot " << c.dot << " rem " << c.remainder;
    }
}

TEST(GbaPpuTiming, TheHBlankFlagReadsOneFromCycle1006OfTheLine) {
    GbaPpu p;
    struct Case {
        u32 dot, remainder;
        bool flag;
    };
    const Case cases[] = {{0, 0, false},  {251, 0, false}, {251, 1, false}, {251, 2, true},
                          {251, 3, true}, {252, 0, true},  {307, 3, true}};
    for (const Case& c : cases) {
        place(p, 10, c.dot, c.remainder);
        EXPECT_EQ(p.hblank_flag(), c.flag) << "dot " << c.dot << " rem " << c.remainder;
    }
    // The step to the flag's rise crosses no event of the picture.
    place(p, 10, 0, 0);
    EXPECT_EQ(p.tick(p.cycles_until_next_event(), 0xFF), 0u);
    EXPECT_TRUE(p.hblank_flag());
    EXPECT_EQ(GbaPpuEvents::from_word(p.tick(p.cycles_until_next_event(), 0xFF)).hblank_entered, 1);
}

// Mode 1 with BG2 affine over a map whose every tile row has its own colour,
// so the rendered row tells which map y a line sampled.
struct AffineFrame : Video {
    AffineFrame() {
        hide_all_sprites();
        for (unsigned t = 0; t < 16; ++t) {
            solid_tile8(0, t, static_cast<u8>(t + 1));
            bg_color(t + 1, bgr(t, 31 - t, t + 3));
            for (unsigned tx = 0; tx < 16; ++tx) vram[0x4000 + t * 16 + tx] = static_cast<u8>(t);
        }
        identity_affine();
        reg(0x22, 0x0010);  // PB: x grows by 1/16 a line
        reg(0x26, 0x0080);  // PD: y grows by 1/2 a line
        reg(0x0C, (8 << 8) | 0x2000);
        reg(0x00, 0x0401);
    }
};

// Runs `p` over one frame the way the device stepper does; `before_line`
// may change registers before a line's HBlank.
template <class Hook>
void run_frame(GbaPpu& p, Video& v, Hook&& before_line) {
    for (u64 spent = 0; spent < GbaPpu::kCyclesPerFrame;) {
        const u32 step = p.cycles_until_next_event();
        spent += step;
        const GbaPpuEvents e = GbaPpuEvents::from_word(p.tick(step, 0xFF));
        if (e.hblank_entered && p.vcount < 160) {
            before_line(p.vcount);
            p.render_scanline(p.vcount, v.dispcnt(), v.io.data(), v.vram.data(), v.oam.data(), v.palette.data());
        }
        if (e.vblank_entered) p.mark_framebuffer_latched();
    }
}

TEST(GbaPpuFrame, LatchedFrameEqualsWholeFrameRender) {
    // Without mosaic, and with a BG2 mosaic of 3 across and 5 down, whose
    // lines start from the reference point of their block's first line.
    for (const u16 mosaic : {u16{0}, u16{0x0042}}) {
        AffineFrame v;
        v.reg32(0x28, 0x0FFFF000);
        v.reg32(0x2C, 0x00000300);
        v.reg(0x0C, static_cast<u16>(v.io[0x0C] | (v.io[0x0D] << 8) | 0x40));
        v.reg(0x4C, mosaic);
        GbaPpu p;
        run_frame(p, v, [](u32) {});
        EXPECT_TRUE(p.frame_latched);
        std::vector<u8> whole(240 * 160 * 3, 0);
        p.render(whole.data(), v.dispcnt(), v.io.data(), v.vram.data(), v.oam.data(), v.palette.data());
        EXPECT_EQ(std::memcmp(whole.data(), p.latched_framebuffer(), whole.size()), 0) << "mosaic " << mosaic;
        if (mosaic) {  // lines 25..29 show map y 15.5 (tile row 1), line 30 map y 18
            const u8* f = p.latched_framebuffer();
            EXPECT_EQ(std::memcmp(f + 25 * 720, f + 29 * 720, 720), 0);
            EXPECT_NE(std::memcmp(f + 25 * 720, f + 30 * 720, 720), 0);
        }
    }
}

TEST(GbaPpuFrame, MidFrameReferenceWriteTakesEffectFromTheNextLine) {
    AffineFrame v;
    const u32 new_y = 0x2000;  // map y 32 at the line after the write
    GbaPpu p;
    run_frame(p, v, [&](u32 line) {
        if (line == 50) {
            v.reg32(0x2C, new_y);
            p.note_affine_reference_write(2, true);
        }
        if (line == 51) v.reg32(0x2C, 0x0ABCDEF);  // written without a note: ignored
    });
    // Rows 0..49 come from Y0 = 0; from row 50, Y starts at new_y. X never reloads.
    Video before = v, after = v;
    before.reg32(0x2C, 0);
    after.reg32(0x2C, (new_y - 50u * 0x80u) & 0x0FFFFFFF);
    for (unsigned row : {0u, 49u, 50u, 51u, 120u, 159u}) {
        const auto expected = (row < 50 ? before : after).line(row);
        EXPECT_EQ(std::memcmp(expected.data(), p.latched_framebuffer() + row * 720, 720), 0) << "row " << row;
    }
    EXPECT_FALSE(p.affine_reference[0].y_reload);
    EXPECT_TRUE(p.affine_reference[0].y_valid);
    // Other backgrounds are ignored.
    p.note_affine_reference_write(1, true);
    p.note_affine_reference_write(4, false);
    EXPECT_FALSE(p.affine_reference[0].x_reload || p.affine_reference[1].x_reload);
}

// A background switched on shows from the third line after the write; one
// switched off goes at once; rewriting an enabled one does not restart it.
TEST(GbaPpuFrame, BackgroundEnableTakesThreeLines) {
    struct Case {
        const char* what;
        u16 before, after;
        u16 shown[4];  // DISPCNT as lines 0 (the write's), 1, 2 and 3 show it
    };
    const Case cases[] = {
        {"switched on", 0x0000, 0x0300, {0x0000, 0x0000, 0x0000, 0x0300}},
        {"one more on", 0x0100, 0x0300, {0x0100, 0x0100, 0x0100, 0x0300}},
        {"switched off", 0x0300, 0x0100, {0x0100, 0x0100, 0x0100, 0x0100}},
        {"written again", 0x0300, 0x0380, {0x0380, 0x0380, 0x0380, 0x0380}},
    };
    for (const Case& c : cases) {
        GbaPpu p;
        p.note_display_control_write(c.before, c.after);
        for (u32 line = 0; line < 4; ++line) {
            EXPECT_EQ(p.shown_display_control(c.after), c.shown[line]) << c.what << ", line " << line;
            p.tick(GbaPpu::kCyclesPerLine, 255);
        }
    }
    GbaPpu p;
    p.note_display_control_write(0x0000, 0x0100);
    p.note_display_control_write(0x0100, 0x0000);
    p.note_display_control_write(0x0000, 0x0100);
    p.tick(2 * GbaPpu::kCyclesPerLine, 255);
    EXPECT_EQ(p.shown_display_control(0x0100), 0x0000) << "switched off and on: a new wait";
}

TEST(GbaPpuFrame, LatchCopiesOnlyAtVBlankAndRasterisationCanBeOff) {
    Video v;
    v.bg_color(0, bgr(31, 0, 0));
    GbaPpu p;
    p.render_scanline(0, 0, v.io.data(), v.vram.data(), v.oam.data(), v.palette.data());
    EXPECT_EQ(p.work_buffer[0], 0xFF);
    EXPECT_EQ(p.latched_framebuffer()[0], 0);
    p.mark_framebuffer_latched();
    EXPECT_EQ(p.latched_framebuffer()[0], 0xFF);

    p.set_rasterization_enabled(false);
    EXPECT_EQ(p.latched_framebuffer()[0], 0);
    p.render_scanline(0, 0, v.io.data(), v.vram.data(), v.oam.data(), v.palette.data());
    p.mark_framebuffer_latched();
    EXPECT_EQ(p.latched_framebuffer()[0], 0);
    EXPECT_TRUE(p.frame_latched);

    // latch_framebuffer renders the whole view first.
    p.set_rasterization_enabled(true);
    p.latch_framebuffer(0, v.io.data(), v.vram.data(), v.oam.data(), v.palette.data());
    EXPECT_EQ(p.latched_framebuffer()[159 * 720 + 717], 0xFF);
}

TEST(GbaPpuFrame, MarginsClampInvalidateAndPlaceTheNativePicture) {
    GbaPpu p;
    p.frame_latched = true;
    p.set_view_margins(600, 0, 400, 0);
    EXPECT_EQ(p.margin_left, 520u);
    EXPECT_EQ(p.margin_top, 352u);
    EXPECT_FALSE(p.frame_latched);
    p.frame_latched = true;
    p.set_view_margins(600, 0, 400, 0);
    EXPECT_TRUE(p.frame_latched);
    EXPECT_EQ(p.view_width(), 760u);
    EXPECT_EQ(p.view_height(), 512u);

    // With margins, line 0's HBlank draws the margin rows (black) before line 0;
    // the side margins continue the picture (here its backdrop).
    Video v;
    v.bg_color(0, bgr(0, 31, 0));
    p.set_view_margins(8, 4, 2, 3);
    std::fill(p.work_buffer.begin(), p.work_buffer.end(), u8{0x77});
    p.render_scanline(0, 0, v.io.data(), v.vram.data(), v.oam.data(), v.palette.data());
    const u32 vw = p.view_width();
    EXPECT_EQ(vw, 252u);
    const u8* w = p.work_buffer.data();
    EXPECT_EQ(at(w, vw, 0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(w, vw, 100, 1), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(w, vw, 10, 164), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(w, vw, 8, 2), rgb5(0, 31, 0));
    EXPECT_EQ(at(w, vw, 247, 2), rgb5(0, 31, 0));
    EXPECT_EQ(at(w, vw, 0, 2), rgb5(0, 31, 0));
    EXPECT_EQ(at(w, vw, 251, 2), rgb5(0, 31, 0));
    EXPECT_EQ(at(w, vw, 8, 3), (Rgb{0x77, 0x77, 0x77}));  // line 1 not drawn yet

    // render() of the whole view matches, and the latch copies view-sized rows.
    std::vector<u8> whole(size_t{vw} * p.view_height() * 3, 0x11);
    p.render(whole.data(), 0, v.io.data(), v.vram.data(), v.oam.data(), v.palette.data());
    EXPECT_EQ(std::memcmp(whole.data(), w, size_t{vw} * 3 * 3), 0);
    EXPECT_EQ(at(whole.data(), vw, 100, 161), rgb5(0, 31, 0));
}

TEST(GbaPpuFrame, InternalResolutionFactor) {
    GbaPpu p;
    auto sampler = +[](int, int) { return true; };
    EXPECT_THROW(p.set_internal_resolution(0, sampler), std::invalid_argument);
    EXPECT_THROW(p.set_internal_resolution(129, sampler), std::invalid_argument);
    EXPECT_EQ(p.affine_sampler, nullptr);

    p.set_internal_resolution(1, sampler);
    EXPECT_EQ(p.affine_sampler, sampler);
    EXPECT_EQ(p.high_resolution, nullptr);

    p.set_internal_resolution(4, sampler);
    gba::GbaHighResolutionFrame* first = p.high_resolution.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->scale, 4u);
    EXPECT_EQ(first->view_width, 240u);
    p.set_internal_resolution(4, nullptr);
    EXPECT_EQ(p.high_resolution.get(), first);
    EXPECT_EQ(p.affine_sampler, nullptr);
    EXPECT_STREQ(gba::GbaHighResolutionFrame::sampler_implementation(), "HLE (cached indexed affine surface)");

    // Lines still land in the native buffers with a frame attached.
    Video v;
    v.bg_color(0, bgr(31, 31, 0));
    p.render_scanline(0, 0, v.io.data(), v.vram.data(), v.oam.data(), v.palette.data());
    EXPECT_EQ(at(p.work_buffer.data(), 240, 5, 0), rgb5(31, 31, 0));
    p.set_view_margins(16, 16, 0, 0);
    p.render_scanline(0, 0, v.io.data(), v.vram.data(), v.oam.data(), v.palette.data());
    EXPECT_EQ(p.high_resolution->view_width, 272u);
    EXPECT_EQ(at(p.work_buffer.data(), 272, 16, 0), rgb5(31, 31, 0));

    p.set_internal_resolution(1, nullptr);
    EXPECT_EQ(p.high_resolution, nullptr);
}

TEST(GbaPpuFrame, ResetClearsCountersReferencesAndForeignRecords) {
    GbaPpu p;
    place(p, 100, 200, 3);
    p.frame_counter = 9;
    p.frame_latched = true;
    p.affine_reference[1].x = 77;
    p.affine_reference[1].x_valid = true;
    static const u16 picture[240 * 160] = {};
    gba::foreign_presentation_internal::set_background(picture);
    p.reset();
    EXPECT_EQ(p.line, 0u);
    EXPECT_EQ(p.dot, 0u);
    EXPECT_EQ(p.cycle_remainder, 0u);
    EXPECT_EQ(p.vcount, 0u);
    EXPECT_EQ(p.frame_counter, 0u);
    EXPECT_FALSE(p.frame_latched);
    EXPECT_EQ(p.affine_reference[1].x, 0);
    EXPECT_FALSE(p.affine_reference[1].x_valid);
    EXPECT_EQ(gba::foreign_presentation_internal::background(), nullptr);
    EXPECT_EQ(p.latched_framebuffer()[GbaPpu::kBufferBytes - 1], 0xFF);
    EXPECT_EQ(p.work_buffer[0], 0xFF);
}

TEST(WideViewHooks, SessionDefaults) {
    EXPECT_EQ(g_ws_tilemap_provider, nullptr);
    EXPECT_EQ(g_ws_bg_xy_provider, nullptr);
    EXPECT_EQ(g_ws_bg_x_provider, nullptr);
    EXPECT_EQ(g_ws_bg_xy_provider_layers, 15);
    EXPECT_EQ(g_ws_bg_x_provider_layers, 15);
    EXPECT_EQ(g_ws_window_x_provider, nullptr);
    EXPECT_EQ(g_ws_obj_window_x_provider, nullptr);
    EXPECT_EQ(g_ws_obj_attr_x_provider, nullptr);
    EXPECT_EQ(g_ws_obj_x_provider, nullptr);
    EXPECT_EQ(g_ws_obj_attr_y_provider, nullptr);
    EXPECT_EQ(g_ws_obj_x_period_provider, nullptr);
    EXPECT_EQ(g_ws_obj_margin_provider, nullptr);
    EXPECT_EQ(g_ws_affine_filter_provider, nullptr);
    EXPECT_EQ(g_ws_ui_pixel_provider, nullptr);
    EXPECT_EQ(g_ws_obj_native_clip, 0);
    EXPECT_EQ(g_ws_affine_filter_enabled, 0);
    EXPECT_EQ(g_ws_authored_margin_layers, 0);
    EXPECT_EQ(g_ws_pillarbox, 0);
    EXPECT_EQ(g_ws_pillarbox_left, 0);
    EXPECT_EQ(g_ws_pillarbox_right, 0);
    EXPECT_EQ(g_ws_native_view_left, -1);
}

}  // namespace
