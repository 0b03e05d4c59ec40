// How the picture processor reads its memories: register offsets of the
// display block, little-endian fetches, the mosaic blocks, the sprite size
// table and the sprite texel walkers shared by the compositors and the OBJ
// window marking.
//
// Everything here is inline and allocation-free: it runs per pixel.
#pragma once

#include <cstring>

#include "src/platform/types.h"

namespace gba::video {

constexpr unsigned kScreenWidth = 240;
constexpr unsigned kScreenHeight = 160;
constexpr unsigned kVramSize = 0x18000;
constexpr unsigned kObjTileBase = 0x10000;

// Display register offsets in the I/O block.
enum : unsigned {
    kDispcnt = 0x00,
    kBg0Cnt = 0x08,
    kBg0Hofs = 0x10,
    kBg2Pa = 0x20,
    kBg2Pb = 0x22,
    kBg2Pc = 0x24,
    kBg2Pd = 0x26,
    kBg2X = 0x28,
    kBg2Y = 0x2C,
    kBg3Pa = 0x30,
    kWin0H = 0x40,
    kWin1H = 0x42,
    kWin0V = 0x44,
    kWin1V = 0x46,
    kWinIn = 0x48,
    kWinOut = 0x4A,
    kMosaic = 0x4C,
    kBldcnt = 0x50,
    kBldalpha = 0x52,
    kBldy = 0x54,
};

inline u16 rd16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
inline u32 rd32(const u8* p) { return u32{p[0]} | (u32{p[1]} << 8) | (u32{p[2]} << 16) | (u32{p[3]} << 24); }
inline i32 sext28(u32 v) { return static_cast<i32>(v << 4) >> 4; }

// The eight 4-bit pixels of a 16-colour tile row (pixel i in bits 4i..4i+3)
// spread one to a byte: pixel i in byte i.
inline u64 spread_nibbles(u32 row) {
    u64 v = row;
    v = (v | (v << 16)) & 0x0000FFFF0000FFFFu;
    v = (v | (v << 8)) & 0x00FF00FF00FF00FFu;
    return (v | (v << 4)) & 0x0F0F0F0F0F0F0F0Fu;
}

// Mosaic block size in pixels of one layer, across and down; 1 is no mosaic.
struct Mosaic {
    unsigned h = 1, v = 1;
};

// MOSAIC holds each size minus one: backgrounds in bits 0-7, sprites in 8-15.
inline Mosaic bg_mosaic(u16 mosaic) { return {(mosaic & 15u) + 1, ((mosaic >> 4) & 15u) + 1}; }
inline Mosaic obj_mosaic(u16 mosaic) { return {((mosaic >> 8) & 15u) + 1, ((mosaic >> 12) & 15u) + 1}; }

// The first position of the mosaic block holding `pos` (0 or more), blocks
// of `size` counted from 0: every position of a block shows that one.
inline unsigned mosaic_block_start(unsigned pos, unsigned size) { return pos - pos % size; }
// The same for any position, blocks continuing left of (or above) 0.
inline int mosaic_block_floor(int pos, unsigned size) {
    const int s = static_cast<int>(size), r = pos % s;
    return pos - (r < 0 ? r + s : r);
}

// Sprite width and height by shape (attribute 0 bits 14-15) and size
// (attribute 1 bits 14-15). Shape 3 is not drawn.
struct SpriteWH {
    u8 w, h;
};
inline constexpr SpriteWH kSpriteWH[4][4] = {
    {{8, 8}, {16, 16}, {32, 32}, {64, 64}},
    {{16, 8}, {32, 8}, {32, 16}, {64, 32}},
    {{8, 16}, {8, 32}, {16, 32}, {32, 64}},
    {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
};

struct SpriteAttrs {
    u16 a0, a1, a2;
    unsigned index;
};

inline SpriteAttrs sprite_attrs(const u8* oam, unsigned index) {
    const u8* e = oam + index * 8;
    return {rd16(e), rd16(e + 2), rd16(e + 4), index};
}

inline int sprite_y(u16 a0) {
    int y = a0 & 0xFF;
    return y >= 160 ? y - 256 : y;
}
inline int sprite_x(u16 a1) {
    int x = a1 & 0x1FF;
    return x >= 256 ? x - 512 : x;
}
inline unsigned sprite_mode(u16 a0) { return (a0 >> 10) & 3; }
inline bool sprite_hidden(u16 a0) { return (a0 & 0x300) == 0x200; }
inline bool sprite_affine(u16 a0) { return (a0 & 0x100) != 0; }
inline SpriteWH sprite_size(u16 a0, u16 a1) { return kSpriteWH[a0 >> 14][a1 >> 14]; }
// A sprite with attribute 0 bit 12 takes the sprite sizes of MOSAIC.
inline Mosaic sprite_mosaic(u16 a0, u16 mosaic) { return (a0 & 0x1000) ? obj_mosaic(mosaic) : Mosaic{}; }

// Mosaic of a sprite covering columns x .. x + box width - 1. Down, the
// blocks count from the sprite's top row: row dy (0 = top) shows the
// sprite's row mosaic_block_start(dy, v). Across, they lie on the screen
// grid: drawn column i (screen column x + i) shows the sprite's column that
// falls on the first screen column of its block; where that column lies
// left of the sprite, the sprite shows nothing.
inline int sprite_mosaic_row(int dy, const Mosaic& m) {
    return static_cast<int>(mosaic_block_start(static_cast<unsigned>(dy), m.v));
}
inline int sprite_mosaic_column(int x, int i, const Mosaic& m) { return mosaic_block_floor(x + i, m.h) - x; }

// Whether line `line` lies within the rows of a sprite's box (doubled for a
// double-size affine sprite) where its attributes put it.
inline bool sprite_rows_reach(const SpriteAttrs& s, int line) {
    const int h = sprite_size(s.a0, s.a1).h << ((s.a0 & 0x300) == 0x300 ? 1 : 0);
    const int dy = line - sprite_y(s.a0);
    return dy >= 0 && dy < h;
}

// Screen columns a sprite walker visits: native columns lo .. hi - 1 (the
// native screen is 0 .. 240; a widened view reaches into the margins).
struct ColumnRange {
    int lo = 0, hi = static_cast<int>(kScreenWidth);
};

// Whether an OAM entry of the wanted OBJ mode takes part at all: not hidden,
// not shape 3, and in the bitmap modes only tiles from 512 up.
inline bool sprite_selected(const SpriteAttrs& s, u16 dispcnt) {
    if (sprite_hidden(s.a0) || (s.a0 >> 14) == 3) return false;
    if ((dispcnt & 7) >= 3 && (s.a2 & 0x3FF) < 512) return false;
    return true;
}

// The texels of one sprite fetched a tile row at a time: the bytes of the
// row of texels under (u, v) are read once and kept until a texel of another
// tile row is asked for. Bytes at 0x18000 or above read as 0, transparent.
class SpriteTexelRows {
public:
    SpriteTexelRows(const u8* vram, const SpriteAttrs& s, bool one_d, unsigned w)
        : vram_(vram),
          tile_(s.a2 & 0x3FF),
          bank_((s.a2 >> 12) * 16),
          c256_((s.a0 & 0x2000) != 0),
          one_d_(one_d),
          tiles_across_(w / 8) {}

    // The sprite-palette entry (0 = transparent) of texel (u, v).
    [[gnu::always_inline]] unsigned at(unsigned u, unsigned v) {
        const unsigned key = ((v << 8) | (u / 8)) + 1;
        if (key != key_) {
            key_ = key;
            bits_ = row_bits(u / 8, v);
        }
        return entry(bits_, u % 8);
    }

    // The eight entries of texel row v of the sprite's tile column tx, a
    // byte each from the lowest.
    u64 entries(unsigned tx, unsigned v) const {
        const u64 bits = row_bits(tx, v);
        if (c256_) return bits;
        const u64 nibbles = spread_nibbles(static_cast<u32>(bits));
        const u64 opaque = ((nibbles + 0x7F7F7F7F7F7F7F7Fu) >> 7) & 0x0101010101010101u;
        return nibbles + opaque * bank_;  // no byte carries: bank + nibble <= 255
    }

private:
    // The row's bytes, little-endian: 8 for 256 colours, 4 for 16.
    u64 row_bits(unsigned tx, unsigned v) const {
        const unsigned k = c256_ ? 2 : 1;
        const unsigned offset = one_d_ ? ((v / 8) * tiles_across_ + tx) * k : (v / 8) * 32 + tx * k;
        const unsigned bytes = c256_ ? 8 : 4;
        const unsigned addr = kObjTileBase + (tile_ + offset) * 32 + (v % 8) * bytes;
        if (addr + bytes <= kVramSize) return c256_ ? (u64{rd32(vram_ + addr + 4)} << 32) | rd32(vram_ + addr) : rd32(vram_ + addr);
        u64 bits = 0;
        for (unsigned i = 0; i < bytes; ++i)
            if (addr + i < kVramSize) bits |= u64{vram_[addr + i]} << (8 * i);
        return bits;
    }

    unsigned entry(u64 bits, unsigned px) const {
        if (c256_) return static_cast<unsigned>(bits >> (8 * px)) & 0xFF;
        const unsigned nib = static_cast<unsigned>(bits >> (4 * px)) & 15;
        return nib ? bank_ + nib : 0;
    }

    const u8* vram_;
    unsigned tile_, bank_;
    bool c256_, one_d_;
    unsigned tiles_across_;
    unsigned key_ = 0;
    u64 bits_ = 0;
};

// Walks the texels of an affine sprite on `line`, box doubled when `dbl`.
// Calls put(column, palette entry) for every opaque texel on the columns of
// `cols`. Without mosaic the texel position steps by PA and PC a column.
template <class Put>
inline void walk_affine_sprite(const u8* vram, const u8* oam, const SpriteAttrs& s, bool one_d, bool dbl, int x,
                               int y, int line, const Mosaic& mosaic, Put&& put, ColumnRange cols = {}) {
    const SpriteWH wh = sprite_size(s.a0, s.a1);
    const int w = wh.w, h = wh.h;
    const int bw = dbl ? 2 * w : w, bh = dbl ? 2 * h : h;
    const int dy = line - y;
    if (dy < 0 || dy >= bh) return;
    const u8* group = oam + ((s.a1 >> 9) & 31) * 32;
    const i32 pa = static_cast<i16>(rd16(group + 6));
    const i32 pb = static_cast<i16>(rd16(group + 14));
    const i32 pc = static_cast<i16>(rd16(group + 22));
    const i32 pd = static_cast<i16>(rd16(group + 30));
    const i32 iy = sprite_mosaic_row(dy, mosaic) - bh / 2;
    const int first = x < cols.lo ? cols.lo - x : 0;
    const int end = x + bw > cols.hi ? cols.hi - x : bw;
    if (first >= end) return;
    SpriteTexelRows texels(vram, s, one_d, static_cast<unsigned>(w));
    const u32 uw = static_cast<u32>(w), uh = static_cast<u32>(h);
    if (mosaic.h > 1) {
        for (int i = first; i < end; ++i) {
            const int src = sprite_mosaic_column(x, i, mosaic);
            if (src < 0) continue;
            const i32 ix = src - bw / 2;
            const u32 u = static_cast<u32>(w / 2 + ((pa * ix + pb * iy) >> 8));
            const u32 v = static_cast<u32>(h / 2 + ((pc * ix + pd * iy) >> 8));
            if (u >= uw || v >= uh) continue;
            const unsigned e = texels.at(u, v);
            if (e) put(x + i, e);
        }
        return;
    }
    const i32 ix = first - bw / 2;
    i32 tu = pa * ix + pb * iy, tv = pc * ix + pd * iy;
    for (int i = first; i < end; ++i, tu += pa, tv += pc) {
        const u32 u = static_cast<u32>(w / 2 + (tu >> 8));
        const u32 v = static_cast<u32>(h / 2 + (tv >> 8));
        if (u >= uw || v >= uh) continue;
        const unsigned e = texels.at(u, v);
        if (e) put(x + i, e);
    }
}

// Walks a regular sprite drawn at zoom z (256ths; 256 = one to one). The
// mosaic blocks are in drawn pixels.
template <class Put>
inline void walk_regular_sprite(const u8* vram, const SpriteAttrs& s, bool one_d, int x, int y, int z, int line,
                                const Mosaic& mosaic, Put&& put, ColumnRange cols = {}) {
    const SpriteWH wh = sprite_size(s.a0, s.a1);
    const int w = wh.w, h = wh.h;
    const int dw = w * z < 384 ? 1 : (w * z + 128) >> 8;
    const int dh = h * z < 384 ? 1 : (h * z + 128) >> 8;
    const int dy = line - y;
    if (dy < 0 || dy >= dh) return;
    const int row = sprite_mosaic_row(dy, mosaic);
    int v = z == 256 ? row : h * (2 * row + 1) / (2 * dh);
    if (s.a1 & 0x2000) v = h - 1 - v;
    const bool hflip = (s.a1 & 0x1000) != 0;
    const int first = x < cols.lo ? cols.lo - x : 0;
    const int end = x + dw > cols.hi ? cols.hi - x : dw;
    if (first >= end) return;
    SpriteTexelRows texels(vram, s, one_d, static_cast<unsigned>(w));
    const unsigned uv = static_cast<unsigned>(v);
    if (z == 256 && mosaic.h <= 1) {
        // One to one: the texel column runs with the screen column.
        for (int i = first; i < end; ++i) {
            const unsigned e = texels.at(static_cast<unsigned>(hflip ? w - 1 - i : i), uv);
            if (e) put(x + i, e);
        }
        return;
    }
    for (int i = first; i < end; ++i) {
        const int src = mosaic.h > 1 ? sprite_mosaic_column(x, i, mosaic) : i;
        if (src < 0) continue;
        int u = z == 256 ? src : w * (2 * src + 1) / (2 * dw);
        if (hflip) u = w - 1 - u;
        const unsigned e = texels.at(static_cast<unsigned>(u), uv);
        if (e) put(x + i, e);
    }
}

}  // namespace gba::video
