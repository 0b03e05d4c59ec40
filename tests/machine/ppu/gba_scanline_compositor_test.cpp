#include "machine/ppu/gba_scanline_compositor.h"

#include <gtest/gtest.h>

#include "tests/machine/ppu/ppu_fixture.h"

namespace {

using namespace ppu_test;

constexpr u16 kLineBackdrop = bgr(3, 4, 5);

// Mode 0 with BG0 as a 16-colour layer: char block 0, map block 16 (0x8000).
struct TextScene : Video {
    TextScene() {
        hide_all_sprites();
        bg_color(0, kLineBackdrop);
        for (unsigned i = 1; i < 16; ++i) bg_color(i, bgr(i, 31 - i, i * 2));
        reg(0x08, 16 << 8);  // BG0CNT: map block 16
        reg(0x00, 0x0100);
    }
};

TEST(ScanlineCompositor, LineOutsideTheScreenWritesNothingAndForcedBlankIsWhite) {
    TextScene v;
    std::vector<u8> frame(720 * 161, 0x5A);
    gba::render_scanline_impl<false, false, false>(frame.data(), 160, v.dispcnt(), v.io.data(), v.vram.data(),
                                                   v.oam.data(), v.palette.data());
    for (u8 b : frame) ASSERT_EQ(b, 0x5A);

    v.reg(0x00, 0x0180);
    gba::render_scanline_impl<false, false, false>(frame.data(), 3, v.dispcnt(), v.io.data(), v.vram.data(),
                                                   v.oam.data(), v.palette.data());
    for (size_t i = 0; i < 720; ++i) ASSERT_EQ(frame[3 * 720 + i], 0xFF);
    EXPECT_EQ(frame[2 * 720 + 719], 0x5A);
    EXPECT_EQ(frame[4 * 720], 0x5A);
}

TEST(ScanlineCompositor, BackdropTakesBrightnessOnlyAsFirstTarget) {
    struct Case {
        u16 bldcnt;
        u16 bldy;
        Rgb expected;
    };
    // Backdrop (10, 20, 4): green6 = 40.
    const Case cases[] = {
        {0x0000, 8, rgb5(10, 20, 4)},
        {0x00A0, 8, rgb5(21, 26, 18)},   // up: 10+11, (40+12)/2, 4+14
        {0x00E0, 8, rgb5(5, 10, 2)},     // down: 10-5, (40-20)/2, 4-2
        {0x0080, 8, rgb5(10, 20, 4)},    // brightness without the backdrop as target
        {0x00A0, 0, rgb5(10, 20, 4)},    // EVY 0
        {0x00E0, 31, rgb5(0, 0, 0)},     // EVY clamps to 16
        {0x0060, 16, rgb5(10, 20, 4)},   // alpha mode: nothing under the backdrop
    };
    for (const Case& c : cases) {
        Video v;
        v.bg_color(0, bgr(10, 20, 4));
        v.reg(0x00, 0x0000);
        v.reg(0x50, c.bldcnt);
        v.reg(0x54, c.bldy);
        const auto row = v.line(7);
        EXPECT_EQ(at(row, 0), c.expected) << "bldcnt=" << c.bldcnt;
        EXPECT_EQ(at(row, 239), c.expected);
    }
}

TEST(ScanlineCompositor, TextLayerMapSizesAndScrolling) {
    struct Case {
        u16 size;  // BG0CNT bits 14-15
        u16 hofs, vofs;
        unsigned line;
        unsigned col_a, tile_a, col_b, tile_b;
    };
    // Screen blocks 0..3 hold tiles 1..4 everywhere.
    const Case cases[] = {
        {0, 200, 0, 0, 0, 1, 56, 1},      // 256x256 wraps into block 0
        {0, 0, 300, 0, 0, 1, 239, 1},
        {1, 200, 0, 0, 55, 1, 56, 2},     // 512x256: right half is block 1
        {1, 400, 0, 0, 0, 2, 112, 1},     // wraps at 512
        {2, 200, 256, 0, 0, 2, 56, 2},    // 256x512: lower half is block 1
        {2, 0, 250, 5, 0, 1, 0, 1},
        {2, 0, 250, 6, 0, 2, 0, 2},
        {3, 200, 256, 0, 0, 3, 56, 4},    // 512x512: blocks 2 and 3
        {3, 200, 0, 3, 55, 1, 56, 2},
        {3, 0x1FF, 0x1FF, 0, 0, 4, 1, 3},  // map (511, 511) then (0, 511)
        {3, 0x1FF, 0x1FF, 1, 0, 2, 1, 1},  // next line wraps to map row 0
    };
    for (const Case& c : cases) {
        TextScene v;
        for (unsigned t = 1; t <= 4; ++t) v.solid_tile4(0, t, t);
        for (unsigned b = 0; b < 4; ++b)
            for (unsigned i = 0; i < 1024; ++i) v.put16(v.vram, 0x8000 + b * 0x800 + i * 2, static_cast<u16>(b + 1));
        v.reg(0x08, static_cast<u16>((16 << 8) | (c.size << 14)));
        v.reg(0x10, c.hofs);
        v.reg(0x12, c.vofs);
        const auto row = v.line(c.line);
        const u16 ca = static_cast<u16>(v.palette[c.tile_a * 2] | (v.palette[c.tile_a * 2 + 1] << 8));
        const u16 cb = static_cast<u16>(v.palette[c.tile_b * 2] | (v.palette[c.tile_b * 2 + 1] << 8));
        EXPECT_EQ(at(row, c.col_a), rgb_of(ca)) << "size " << c.size << " hofs " << c.hofs << " vofs " << c.vofs;
        EXPECT_EQ(at(row, c.col_b), rgb_of(cb)) << "size " << c.size << " hofs " << c.hofs << " vofs " << c.vofs;
    }
}

TEST(ScanlineCompositor, TextTilesFlipsBanksAndTransparency) {
    TextScene v;
    // Tile 1: row 7 is all nibble 9, other rows x + 1 except column 3 which is transparent.
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x) v.tile4_pixel(0, 1, x, y, y == 7 ? 9 : (x == 3 ? 0 : x + 1));
    for (unsigned i = 0; i < 16; ++i) v.bg_color(32 + i, bgr(i, 0, 31));  // bank 2
    struct Case {
        u16 entry;
        unsigned col;
        u16 color;
    };
    const Case cases[] = {
        {0x0001, 0, bgr(1, 30, 2)},   {0x0001, 7, bgr(8, 23, 16)}, {0x0001, 3, kLineBackdrop},
        {0x0401, 0, bgr(8, 23, 16)},  {0x0401, 4, kLineBackdrop},      {0x0801, 2, bgr(9, 22, 18)},
        {0x2001, 1, bgr(2, 0, 31)},   {0x2C01, 0, bgr(9, 0, 31)},
    };
    for (const Case& c : cases) {
        v.fill_map(0x8000, c.entry);
        EXPECT_EQ(at(v.line(0), c.col), rgb_of(c.color)) << "entry " << c.entry << " col " << c.col;
    }
}

TEST(ScanlineCompositor, TwoHundredFiftySixColourTilesAndTheVramLimit) {
    TextScene v;
    v.reg(0x08, (16 << 8) | 0x80 | (1 << 2));  // 256 colours, char block 1
    for (unsigned x = 0; x < 8; ++x) v.tile8_pixel(0x4000, 2, x, 0, static_cast<u8>(x == 5 ? 0 : 100 + x));
    for (unsigned i = 100; i < 108; ++i) v.bg_color(i, bgr(i - 100, 1, 2));
    v.fill_map(0x8000, 2);
    auto row = v.line(0);
    EXPECT_EQ(at(row, 0), rgb_of(bgr(0, 1, 2)));
    EXPECT_EQ(at(row, 4), rgb_of(bgr(4, 1, 2)));
    EXPECT_EQ(at(row, 5), rgb_of(kLineBackdrop));
    EXPECT_EQ(at(row, 15), rgb_of(bgr(7, 1, 2)));

    // Char block 3 + tile 1023 x 64 lies beyond VRAM: transparent, no read.
    v.reg(0x08, (16 << 8) | 0x80 | (3 << 2));
    v.fill_map(0x8000, 1023);
    row = v.line(0);
    EXPECT_EQ(at(row, 0), rgb_of(kLineBackdrop));
}

// Four layers of solid colour and a way to put sprites on top.
struct LayeredScene : Video {
    LayeredScene() {
        hide_all_sprites();
        bg_color(0, kLineBackdrop);
        for (unsigned n = 0; n < 4; ++n) {
            bg_color(1 + n, bgr(1 + n, 2 + n, 3 + n));
            solid_tile4(0, 1 + n, 1 + n);
            fill_map(0x8000 + n * 0x800, static_cast<u16>(1 + n));
            reg(0x08 + 2 * n, static_cast<u16>((16 + n) << 8));
        }
        for (unsigned i = 1; i < 16; ++i) obj_color(i, bgr(20 + i, 10, 0));
        obj_tile4(0, 1);
        obj_tile4(1, 2);
    }
    void priority(unsigned n, unsigned p) {
        reg(0x08 + 2 * n, static_cast<u16>(((16 + n) << 8) | p));
    }
};

TEST(ScanlineCompositor, PrioritiesFollowTheCandidateKeys) {
    LayeredScene v;
    v.reg(0x00, 0x1F00);  // BG0-3 and sprites
    // Equal priority: lower background number wins.
    EXPECT_EQ(at(v.line(0), 10), rgb_of(bgr(1, 2, 3)));
    v.priority(0, 1);
    EXPECT_EQ(at(v.line(0), 10), rgb_of(bgr(2, 3, 4)));  // BG1 (prio 0) over BG0 (prio 1)
    v.priority(1, 2);
    v.priority(2, 3);
    v.priority(3, 3);
    EXPECT_EQ(at(v.line(0), 10), rgb_of(bgr(1, 2, 3)));  // BG0 prio 1 wins

    // Sprite at priority 1 beats BG0 at priority 1; sprite at priority 2 does not.
    v.sprite(5, 0, 8, 0x0400);  // 8x8 at (8, 0), tile 0, priority 1
    EXPECT_EQ(at(v.line(0), 10), rgb_of(bgr(21, 10, 0)));
    v.sprite(5, 0, 8, 0x0800);
    EXPECT_EQ(at(v.line(0), 10), rgb_of(bgr(1, 2, 3)));

    // Two sprites of equal priority: the lower OAM index wins, whatever the order.
    v.sprite(5, 0, 8, 0x0000);
    v.sprite(9, 0, 8, 0x0001);
    EXPECT_EQ(at(v.line(0), 10), rgb_of(bgr(21, 10, 0)));
    v.sprite(5, 0, 8, 0x0001);
    v.sprite(9, 0, 8, 0x0000);
    EXPECT_EQ(at(v.line(0), 10), rgb_of(bgr(22, 10, 0)));

    // Sprites off in DISPCNT.
    v.reg(0x00, 0x0F00);
    EXPECT_EQ(at(v.line(0), 10), rgb_of(bgr(1, 2, 3)));
}

TEST(ScanlineCompositor, RegularSpritesPlacementFlipsAndSkips) {
    LayeredScene v;
    v.reg(0x00, 0x1000 | 0x40);  // sprites only, 1D mapping
    // Tile 4: 8x8 with nibble x + 1 on row 0 and nibble 9 elsewhere.
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x) v.tile4_pixel(0x10000, 4, x, y, y == 0 ? x + 1 : 9);
    auto obj = [](unsigned e) { return rgb_of(bgr(20 + e, 10, 0)); };

    v.sprite(0, 20, static_cast<u16>(0x1FC), 4);  // x = -4
    auto row = v.line(20);
    EXPECT_EQ(at(row, 0), obj(5));
    EXPECT_EQ(at(row, 3), obj(8));
    EXPECT_EQ(at(row, 4), rgb_of(kLineBackdrop));

    v.sprite(0, 20, 100 | 0x1000, 4);  // hflip
    EXPECT_EQ(at(v.line(20), 100), obj(8));
    v.sprite(0, 20, 100 | 0x2000, 4);  // vflip: line 27 reads row 0
    EXPECT_EQ(at(v.line(27), 101), obj(2));
    EXPECT_EQ(at(v.line(20), 101), obj(9));

    // y = 200 is y = -56: a 64x64 sprite covers lines 0 to 7.
    v.sprite(0, 200 | 0x0000, 0xC000 | 50, 0);
    for (unsigned t = 0; t < 64; ++t) v.obj_tile4(t, 1);
    EXPECT_EQ(at(v.line(7), 60), obj(1));
    EXPECT_EQ(at(v.line(8), 60), rgb_of(kLineBackdrop));

    // Hidden, OBJ-window mode, mode 3 and shape 3 entries are not drawn.
    for (u16 a0 : {u16{0x0200 | 10}, u16{0x0800 | 10}, u16{0x0C00 | 10}, u16{0xC000 | 10}}) {
        v.sprite(0, a0, 30, 0);
        EXPECT_EQ(at(v.line(10), 30), rgb_of(kLineBackdrop)) << "attr0 " << a0;
    }
}

TEST(ScanlineCompositor, SpriteTileMappingAndColourDepth) {
    LayeredScene v;
    v.reg(0x00, 0x1000);  // 2D mapping
    // 16x16 sprite at tile 10: texel (0, 8) comes from tile 42 in 2D and tile 12 in 1D.
    v.obj_tile4(10, 1);
    v.obj_tile4(11, 2);
    v.obj_tile4(12, 3);
    v.obj_tile4(42, 4);
    v.sprite(0, 0, 0x4000, 10);
    auto obj = [](unsigned e) { return rgb_of(bgr(20 + e, 10, 0)); };
    EXPECT_EQ(at(v.line(0), 0), obj(1));
    EXPECT_EQ(at(v.line(0), 8), obj(2));
    EXPECT_EQ(at(v.line(8), 0), obj(4));
    v.reg(0x00, 0x1040);
    EXPECT_EQ(at(v.line(8), 0), obj(3));

    // 256 colours, 1D: tiles advance by two units per 8 pixels.
    v.obj_color(200, bgr(1, 2, 3));
    v.obj_color(201, bgr(4, 5, 6));
    std::memset(&v.vram[0x10000 + 20 * 32], 200, 64);
    std::memset(&v.vram[0x10000 + 22 * 32], 201, 64);
    v.sprite(0, 0x2000, 0x4000, 20);
    EXPECT_EQ(at(v.line(0), 0), rgb_of(bgr(1, 2, 3)));
    EXPECT_EQ(at(v.line(0), 8), rgb_of(bgr(4, 5, 6)));

    // Texels at 0x18000 or above are transparent.
    v.sprite(0, 0x2000, 0x4000, 1023);
    std::memset(&v.vram[0x17FE0], 200, 32);
    EXPECT_EQ(at(v.line(0), 0), rgb_of(bgr(1, 2, 3)));
    EXPECT_EQ(at(v.line(0), 8), rgb_of(kLineBackdrop));

    // Bitmap modes skip sprites below tile 512.
    v.reg(0x00, 0x1043);
    v.sprite(0, 0, 0, 20);
    EXPECT_EQ(at(v.line(0), 0), rgb_of(kLineBackdrop));
}

TEST(ScanlineCompositor, AffineAndDoubleSizeSprites) {
    LayeredScene v;
    v.reg(0x00, 0x1040);
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x) v.tile4_pixel(0x10000, 4, x, y, x + 1);
    auto obj = [](unsigned e) { return rgb_of(bgr(20 + e, 10, 0)); };
    const Rgb back = rgb_of(kLineBackdrop);

    // Identity: draws like a regular sprite.
    v.affine_group(1, 0x100, 0, 0, 0x100);
    v.sprite(0, 0x0100 | 50, (1 << 9) | 100, 4);
    auto row = v.line(53);
    EXPECT_EQ(at(row, 99), back);
    EXPECT_EQ(at(row, 100), obj(1));
    EXPECT_EQ(at(row, 107), obj(8));
    EXPECT_EQ(at(row, 108), back);

    // Double size: a 16x16 box with the sprite in its middle.
    v.sprite(0, 0x0300 | 50, (1 << 9) | 100, 4);
    row = v.line(58);
    EXPECT_EQ(at(row, 103), back);
    EXPECT_EQ(at(row, 104), obj(1));
    EXPECT_EQ(at(row, 111), obj(8));
    EXPECT_EQ(at(row, 112), back);
    EXPECT_EQ(at(v.line(65), 104), back);  // box rows outside the texture

    // Mirror through PA = -1 about the box centre: u = 4 - ix runs 8..1, so the
    // first column falls outside the texture and the image moves right by one.
    v.affine_group(1, -0x100, 0, 0, 0x100);
    v.sprite(0, 0x0100 | 50, (1 << 9) | 100, 4);
    row = v.line(50);
    EXPECT_EQ(at(row, 100), back);
    EXPECT_EQ(at(row, 101), obj(8));
    EXPECT_EQ(at(row, 107), obj(2));

    // Twice as large through PA = 0.5 in a double-size box.
    v.affine_group(1, 0x80, 0, 0, 0x80);
    v.sprite(0, 0x0300 | 50, (1 << 9) | 100, 4);
    row = v.line(58);
    EXPECT_EQ(at(row, 100), obj(1));
    EXPECT_EQ(at(row, 101), obj(1));
    EXPECT_EQ(at(row, 115), obj(8));
}

// Mode 1 with BG2 affine: char block 0, map block 8 (0x4000), 128x128.
struct AffineScene : Video {
    AffineScene() {
        hide_all_sprites();
        bg_color(0, kLineBackdrop);
        bg_color(5, bgr(5, 5, 5));
        bg_color(6, bgr(6, 6, 6));
        solid_tile8(0, 1, 5);
        solid_tile8(0, 2, 6);
        for (unsigned ty = 0; ty < 16; ++ty)
            for (unsigned tx = 0; tx < 16; ++tx) vram[0x4000 + ty * 16 + tx] = tx == 15 ? 2 : 1;
        identity_affine();
        reg(0x00, 0x0401);
        reg(0x0C, 8 << 8);
    }
};

TEST(ScanlineCompositor, AffineLayerWrapAndClip) {
    AffineScene v;
    v.reg32(0x28, 0x0FFFFF00);  // X = -1.0
    auto row = v.line(0);
    EXPECT_EQ(at(row, 0), rgb_of(kLineBackdrop));
    EXPECT_EQ(at(row, 1), rgb_of(bgr(5, 5, 5)));
    EXPECT_EQ(at(row, 120), rgb_of(bgr(5, 5, 5)));
    EXPECT_EQ(at(row, 121), rgb_of(bgr(6, 6, 6)));  // map x 120..127: tile column 15
    EXPECT_EQ(at(row, 129), rgb_of(kLineBackdrop));

    v.reg(0x0C, (8 << 8) | 0x2000);  // wrap
    row = v.line(0);
    EXPECT_EQ(at(row, 0), rgb_of(bgr(6, 6, 6)));
    EXPECT_EQ(at(row, 129), rgb_of(bgr(5, 5, 5)));

    // Start point from BG2Y + line x PD; scale by PA = 2.
    v.reg(0x0C, 8 << 8);
    v.reg32(0x28, 0);
    v.reg(0x20, 0x200);
    v.reg32(0x2C, static_cast<u32>(-100 * 256) & 0x0FFFFFFF);
    EXPECT_EQ(at(v.line(99), 0), rgb_of(kLineBackdrop));  // y = -1
    row = v.line(100);
    EXPECT_EQ(at(row, 0), rgb_of(bgr(5, 5, 5)));
    EXPECT_EQ(at(row, 60), rgb_of(bgr(6, 6, 6)));
    EXPECT_EQ(at(row, 64), rgb_of(kLineBackdrop));
}

TEST(ScanlineCompositor, BitmapModes) {
    Video v;
    v.bg_color(0, kLineBackdrop);
    v.identity_affine();
    // Mode 3: direct colours, bit 15 ignored on output.
    v.put16(v.vram, (10 * 240 + 7) * 2, 0x8000 | bgr(31, 0, 9));
    v.reg(0x00, 0x0403);
    auto row = v.line(10);
    EXPECT_EQ(at(row, 7), rgb_of(bgr(31, 0, 9)));
    EXPECT_EQ(at(row, 8), rgb_of(0));  // direct colours are never transparent

    // Mode 4: page 1 at 0xA000; index 0 shows the backdrop.
    v.bg_color(7, bgr(7, 8, 9));
    v.vram[0xA000 + 10 * 240 + 3] = 7;
    v.vram[10 * 240 + 3] = 0;
    v.reg(0x00, 0x0414);
    row = v.line(10);
    EXPECT_EQ(at(row, 3), rgb_of(bgr(7, 8, 9)));
    EXPECT_EQ(at(row, 4), rgb_of(kLineBackdrop));
    v.reg(0x00, 0x0404);
    EXPECT_EQ(at(v.line(10), 3), rgb_of(kLineBackdrop));

    // Mode 5: 160x128, columns from 160 and lines from 128 show the backdrop.
    v.put16(v.vram, 0xA000 + (5 * 160 + 159) * 2, bgr(1, 2, 3));
    v.reg(0x00, 0x0415);
    row = v.line(5);
    EXPECT_EQ(at(row, 159), rgb_of(bgr(1, 2, 3)));
    EXPECT_EQ(at(row, 160), rgb_of(kLineBackdrop));
    EXPECT_EQ(at(v.line(128), 0), rgb_of(kLineBackdrop));

    // BG2 disabled: nothing but the backdrop; mode 6 draws no background.
    v.reg(0x00, 0x0015);
    EXPECT_EQ(at(v.line(5), 159), rgb_of(kLineBackdrop));
    v.reg(0x00, 0x0F06);
    EXPECT_EQ(at(v.line(5), 0), rgb_of(kLineBackdrop));
}

TEST(ScanlineCompositor, WindowEdgesAndPrecedence) {
    LayeredScene v;
    const Rgb bg0 = rgb_of(bgr(1, 2, 3)), bg1 = rgb_of(bgr(2, 3, 4)), back = rgb_of(kLineBackdrop);
    v.reg(0x00, 0x2000 | 0x0100);  // WIN0, BG0
    v.reg(0x48, 0x0001);           // inside WIN0: BG0
    v.reg(0x4A, 0x0000);           // outside: nothing
    v.reg(0x44, 0x00A0);           // lines 0..159

    v.reg(0x40, (20 << 8) | 10);   // right below left: runs to 239
    auto row = v.line(0);
    EXPECT_EQ(at(row, 19), back);
    EXPECT_EQ(at(row, 20), bg0);
    EXPECT_EQ(at(row, 239), bg0);

    v.reg(0x40, (30 << 8) | 30);   // left == right: empty
    EXPECT_EQ(at(v.line(0), 30), back);

    v.reg(0x40, (30 << 8) | 250);  // right above 240: taken as 240
    EXPECT_EQ(at(v.line(0), 239), bg0);

    v.reg(0x40, (0 << 8) | 240);
    v.reg(0x44, (100 << 8) | 40);  // bottom below top: lines 100..159
    EXPECT_EQ(at(v.line(99), 5), back);
    EXPECT_EQ(at(v.line(100), 5), bg0);
    EXPECT_EQ(at(v.line(159), 5), bg0);
    v.reg(0x44, (10 << 8) | 20);   // lines 10..19
    EXPECT_EQ(at(v.line(19), 5), bg0);
    EXPECT_EQ(at(v.line(20), 5), back);

    // WIN1 shows BG1 over columns 0..99; WIN0 (BG0) wins where both cover.
    v.reg(0x00, 0x6000 | 0x0300);
    v.reg(0x44, 0x00A0);
    v.reg(0x46, 0x00A0);
    v.reg(0x40, (50 << 8) | 150);
    v.reg(0x42, (0 << 8) | 100);
    v.reg(0x48, 0x0201);
    row = v.line(0);
    EXPECT_EQ(at(row, 10), bg1);
    EXPECT_EQ(at(row, 60), bg0);
    EXPECT_EQ(at(row, 120), bg0);
    EXPECT_EQ(at(row, 160), back);

    // The OBJ window: an OBJ-window sprite marks columns 200..207 with WINOUT bits 8-13.
    v.reg(0x00, 0x8000 | 0x1000 | 0x0300);
    v.reg(0x4A, 0x0200);
    v.sprite(0, 0x0800, 200, 0);
    row = v.line(0);
    EXPECT_EQ(at(row, 199), back);
    EXPECT_EQ(at(row, 200), bg1);
    EXPECT_EQ(at(row, 207), bg1);
    EXPECT_EQ(at(row, 208), back);
}

TEST(ScanlineCompositor, AlphaBlendingAndBrightness) {
    LayeredScene v;
    v.reg(0x00, 0x1300);  // BG0, BG1, sprites
    v.priority(1, 1);
    // BG0 (1,2,3) over BG1 (2,3,4): EVA 8, EVB 8.
    v.reg(0x50, 0x0001 | 0x0040 | 0x0200);
    v.reg(0x52, 0x0808);
    // r = (8+16+8)>>4 = 2, g6 = (32+48+8)>>4 = 5 -> 2, b = (24+32+8)>>4 = 4
    EXPECT_EQ(at(v.line(0), 0), rgb5(2, 2, 4));
    // Without BG1 as second target there is no blend.
    v.reg(0x50, 0x0001 | 0x0040);
    EXPECT_EQ(at(v.line(0), 0), rgb5(1, 2, 3));

    // Two white pixels with EVA = EVB = 16 clamp at 31.
    v.bg_color(1, 0x7FFF);
    v.bg_color(2, 0x7FFF);
    v.reg(0x50, 0x0001 | 0x0040 | 0x0200);
    v.reg(0x52, 0x1010);
    EXPECT_EQ(at(v.line(0), 0), rgb5(31, 31, 31));
    // EVA and EVB above 16 count as 16.
    v.reg(0x52, 0x1F1F);
    EXPECT_EQ(at(v.line(0), 0), rgb5(31, 31, 31));
}

TEST(ScanlineCompositor, GreenBitFifteenIsTheLowestGreenBit) {
    LayeredScene v;
    v.reg(0x00, 0x0300);
    v.priority(1, 1);
    v.bg_color(1, 0x8000 | bgr(0, 10, 0));  // green6 21
    v.bg_color(2, bgr(0, 11, 0));           // green6 22
    v.reg(0x50, 0x0001 | 0x0040 | 0x0200);
    v.reg(0x52, 0x0808);
    EXPECT_EQ(at(v.line(0), 0), rgb5(0, 11, 0));  // (21+22)*8+8 >> 4 = 22
    v.bg_color(1, bgr(0, 10, 0));
    EXPECT_EQ(at(v.line(0), 0), rgb5(0, 10, 0));  // (20+22)*8+8 >> 4 = 21
    // No effect: bit 15 does not change the output.
    v.reg(0x50, 0);
    v.bg_color(1, 0x8000 | bgr(0, 10, 0));
    EXPECT_EQ(at(v.line(0), 0), rgb5(0, 10, 0));
}

TEST(ScanlineCompositor, SemiTransparentSpritesAndEffectTargets) {
    LayeredScene v;
    v.reg(0x00, 0x1100);                // BG0 and sprites
    v.obj_color(1, bgr(31, 0, 0));
    v.bg_color(1, bgr(0, 0, 31));
    v.sprite(0, 0x0400, 0, 0);          // semi-transparent 8x8 at (0, 0)
    v.reg(0x50, 0x0100);                // BG0 second target, effect mode 0
    v.reg(0x52, 0x0808);
    auto row = v.line(0);
    EXPECT_EQ(at(row, 0), rgb5(16, 0, 16));  // (31*8+8)>>4 = 16
    EXPECT_EQ(at(row, 8), rgb5(0, 0, 31));

    // A semi-transparent sprite over a backdrop that is not a second target: unchanged.
    v.reg(0x00, 0x1000);
    EXPECT_EQ(at(v.line(0), 0), rgb5(31, 0, 0));

    // Everything first target, darken by 16: backgrounds and backdrop go black,
    // a normal sprite stays; a semi-transparent sprite with no second target darkens.
    v.reg(0x00, 0x1100);
    v.reg(0x50, 0x003F | 0x00C0);
    v.reg(0x54, 16);
    v.sprite(0, 0x0000, 0, 0);
    row = v.line(0);
    EXPECT_EQ(at(row, 0), rgb5(31, 0, 0));
    EXPECT_EQ(at(row, 8), rgb5(0, 0, 0));
    v.sprite(0, 0x0400, 0, 0);
    EXPECT_EQ(at(v.line(0), 0), rgb5(0, 0, 0));

    // A semi-transparent sprite over another sprite never blends with it.
    v.reg(0x00, 0x1000);
    v.reg(0x50, 0x1000 | 0x0040);  // sprites second target, alpha
    v.obj_color(2, bgr(0, 31, 0));
    v.sprite(0, 0x0400, 0, 0);
    v.sprite(1, 0x0000, 0, 1);
    EXPECT_EQ(at(v.line(0), 0), rgb5(31, 0, 0));

    // The effect window bit gates backgrounds, not semi-transparent sprites.
    v.reg(0x00, 0x2000 | 0x1100);
    v.reg(0x40, 240);
    v.reg(0x44, 160);
    v.reg(0x48, 0x0011);  // BG0 and sprites, no effects
    v.reg(0x50, 0x0100);
    v.sprite(1, 0x0200, 0, 0);
    EXPECT_EQ(at(v.line(0), 0), rgb5(16, 0, 16));
    v.reg(0x00, 0x2000 | 0x0100);
    v.reg(0x50, 0x0001 | 0x0080);
    v.reg(0x54, 16);
    EXPECT_EQ(at(v.line(0), 0), rgb5(0, 0, 31));
}

}  // namespace
