/*
 * Tests an enlarged picture surface, first on its own and then attached to a whole picture
 * processor. The direct tests size a Frame, feed it lines themselves or through drive_frame, and
 * read the result through pixels, which stays null until a full set of rows has been latched. A
 * sampler callback, given a layer and a line, picks the affine lines to supersample; the rest must
 * equal enlarged native rows. Candidate pixels compete by sort key, smaller in front. The
 * processor tests use set_internal_resolution and run_frame, and check that going over the memory
 * budget leaves the native picture running.
 */
#include "machine/ppu/gba_high_resolution_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "machine/core/crc32.h"
#include "machine/ppu/gba_ppu.h"
#include "machine/ppu/gba_wide_view_hooks.h"
#include "tests/machine/ppu/hires_fixture.h"

namespace {

using namespace hires_test;
using ppu_test::at;
using ppu_test::Rgb;
using ppu_test::rgb5;
using ppu_test::rgb_of;
using Pixel = Frame::Pixel;

bool even_lines(int, int line) { return line % 2 == 0; }
bool only_bg3(int layer, int) { return layer == 3; }

// A whole map of one palette index: tile 0 solid, every map entry 0.
void solid_map(Video& v, u8 index) {
    std::memset(&v.vram[0], 0, 0x8000);
    v.solid_tile8(0, 0, index);
}

// The matrix entries are 8.8 fixed point, so 0x100 is one texel per native pixel. The reference
// point has the same 8 fraction bits but is 28 bits wide in the registers, which is why a negative
// x or y is masked: -1 is written as 0x0FFFFFFF.
void set_affine(Video& v, i16 pa, i16 pb, i16 pc, i16 pd, i32 x, i32 y) {
    v.reg(0x20, static_cast<u16>(pa));
    v.reg(0x22, static_cast<u16>(pb));
    v.reg(0x24, static_cast<u16>(pc));
    v.reg(0x26, static_cast<u16>(pd));
    v.reg32(0x28, static_cast<u32>(x) & 0x0FFFFFFF);
    v.reg32(0x2C, static_cast<u32>(y) & 0x0FFFFFFF);
}

// Coordinates count enlarged pixels, not native ones, so the row length is the view width times
// the scale: 480 for a 240 wide view at scale 2.
Rgb pixel_at(const Frame& f, u32 x, u32 y) { return at(f.pixels(), f.scale * f.view_width, x, y); }



TEST(HighResolutionFrame, ScaleViewSizeAndMemoryBudget) {
    // The accepted scales run from 2 to 128; 1 is refused as well, because the native picture
    // already covers it.
    for (const u32 scale : {0u, 1u, 129u, 1000u}) EXPECT_THROW(Frame frame(scale), std::invalid_argument) << scale;
    for (const u32 scale : {2u, 3u, 128u}) EXPECT_EQ(Frame(scale).scale, scale);

    Frame f(2);
    // Each pair breaks one limit alone: a view smaller than the native 240 x 160, or one too wide
    // or too tall.
    for (const auto& [w, h] : {std::pair{239u, 160u}, {240u, 159u}, {1281u, 160u}, {240u, 865u}})
        EXPECT_THROW(f.configure(w, h), std::invalid_argument) << w << "x" << h;

    // Two surfaces of 480 x 320 x 3 bytes fit exactly; one byte less does not.
    f.surface_budget = 2 * 480 * 320 * 3 - 1;
    // The budget test has to come before any change of state: after the throw the width is still 0
    // and no buffer has been allocated.
    EXPECT_THROW(f.configure(240, 160), std::length_error);
    EXPECT_EQ(f.view_width, 0u);
    EXPECT_TRUE(f.rgb_work.empty());
    f.surface_budget += 1;
    f.configure(240, 160);
    EXPECT_EQ(f.rgb_work.size(), 480u * 320 * 3);
    // One more column needs 2 x 482 x 320 x 3 = 925440 bytes against a budget of 921600. The
    // refused call must keep the earlier configuration, so the width still reads 240.
    EXPECT_THROW(f.configure(241, 160), std::length_error);
    EXPECT_EQ(f.view_width, 240u);

    // At 128 a full-size view needs far more than the default budget.
    Frame big(128);
    // Two surfaces of 30720 x 20480 x 3 bytes come to 3774873600 bytes, about 3.5 GiB.
    EXPECT_THROW(big.configure(240, 160), std::length_error);
    EXPECT_TRUE(big.rgb_work.empty());
}

TEST(HighResolutionFrame, PixelsOnlyAfterACompleteFrame) {
    AffineScene v;
    Frame f(2);
    f.configure(240, 160);
    // Configuring allocates the surfaces but gives no picture; a null here tells the caller to
    // keep showing the native one.
    EXPECT_EQ(f.pixels(), nullptr);
    drive_frame(f, v, 0, 0, 0, 0, all_lines, false, nothing);
    ASSERT_NE(f.pixels(), nullptr);
    EXPECT_EQ(f.complete_frames, 1u);

    f.configure(256, 160);  // a new size drops the latched picture
    EXPECT_EQ(f.pixels(), nullptr);
    f.begin_frame();
    // Reports 159 of the 160 rows. The latch that follows must neither publish this frame nor
    // count it, which is why the counter further down goes from 1 to 2 and not to 3.
    for (u32 r = 0; r < 160; ++r)
        if (r != 5) f.wrote_line(r);
    f.latch();
    EXPECT_EQ(f.pixels(), nullptr);  // row 5 missing
    // The two margins of 8 make up the 256 columns configured above.
    drive_frame(f, v, 8, 0, 0, 8, all_lines, false, nothing);
    EXPECT_NE(f.pixels(), nullptr);
    EXPECT_EQ(f.complete_frames, 2u);
    // Invalidating drops the published picture without a change of size.
    f.invalidate();
    EXPECT_EQ(f.pixels(), nullptr);
}

TEST(HighResolutionFrame, WhichAffineLayersALineSupersamples) {
    struct Case {
        const char* name;
        // Bits 0 to 2 select the display mode, bit 7 is forced blank and bits 8 to 11 enable BG0
        // to BG3. So 0x0C01 is mode 1 with BG2 and BG3 enabled.
        u16 dispcnt;
        bool (*sampler)(int, int);
        int line;
        // Bit n stands for BGn: 4 is BG2, 8 is BG3 and 12 is both. Zero also means that begin_line
        // returns false and the line is not counted.
        u32 expect;
    };
    const Case cases[] = {
        {"mode 1, BG2", 0x0401, all_lines, 10, 4},
        {"mode 1, sampler says no", 0x0401, no_lines, 10, 0},
        {"mode 1 never takes BG3", 0x0C01, all_lines, 10, 4},
        {"mode 1, BG3 alone", 0x0801, all_lines, 10, 0},
        {"mode 2, both", 0x0C02, all_lines, 10, 12},
        {"mode 2, sampler picks BG3", 0x0C02, only_bg3, 10, 8},
        {"mode 0", 0x0F00, all_lines, 10, 0},
        {"mode 3", 0x0403, all_lines, 10, 0},
        {"mode 4", 0x0404, all_lines, 10, 0},
        {"mode 5", 0x0405, all_lines, 10, 0},
        {"forced blank", 0x0481, all_lines, 10, 0},
        {"no sampler", 0x0401, nullptr, 10, 0},
        {"line 160", 0x0401, all_lines, 160, 0},
    };
    AffineScene v;
    for (const Case& c : cases) {
        // A fresh frame for each case keeps affine_lines at 0 or 1, so it shows what this one line
        // did.
        Frame f(2);
        f.configure(240, 160);
        const bool active = f.begin_line(c.line, 0, 0, c.dispcnt, v.io.data(), v.vram.data(), v.palette.data(),
                                         c.sampler, false);
        EXPECT_EQ(active, c.expect != 0) << c.name;
        EXPECT_EQ(f.active_layers, c.expect) << c.name;
        EXPECT_EQ(f.affine_lines, c.expect ? 1u : 0u) << c.name;
    }
}

// Lines the sampler leaves out, and whole frames when it takes none, are the
// native rows of the picture processor replicated.
TEST(HighResolutionFrame, UnsupersampledLinesAreNativeRowsReplicated) {
    struct Case {
        u32 scale;
        bool (*sampler)(int, int);
    };
    for (const Case c : {Case{2, no_lines}, Case{3, no_lines}, Case{2, even_lines}, Case{3, even_lines}}) {
        AffineScene v;
        // A text BG0 in front, so that the native rows hold more than BG2.
        v.solid_tile4(0x8000, 1, 3);
        v.fill_map(0xF800, 0);
        for (unsigned x = 0; x < 32; x += 3) v.map_entry(0xF800, x, x % 20, 0x0001);
        // Screen base 31 is 31 x 0x800 = 0xF800 and character base 2 is 2 x 0x4000 = 0x8000, the
        // addresses filled above.
        v.reg(0x08, (31 << 8) | (2 << 2));
        // 0x0501 is mode 1 with BG0 and BG2 enabled.
        v.reg(0x00, 0x0501);
        gba::GbaPpu p;
        p.set_internal_resolution(c.scale, c.sampler);
        run_frame(p, v);
        const Frame& f = *p.high_resolution;
        ASSERT_NE(f.pixels(), nullptr);
        const std::vector<u8> expect = replicated(p.latched_framebuffer(), 240, 160, c.scale);
        // One native line takes up scale rows of 240 x scale pixels; at scale 2 that is 2 rows of
        // 1440 bytes, 2880 in all.
        const size_t row_bytes = size_t{240} * c.scale * 3 * c.scale;
        for (u32 l = 0; l < 160; ++l) {
            // Supersampled lines differ from the native row by design, so they are left out of the
            // comparison. The sampler is asked about layer 2, the affine layer of mode 1.
            if (c.sampler(2, static_cast<int>(l))) continue;
            ASSERT_EQ(std::memcmp(f.pixels() + l * row_bytes, expect.data() + l * row_bytes, row_bytes), 0)
                << "scale " << c.scale << " line " << l;
        }
        // even_lines accepts 80 of the 160 lines.
        EXPECT_EQ(f.affine_lines, c.sampler == no_lines ? 0u : 80u);
    }
}

TEST(HighResolutionFrame, AffineSampleEdges) {
    const u16 c5 = bgr(31, 0, 0), backdrop = bgr(2, 4, 8);
    struct Case {
        const char* name;
        bool wrap;
        i32 x;
        Rgb sub0, sub1;  // sub-columns 0 and 1 of column 0
    };
    // X starts at -1 (texel -1) and steps half a texel per sub-column.
    const Case cases[] = {
        {"no wrap: texel -1 gives no pixel", false, -1, rgb_of(backdrop), rgb_of(c5)},
        {"wrap: texel -1 is texel 127", true, -1, rgb_of(c5), rgb_of(c5)},
        {"no wrap: texel 128 gives no pixel", false, 128 * 256 - 128, rgb_of(c5), rgb_of(backdrop)},
    };
    for (const Case& c : cases) {
        AffineScene v(c.wrap);
        // With the same colour in the whole map, the backdrop can show only where a sample yields
        // no pixel.
        solid_map(v, 5);
        v.bg_color(5, c5);
        // At scale 2 a sub-column advances 0x100 / 2 = 128. From -1 the samples are -1 and 127,
        // which are texels -1 and 0. From 128 x 256 - 128 = 32640 they are 32640 and 32768, which
        // are texels 127 and 128.
        set_affine(v, 0x100, 0, 0, 0x100, c.x, 0);
        Frame f(2);
        drive_frame(f, v, 0, 0, 0, 0, all_lines, false, nothing);
        ASSERT_NE(f.pixels(), nullptr);
        EXPECT_EQ(pixel_at(f, 0, 0), c.sub0) << c.name;
        EXPECT_EQ(pixel_at(f, 1, 0), c.sub1) << c.name;
    }
}

TEST(HighResolutionFrame, BilinearFilterNeedsThreeOpaqueNeighbours) {
    const u16 colors[4] = {bgr(31, 0, 0), bgr(0, 31, 0), bgr(0, 0, 31), bgr(31, 31, 31)};
    // The shift selects a colour channel. The four weights add up to 65536, and 32768 rounds to
    // nearest: each channel sums to 62 here, and 62 / 4 = 15.5 becomes 16.
    auto mixed = [&](unsigned shift) {
        unsigned sum = 0;
        for (const u16 c : colors) sum += (c >> shift) & 31;
        return (sum * 16384 + 32768) >> 16;  // all four weights 128 x 128
    };
    struct Case {
        const char* name;
        u8 right;  // index of texel (1, 0)
        bool wrap;
        i32 x;
        Rgb expect;
    };
    // The sample lies halfway between four texels. If one of the other three is transparent or off
    // the map, the result is the plain colour of the texel holding the sample, not a mix of those
    // left.
    const Case cases[] = {
        {"all opaque: the mix", 2, true, 128, rgb5(mixed(0), mixed(5), mixed(10))},
        {"right neighbour transparent", 0, true, 128, rgb_of(colors[0])},
        {"right neighbour beyond the map", 2, false, 127 * 256 + 128, rgb_of(colors[0])},
    };
    for (const Case& c : cases) {
        AffineScene v(c.wrap);
        std::memset(&v.vram[0], 0, 0x8000);
        v.tile8_pixel(0, 0, 0, 0, 1);
        v.tile8_pixel(0, 0, 1, 0, c.right);
        v.tile8_pixel(0, 0, 0, 1, 3);
        v.tile8_pixel(0, 0, 1, 1, 4);
        // Texel 127 is column 7 of map entry 15, since 15 x 8 + 7 = 127. That entry names tile 0,
        // so column 7 of tile 0 supplies the last column of the map.
        v.tile8_pixel(0, 0, 7, 0, 1);  // texel (127, 0) by the map below
        v.tile8_pixel(0, 0, 7, 1, 3);
        v.vram[0x4000 + 15] = 0;
        for (unsigned i = 0; i < 4; ++i) v.bg_color(1 + i, colors[i]);
        v.bg_color(2, c.right ? colors[1] : 0);
        // With a zero matrix the sample point never moves, so enlarged pixels (0, 0) and (3, 1)
        // must agree although they belong to different native columns. A y of 128 is half a texel
        // down.
        set_affine(v, 0, 0, 0, 0, c.x, 128);  // every sample at one point
        Frame f(2);
        drive_frame(f, v, 0, 0, 0, 0, all_lines, true, nothing);
        ASSERT_NE(f.pixels(), nullptr);
        EXPECT_EQ(pixel_at(f, 0, 0), c.expect) << c.name;
        EXPECT_EQ(pixel_at(f, 3, 1), c.expect) << c.name;
    }
}

TEST(HighResolutionFrame, OrderingRuleKeepsTheFirstOfEqualKeys) {
    struct Case {
        std::vector<i32> keys;  // submitted in order; colour = position + 1
        u16 top, second;
    };
    // The smaller key wins and a later equal key goes behind. For 9, 5, 5, 4: the first 5 pushes 9
    // down to second, the next 5 replaces 9 there, and 4 takes the top and pushes the first 5
    // down. The result is colour 4 over colour 2.
    const Case cases[] = {
        {{5, 5}, 1, 2},
        {{5, 3}, 2, 1},
        {{5, 7, 6}, 1, 3},
        {{5, 5, 5}, 1, 2},
        {{9, 5, 5, 4}, 4, 2},
    };
    for (const Case& c : cases) {
        // Starting from empty slots lets the first two pixels take their places whatever their
        // keys are.
        Pixel top = Frame::kEmpty, second = Frame::kEmpty;
        for (size_t i = 0; i < c.keys.size(); ++i)
            Frame::insert(top, second, Pixel{static_cast<u16>(i + 1), c.keys[i], 0, false, false, true});
        EXPECT_EQ(top.color, c.top);
        EXPECT_EQ(second.color, c.second);
    }
}

// The candidate hand-off as the wide compositor drives it, column by column.
TEST(HighResolutionFrame, CandidateHandOffResolvesEachColumn) {
    const u16 bg2 = bgr(0, 20, 0), a = bgr(20, 0, 0), b = bgr(0, 0, 20), backdrop = bgr(2, 4, 8);
    // Green is blended with six bits and then halved, so it rounds differently from red and blue.
    // If the two inputs add up to 21, red gives (168 + 8) >> 4 = 11, while green gives 21 >> 1 =
    // 10.
    auto blend = [](u16 top, u16 below) {  // EVA = EVB = 8
        auto ch = [](unsigned x, unsigned y) { return std::min(31u, (x * 8 + y * 8 + 8) >> 4); };
        const unsigned g = std::min(63u, (((top >> 5) & 31u) * 2 * 8 + ((below >> 5) & 31u) * 2 * 8 + 8) >> 4) >> 1;
        return rgb5(ch(top & 31, below & 31), g, ch(top >> 10, below >> 10));
    };
    // A key is the priority times 256 plus a tie value, here 128 plus the background number; the
    // sprite case uses 3, ahead of any background of equal priority. BG1 gets 3 x 256 + 129 = 897.
    const i32 bg0_key = 128, bg1_key = 3 * 256 + 129;
    struct Case {
        const char* name;
        ColumnFeed feed;
        Rgb expect;
    };
    // A feed holds the window mask, the blank flag and the candidates. 0x3B is 0x3F without bit 2,
    // which removes BG2. A candidate for layer 2 is dropped even with key 0, because the frame
    // samples BG2 itself and would otherwise draw it twice.
    const Case cases[] = {
        {"BG2 over the backdrop", {}, rgb_of(bg2)},
        {"BG0 in front", {0x3F, false, {{a, bg0_key, 0, false, false, true}}}, rgb_of(a)},
        {"BG0 blended over BG2", {0x3F, false, {{a, bg0_key, 0, true, false, true}}}, blend(a, bg2)},
        {"BG1 behind BG2", {0x3F, false, {{b, bg1_key, 1, false, true, true}}}, rgb_of(bg2)},
        {"window hides BG2", {0x3B, false, {}}, rgb_of(backdrop)},
        {"blank column", {0x3F, true, {{a, bg0_key, 0, false, false, true}}}, Rgb{0, 0, 0}},
        {"BG2 pixels are the frame's own", {0x3F, false, {{a, 0, 2, false, false, true}}}, rgb_of(bg2)},
        {"equal keys: the first stays on top",
         {0x3F, false, {{a, bg0_key, 0, false, false, true}, {b, bg0_key, 1, false, false, true}}},
         rgb_of(a)},
        {"semi-transparent sprite blends",
         {0x3F, false, {{b, 0 * 256 + 3, 4, true, false, true}}},
         blend(b, bg2)},
    };
    AffineScene v;
    solid_map(v, 5);
    v.bg_color(5, bg2);
    // 0x0441 sets bit 0 for BG0 as first target, bit 6 for alpha blending and bit 10 for BG2 as
    // second target. The sprite case blends without being a first target here, as semi-transparent
    // sprites do.
    v.reg(0x50, 0x0441);  // alpha: BG0 first target, BG2 second
    v.reg(0x52, 0x0808);
    const u32 n = sizeof cases / sizeof cases[0];
    for (const u32 scale : {2u, 3u}) {
        Frame f(scale);
        // Native column x receives case x on all lines; columns past the table get an empty feed.
        // Row 7 is then checked over the full scale x scale block of enlarged pixels.
        drive_frame(f, v, 0, 0, 0, 0, all_lines, false, [&](u32, u32 x) { return x < n ? cases[x].feed : ColumnFeed{}; });
        ASSERT_NE(f.pixels(), nullptr);
        for (u32 x = 0; x < n; ++x)
            for (u32 k = 0; k < scale; ++k)
                for (u32 i = 0; i < scale; ++i)
                    EXPECT_EQ(pixel_at(f, x * scale + k, 7 * scale + i), cases[x].expect)
                        << cases[x].name << " scale " << scale;
        EXPECT_EQ(f.affine_lines, 160u);
    }
}

TEST(HighResolutionFrame, SurfaceUpdatesMatchAFullRebuild) {
    std::mt19937 rng(1234);
    std::vector<u8> vram(0x18000);
    for (u8& b : vram) b = static_cast<u8>(rng());
    // Map entries stay in 256 tiles; screen bases that fit 96 KiB.
    const u16 controls[] = {0x0800, 0x0804, 0x4800, 0x480C, 0x2800, 0xC400, 0x8808, 0x0800};
    // This surface lives through all steps and takes the incremental path, while a new one in each
    // step is built from nothing as the reference.
    Frame::Surface kept;
    std::shared_ptr<const Frame::IndexedSurface> earlier;
    std::vector<u8> earlier_copy;
    for (int step = 0; step < 60; ++step) {
        // Each control value is held for six steps, so updates with an unchanged layout are tested
        // as well as switches of map, tiles or size.
        const u16 control = controls[(step / 6) % 8];
        // At least a quarter of the draws give no writes, which covers an update with nothing to
        // do.
        const unsigned writes = rng() % 4 == 0 ? 0 : rng() % 40;
        for (unsigned w = 0; w < writes; ++w) vram[rng() % 0x14000] = static_cast<u8>(rng());
        kept.update(control, vram.data());
        Frame::Surface fresh;
        fresh.update(control, vram.data());
        // The top two bits select the size: 0x4800 gives 128 << 1 = 256 and 0xC400 gives 128 << 3
        // = 1024.
        ASSERT_EQ(kept.size, 128u << (control >> 14));
        ASSERT_EQ(kept.image, fresh.image) << "step " << step;
        // Published images never change afterwards.
        if (earlier) {
            // The image published in the previous step is still held here, so the update above had
            // to leave it alone and work on other storage.
            ASSERT_EQ(earlier->index, earlier_copy);
        }
        earlier = kept.publish();
        // The bytes are copied apart from the shared image; comparing the image with itself would
        // not reveal a later write.
        earlier_copy = earlier->index;
        EXPECT_EQ(kept.publish(), earlier);  // one copy per change
    }
}

// Golden pictures of a rotated checkerboard, reviewed once by eye.
TEST(HighResolutionFrame, RotatedCheckerboardGoldens) {
    struct Case {
        u32 scale;
        bool filter;
        u32 crc;
    };
    // The checksums cover the exact bytes, so an intended change to sampling, filtering or
    // rounding needs new values and another look at the pictures.
    for (const Case c : {Case{2, false, 648197403u}, Case{3, false, 2645987416u}, Case{2, true, 3702242090u}}) {
        AffineScene v;
        gba::GbaPpu p;
        p.set_internal_resolution(c.scale, all_lines);
        gba::GbaPpu plain;
        // The filter switch is global. It is on for the enlarged run alone and cleared before the
        // plain one, so equal native pictures also show that the filter does not reach the native
        // rows.
        g_ws_affine_filter_enabled = c.filter ? 1 : 0;
        run_frame(p, v);
        g_ws_affine_filter_enabled = 0;
        run_frame(plain, v);
        const Frame& f = *p.high_resolution;
        ASSERT_NE(f.pixels(), nullptr);
        const size_t bytes = size_t{240} * c.scale * 160 * c.scale * 3;
        EXPECT_EQ(gba::crc32(f.pixels(), bytes), c.crc) << c.scale;
        // One sample per enlarged pixel: 240 x 160 x 4 = 153600 at scale 2.
        EXPECT_EQ(f.samples, u64{240} * 160 * c.scale * c.scale);
        // The native picture is untouched by the frame.
        EXPECT_EQ(std::memcmp(p.latched_framebuffer(), plain.latched_framebuffer(), 240 * 160 * 3), 0);
    }
}

}  // namespace

namespace {

TEST(HighResolutionFrame, PictureProcessorStaysAtOneAboveTheBudget) {
    AffineScene v;
    gba::GbaPpu p;
    p.high_resolution_budget = 2 * 480 * 320 * 3;  // scale 2 of 240 x 160 and no more
    testing::internal::CaptureStderr();
    // Scale 3 needs 2 x 720 x 480 x 3 = 2073600 bytes, reported as 2.0 MiB, against 921600,
    // reported as 0.9 MiB.
    p.set_internal_resolution(3, all_lines);
    p.set_internal_resolution(3, all_lines);  // asked again every frame: said once
    const std::string refused = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.high_resolution, nullptr);
    // The sampler is stored even though the scale was refused.
    EXPECT_EQ(p.affine_sampler, all_lines);
    EXPECT_EQ(refused,
              "[korvane:ppu] internal resolution 3 refused: a 240x160 view needs 2.0 MiB of picture surfaces, above the "
              "budget of 0.9 MiB; staying at 1\n");

    // A refusal does not block a later request that fits.
    p.set_internal_resolution(2, all_lines);
    ASSERT_NE(p.high_resolution, nullptr);
    run_frame(p, v);
    EXPECT_NE(p.high_resolution->pixels(), nullptr);

    // A wider view over the budget drops the frame at the next line.
    p.set_view_margins(8, 8, 0, 0);
    testing::internal::CaptureStderr();
    run_frame(p, v);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("internal resolution 2 refused: a 256x160 view"),
              std::string::npos);
    EXPECT_EQ(p.high_resolution, nullptr);
    EXPECT_NE(p.latched_framebuffer()[0], 0xFF);  // the native picture goes on
    testing::internal::CaptureStderr();
    // The same scale and view were already refused during the frame, so asking again fails
    // silently.
    p.set_internal_resolution(2, all_lines);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(p.high_resolution, nullptr);
    // Taking the margins away makes scale 2 fit again, so the earlier refusal must not stick.
    p.set_view_margins(0, 0, 0, 0);
    p.set_internal_resolution(2, all_lines);
    EXPECT_NE(p.high_resolution, nullptr);
}

}  // namespace
