// Mosaic of text, affine and bitmap backgrounds, of regular and affine
// sprites and of OBJ-window sprites, read back from composed lines.
#include <gtest/gtest.h>

#include <optional>

#include "tests/machine/ppu/ppu_fixture.h"

namespace {

using namespace ppu_test;

constexpr u16 kBackdrop = bgr(31, 0, 31);
constexpr unsigned kMosaicReg = 0x4C;

// Every palette index has its own colour.
constexpr u16 entry_color(unsigned i) { return bgr(i & 31, i >> 5, 20); }

// A 16x16 pattern whose index tells the position it was read from (index 0,
// at (0, 0), is transparent).
constexpr unsigned pattern(unsigned x, unsigned y) { return (x % 16) + 16 * (y % 16); }

// Four 256-colour tiles forming the pattern: tile t = (x / 8) + 2 * (y / 8).
void pattern_tiles(Video& v, unsigned at) {
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 16; ++x)
            v.vram[at + ((x / 8) + 2 * (y / 8)) * 64 + (y % 8) * 8 + x % 8] = static_cast<u8>(pattern(x, y));
}

// A background showing the pattern over the whole screen as one of three
// kinds; its map position (hofs + column, vofs + line) tells which screen
// pixel it was read for.
enum class BgKind { Text, Affine, Bitmap };

const char* name(BgKind k) { return k == BgKind::Text ? "text" : k == BgKind::Affine ? "affine" : "bitmap"; }

struct BgScene : Video {
    BgKind kind;

    BgScene(BgKind k, u16 mosaic, bool mosaic_bit, unsigned hofs, unsigned vofs) : kind(k) {
        hide_all_sprites();
        bg_color(0, kBackdrop);
        for (unsigned i = 1; i < 256; ++i) bg_color(i, entry_color(i));
        const u16 bit = mosaic_bit ? 0x40 : 0;
        reg(kMosaicReg, mosaic);
        switch (k) {
            case BgKind::Text:  // BG0, 256 colours, map block 16
                pattern_tiles(*this, 0);
                for (unsigned ty = 0; ty < 32; ++ty)
                    for (unsigned tx = 0; tx < 32; ++tx)
                        map_entry(0x8000, tx, ty, static_cast<u16>((tx % 2) + 2 * (ty % 2)));
                reg(0x08, static_cast<u16>((16 << 8) | 0x80 | bit));
                reg(0x10, static_cast<u16>(hofs));
                reg(0x12, static_cast<u16>(vofs));
                reg(0x00, 0x0100);
                break;
            case BgKind::Affine:  // mode 1 BG2, 128x128 with wrap, map block 8
                pattern_tiles(*this, 0);
                for (unsigned ty = 0; ty < 16; ++ty)
                    for (unsigned tx = 0; tx < 16; ++tx)
                        vram[0x4000 + ty * 16 + tx] = static_cast<u8>((tx % 2) + 2 * (ty % 2));
                identity_affine();
                reg(0x0C, static_cast<u16>((8 << 8) | 0x2000 | bit));
                reg32(0x28, hofs << 8);
                reg32(0x2C, vofs << 8);
                reg(0x00, 0x0401);
                break;
            case BgKind::Bitmap:  // mode 3: pixel (x, y) has its own colour
                for (unsigned y = 0; y < 160; ++y)
                    for (unsigned x = 0; x < 240; ++x) put16(vram, (y * 240 + x) * 2, bitmap_color(x, y));
                identity_affine();
                reg(0x0C, bit);
                reg32(0x28, hofs << 8);
                reg32(0x2C, vofs << 8);
                reg(0x00, 0x0403);
                break;
        }
    }

    static u16 bitmap_color(unsigned x, unsigned y) { return bgr(x % 32, y % 32, x / 32); }

    // What the layer shows for map position (x, y).
    Rgb source(unsigned x, unsigned y) const {
        if (kind == BgKind::Bitmap) return rgb_of(bitmap_color(x, y));
        const unsigned i = pattern(x, y);
        return rgb_of(i ? entry_color(i) : kBackdrop);
    }
};

TEST(Mosaic, BackgroundsSnapToBlocksOfTheScreen) {
    struct Case {
        u16 mosaic;
        bool bit;
        unsigned hofs, vofs;
        unsigned line, col;
        unsigned sx, sy;  // the map position shown
    };
    const Case cases[] = {
        {0x0000, true, 0, 0, 5, 7, 7, 5},        // size 0: unchanged
        {0x00FF, false, 3, 2, 5, 7, 10, 7},      // BGnCNT bit 6 clear: unchanged
        {0xFF00, true, 0, 0, 5, 7, 7, 5},        // the sprite sizes do not apply
        {0x0003, true, 0, 0, 5, 7, 4, 5},        // 4 across
        {0x0003, true, 0, 0, 5, 8, 8, 5},
        {0x0003, true, 3, 0, 5, 7, 7, 5},        // blocks lie on the screen, not the map: 3 + 4
        {0x0003, true, 3, 0, 5, 3, 3, 5},
        {0x0020, true, 0, 0, 5, 9, 9, 3},        // 3 down
        {0x0020, true, 0, 0, 6, 9, 9, 6},
        {0x0020, true, 0, 1, 5, 9, 9, 4},        // counted from screen line 0: 1 + 3
        {0x0033, true, 2, 1, 7, 7, 6, 5},        // 4 by 4
        {0x00FF, true, 0, 0, 159, 239, 224, 144},  // 16 by 16
        {0x00FF, true, 0, 0, 15, 15, 0, 0},
    };
    for (BgKind kind : {BgKind::Text, BgKind::Affine, BgKind::Bitmap}) {
        for (const Case& c : cases) {
            const BgScene v(kind, c.mosaic, c.bit, c.hofs, c.vofs);
            EXPECT_EQ(at(v.line(c.line), c.col), v.source(c.sx, c.sy))
                << name(kind) << " mosaic " << std::hex << c.mosaic << std::dec << " bit " << c.bit << " line "
                << c.line << " col " << c.col;
        }
    }
}

TEST(Mosaic, AffineStartPointIsTheOneOfTheBlocksFirstLine) {
    // A shear: x grows by one map pixel a line. Line 7 of a 4-line block
    // samples as line 4 does: start (4, 4), then one map pixel a column.
    for (BgKind kind : {BgKind::Affine, BgKind::Bitmap}) {
        BgScene v(kind, 0x0030, true, 0, 0);
        v.reg(0x22, 0x0100);
        const auto row = v.line(7);
        EXPECT_EQ(at(row, 10), v.source(14, 4)) << name(kind);
        EXPECT_EQ(at(row, 0), v.source(4, 4)) << name(kind);
        v.reg(kMosaicReg, 0x0033);  // and 4 across: column 10 shows column 8
        EXPECT_EQ(at(v.line(7), 10), v.source(12, 4)) << name(kind);
    }
}

TEST(Mosaic, WindowsCutTheMosaicAtTheirOwnColumns) {
    // WIN0 shows BG0 on columns 5..7 only; column 5 still shows column 4.
    BgScene v(BgKind::Text, 0x0003, true, 0, 0);
    v.reg(0x00, 0x2100);
    v.reg(0x40, (5 << 8) | 8);
    v.reg(0x44, 160);
    v.reg(0x48, 0x0001);
    v.reg(0x4A, 0x0000);
    const auto row = v.line(9);
    EXPECT_EQ(at(row, 4), rgb_of(kBackdrop));
    EXPECT_EQ(at(row, 5), v.source(4, 9));
    EXPECT_EQ(at(row, 7), v.source(4, 9));
    EXPECT_EQ(at(row, 8), rgb_of(kBackdrop));
}

// A 16x16 256-colour sprite at OAM 0 showing the pattern, over the
// backdrop; the texel shown tells which sprite position was read.
struct SpriteScene : Video {
    SpriteScene(u16 mosaic, u16 a0, u16 a1) {
        hide_all_sprites();
        bg_color(0, kBackdrop);
        for (unsigned i = 1; i < 256; ++i) obj_color(i, entry_color(i));
        pattern_tiles(*this, 0x10000);
        affine_group(0, 0x100, 0, 0, 0x100);
        reg(kMosaicReg, mosaic);
        sprite(0, static_cast<u16>(0x2000 | a0), static_cast<u16>(0x4000 | a1), 0);
        reg(0x00, 0x1040);  // sprites, one-dimensional mapping
    }
};

TEST(Mosaic, SpritesCountRowsFromTheirTopAndColumnsOnTheScreen) {
    constexpr int kNone = -1;
    struct Case {
        const char* what;
        u16 mosaic;
        u16 a0;  // attribute 0 above the y coordinate
        u16 a1;  // attribute 1 above the x coordinate
        int x, y;
        unsigned line, col;
        int u, v;  // texel shown; kNone: the sprite shows nothing there
    };
    const Case cases[] = {
        {"no mosaic bit", 0x3300, 0, 0, 10, 10, 13, 13, 3, 3},
        {"size 0", 0x0000, 0x1000, 0, 10, 10, 13, 13, 3, 3},
        {"background sizes only", 0x00FF, 0x1000, 0, 10, 10, 13, 13, 3, 3},
        {"4 down from the top", 0x3000, 0x1000, 0, 10, 10, 12, 13, 3, 0},
        {"4 down, next block", 0x3000, 0x1000, 0, 10, 10, 14, 13, 3, 4},
        {"4 across, block begins left of it: nothing", 0x0300, 0x1000, 0, 10, 10, 13, 11, kNone, kNone},
        {"4 across", 0x0300, 0x1000, 0, 10, 10, 13, 15, 2, 3},
        {"4 across, next block", 0x0300, 0x1000, 0, 10, 10, 13, 16, 6, 3},
        {"4 across, last block stops at the edge", 0x0300, 0x1000, 0, 10, 10, 13, 25, 14, 3},
        {"4 across, past the edge", 0x0300, 0x1000, 0, 10, 10, 13, 26, kNone, kNone},
        {"4 across, flipped", 0x0300, 0x1000, 0x1000, 10, 10, 13, 12, 13, 3},
        {"4 down, flipped", 0x3000, 0x1000, 0x2000, 10, 10, 13, 13, 3, 15},
        {"4 across, left of the screen", 0x0300, 0x1000, 0, -3, 10, 13, 0, 3, 3},
        {"4 across, left of the screen, next block", 0x0300, 0x1000, 0, -3, 10, 13, 4, 7, 3},
        {"affine, 4 by 4", 0x3300, 0x1100, 0, 10, 10, 13, 12, 2, 0},
        {"double size, 4 by 4", 0x3300, 0x1300, 0, 10, 10, 23, 23, 2, 4},
        {"double size, block starts outside the texels: the whole block clear", 0x3300, 0x1300, 0, 10, 10, 23, 18, kNone, kNone},
        {"double size, left of the texels", 0x3300, 0x1300, 0, 10, 10, 23, 17, kNone, kNone},
        {"double size, next block", 0x3300, 0x1300, 0, 10, 10, 23, 24, 6, 4},
    };
    for (const Case& c : cases) {
        const SpriteScene v(c.mosaic, static_cast<u16>(c.a0 | (c.y & 0xFF)), static_cast<u16>(c.a1 | (c.x & 0x1FF)));
        const unsigned i = c.u == kNone ? 0 : pattern(static_cast<unsigned>(c.u), static_cast<unsigned>(c.v));
        EXPECT_EQ(at(v.line(c.line), c.col), rgb_of(i ? entry_color(i) : kBackdrop)) << c.what;
    }
}

// Across, each mosaic sprite shows on every column of a block its own pixel
// on the block's first column: never the pixel of a sprite beside or in
// front of it, and nothing where that first column lies outside it.
TEST(Mosaic, SpritesAcrossTakeTheirOwnPixelOfTheBlock) {
    constexpr int kNone = -1;
    struct Case {
        const char* what;
        int second_x;       // OAM 1, a copy of OAM 0 (which lies at 10)
        bool second_mosaic;
        unsigned col;
        int u;  // texel column shown on line 13 (row 3; both sprites show the pattern); kNone: the backdrop
    };
    const Case cases[] = {
        {"a block begun in the neighbour shows neither sprite", 26, true, 27, kNone},
        {"the second sprite's own block", 26, true, 28, 2},
        {"overlapped: the front sprite's own pixel", 20, true, 23, 10},
        {"a plain sprite behind shows as it is", 24, false, 27, 3},
        {"a plain sprite's column", 24, false, 26, 2},
    };
    for (const Case& c : cases) {
        SpriteScene v(0x0300, 0x1000 | 10, 10);
        v.sprite(1, static_cast<u16>(0x2000 | (c.second_mosaic ? 0x1000 : 0) | 10),
                 static_cast<u16>(0x4000 | c.second_x), 0);
        const unsigned i = c.u == kNone ? 0 : pattern(static_cast<unsigned>(c.u), 3);
        EXPECT_EQ(at(v.line(13), c.col), rgb_of(i ? entry_color(i) : kBackdrop)) << c.what;
    }
}

TEST(Mosaic, ObjWindowSpritesMarkTheirMosaicBlocks) {
    // An OBJ-window sprite whose texels are opaque only where u < 2 and
    // v < 2; the OBJ window shows BG0 (one colour), outside shows nothing.
    constexpr u16 kBg = bgr(2, 30, 4);
    struct Case {
        u16 mosaic;
        bool bit;
        int x;
        unsigned line;
        unsigned from, to;  // columns marked
    };
    const Case cases[] = {
        {0x3300, false, 8, 8, 8, 10},
        {0x0000, true, 8, 8, 8, 10},
        {0x3300, true, 8, 8, 8, 12},
        {0x3300, true, 8, 11, 8, 12},  // row 0 stands for rows 0..3
        {0x3300, true, 8, 12, 0, 0},
        {0x3300, true, 7, 8, 8, 12},   // columns 8..11 show the sprite's column 1
        {0x3300, true, 9, 8, 0, 0},    // the block of column 12 starts on a clear texel
    };
    for (const Case& c : cases) {
        Video v;
        v.hide_all_sprites();
        v.bg_color(0, kBackdrop);
        v.bg_color(1, kBg);
        v.solid_tile4(0, 1, 1);
        v.fill_map(0x8000, 1);
        v.reg(0x08, 16 << 8);
        for (unsigned y = 0; y < 2; ++y)
            for (unsigned x = 0; x < 2; ++x) v.tile8_pixel(0x10000, 0, x, y, 7);
        v.sprite(0, static_cast<u16>(0x2800 | (c.bit ? 0x1000 : 0) | 8), static_cast<u16>(0x4000 | c.x), 0);
        v.reg(kMosaicReg, c.mosaic);
        v.reg(0x4A, 0x0100);
        v.reg(0x00, 0x9140);
        const auto row = v.line(c.line);
        for (unsigned col = 0; col < 32; ++col) {
            const bool marked = col >= c.from && col < c.to;
            EXPECT_EQ(at(row, col), rgb_of(marked ? kBg : kBackdrop))
                << "mosaic " << std::hex << c.mosaic << std::dec << " x " << c.x << " line " << c.line << " col "
                << col;
        }
    }
}

}  // namespace
