// The layer, window, candidate and effect rules shared by the scanline
// compositors (the native line, the layer split and the widened view):
// packed candidates, window bytes, text tile spans, affine start points, the
// colour effects and the RGB888 output. Everything here is inline: it runs
// per pixel.
#pragma once

#include <algorithm>
#include <cstring>

#include "machine/ppu/gba_foreign_presentation.h"
#include "machine/ppu/gba_high_resolution_frame.h"
#include "machine/ppu/gba_obj_window.h"
#include "machine/ppu/gba_video_memory.h"

namespace gba::compose {

using namespace video;
using Pixel = GbaHighResolutionFrame::Pixel;

constexpr i32 kBackdropKey = 0x70000000;
constexpr i32 kForeignKey = 0x10000;

// Window control byte: bits 0-3 backgrounds, bit 4 sprites, bit 5 effects.
constexpr u8 kWinObj = 0x10;
constexpr u8 kWinEffects = 0x20;

// A candidate packed into 64 bits for the per-pixel work: the key (offset so
// that unsigned order is signed order) in the high half, then colour, layer
// and flags. Only the key half is compared, so an equal key never displaces.
using Cand = u64;
constexpr u64 kT1 = u64{1} << 19;
constexpr u64 kT2 = u64{1} << 20;
constexpr u64 kValid = u64{1} << 21;

constexpr Cand pack(u16 color, i32 key, u8 layer, bool t1, bool t2, bool valid) {
    return (u64{static_cast<u32>(key) ^ 0x80000000u} << 32) | color | (u64{layer} << 16) | (t1 ? kT1 : 0) |
           (t2 ? kT2 : 0) | (valid ? kValid : 0);
}
constexpr Cand pack(const Pixel& p) { return pack(p.color, p.key, p.layer, p.t1, p.t2, p.valid); }
constexpr Cand kEmptyCand = pack(GbaHighResolutionFrame::kEmpty);

inline u16 cand_color(Cand c) { return static_cast<u16>(c); }
inline unsigned cand_layer(Cand c) { return (c >> 16) & 7; }
inline u32 cand_key_bits(Cand c) { return static_cast<u32>(c >> 32); }
inline i32 cand_key(Cand c) { return static_cast<i32>(cand_key_bits(c) ^ 0x80000000u); }


// The top and second candidate of every column of a row of up to N columns.
template <unsigned N>
struct CandidateRow {
    Cand top[N];
    Cand second[N];

    void put(unsigned x, Cand p) {
        const u32 k = cand_key_bits(p);
        if (k < cand_key_bits(top[x])) {
            second[x] = top[x];
            top[x] = p;
        } else if (k < cand_key_bits(second[x])) {
            second[x] = p;
        }
    }
};


struct Effects {
    unsigned mode, eva, evb, evy;
};

struct Expand5 {
    u8 v[32];
    constexpr Expand5() : v() {
        for (unsigned c = 0; c < 32; ++c) v[c] = static_cast<u8>((c << 3) | (c >> 2));
    }
};
constexpr Expand5 kExpand5;

inline unsigned red5(u16 c) { return c & 31; }
inline unsigned blue5(u16 c) { return (c >> 10) & 31; }
inline unsigned green6(u16 c) { return ((c >> 4) & 0x3E) | (c >> 15); }

inline void write_rgb(u8* dst, unsigned r, unsigned g, unsigned b) {
    dst[0] = kExpand5.v[r];
    dst[1] = kExpand5.v[g];
    dst[2] = kExpand5.v[b];
}

inline unsigned mix(unsigned a, unsigned b, unsigned wa, unsigned wb, unsigned limit) {
    return std::min(limit, (a * wa + b * wb + 8) >> 4);
}

// What the colour effects do to one column, by the effect mode and the
// flag bits (layer, first target, second target, valid: bits 16-21) of its
// top and second candidates. A sprite on top, or any first target in alpha
// mode, blends with a valid second target below it (never a sprite over a
// sprite); otherwise a first target takes the brightness step of modes 2
// and 3. A semi-transparent sprite is a first target in every mode.
enum EffectClass : u8 { kPlain, kBlend, kBrightness };

struct EffectClasses {
    u8 v[4][64][64];
    constexpr EffectClasses() : v() {
        for (unsigned mode = 0; mode < 4; ++mode)
            for (unsigned t = 0; t < 64; ++t)
                for (unsigned s = 0; s < 64; ++s) {
                    const bool sprite_top = (t & 7) == 4, t1 = (t & 8) != 0;
                    const bool second_ok = (s & 0x30) == 0x30 && !(sprite_top && (s & 7) == 4);
                    u8 c = kPlain;
                    if (t1 && (sprite_top || mode == 1) && second_ok)
                        c = kBlend;
                    else if (t1 && mode >= 2)
                        c = kBrightness;
                    v[mode][t][s] = c;
                }
    }
};
inline constexpr EffectClasses kEffectClasses;

// Every effect is one weighted sum per channel: (top x wa + other x wb + 8)
// >> 4, clamped. No effect weighs the top alone (16, 0); a blend weighs it
// against the second candidate (EVA, EVB); a brightness increase against
// white (16 - EVY, EVY) and a decrease against black (16 - EVY, 0), which
// give exactly c + ((31 - c) x EVY + 8) >> 4 and c - ((c x EVY + 7) >> 4).
// The three channels share one 64-bit word, 16 bits apart, so that a column
// costs two multiplies and no branch.
struct ClampedExpand {
    u8 five[128], six[128];  // channel sum to RGB888 byte: 5-bit and 6-bit (green) clamps
    constexpr ClampedExpand() : five(), six() {
        for (unsigned v = 0; v < 128; ++v) {
            five[v] = kExpand5.v[std::min(v, 31u)];
            six[v] = kExpand5.v[std::min(v, 63u) >> 1];
        }
    }
};
inline constexpr ClampedExpand kClampedExpand;

// Red, 6-bit green (colour bit 15 its lowest bit) and blue of a colour in
// lanes 16 bits apart.
[[gnu::always_inline]] inline u64 channel_lanes(u16 c) {
    return u64{c & 31u} | (u64{((c >> 4) & 0x3Eu) | (c >> 15)} << 16) | (u64{(c >> 10) & 31u} << 32);
}

// The colour effects and RGB888 output of a run of columns: the class of
// each column comes from a table, its weights and the colour weighed against
// the top from the class.
class LineEffects {
public:
    explicit LineEffects(const Effects& fx) : classes_(kEffectClasses.v[fx.mode]) {
        weights_[kPlain] = {16, 0};
        weights_[kBlend] = {fx.eva, fx.evb};
        weights_[kBrightness] = {16 - fx.evy, fx.mode == 2 ? fx.evy : 0};
        bound_color_ = fx.mode == 2 ? 0xFFFF : 0;
        bound_ = channel_lanes(bound_color_);
    }

    // Writes the 3 bytes of one column at dst.
    void resolve_one(Cand top, Cand second, u8* dst) const {
        const u32 rgb = pixel(top, second);
        dst[0] = static_cast<u8>(rgb);
        dst[1] = static_cast<u8>(rgb >> 8);
        dst[2] = static_cast<u8>(rgb >> 16);
    }

    // Writes count x 3 bytes at dst.
    void resolve(const Cand* top, const Cand* second, unsigned count, u8* dst) const {
        resolve_columns(count, dst, [&](unsigned x, Cand& t, Cand& s) {
            t = top[x];
            s = second[x];
        });
    }
    // The same for candidates that column(x, top&, second&) hands over, in
    // column order. Eight columns at a time: each column's class picks its
    // weights and the colour weighed against its top, then the sums of all
    // eight are taken together, a channel of eight columns in one vector.
    template <class Column>
    [[gnu::always_inline]] void resolve_columns(unsigned count, u8* dst, Column&& column) const {
        const unsigned whole = count & ~7u;
        unsigned x = 0;
        for (; x < whole; x += 8, dst += 24) {
            Batch b;
            for (unsigned i = 0; i < 8; ++i) {
                Cand t, s;
                column(x + i, t, s);
                const u8 cls = classes_[(t >> 16) & 63][(s >> 16) & 63];
                b.top[i] = cand_color(t);
                b.other[i] = cls == kBlend ? cand_color(s) : bound_color_;
                b.top_weight[i] = static_cast<u16>(weights_[cls].top);
                b.other_weight[i] = static_cast<u16>(weights_[cls].other);
            }
            write_batch(b, dst);
        }
        for (; x < count; ++x, dst += 3) {
            Cand t, s;
            column(x, t, s);
            resolve_one(t, s, dst);
        }
    }
    // The output of a run where no column takes an effect: the top colours.
    // Eight columns at a time, two to a 64-bit word: the three 5-bit
    // channels of each colour are spread a byte apart and widened to 8 bits
    // together, and the 24 bytes go out as three words.
    template <class Column>
    [[gnu::always_inline]] static void resolve_plain_columns(unsigned count, u8* dst, Column&& column) {
        if (count == 0) return;
        const unsigned whole = count & ~7u;
        for (unsigned x = 0; x < whole; x += 8, dst += 24) {
            const u64 p0 = plain_pair(cand_color(column(x)), cand_color(column(x + 1)));
            const u64 p1 = plain_pair(cand_color(column(x + 2)), cand_color(column(x + 3)));
            const u64 p2 = plain_pair(cand_color(column(x + 4)), cand_color(column(x + 5)));
            const u64 p3 = plain_pair(cand_color(column(x + 6)), cand_color(column(x + 7)));
            const u64 w0 = p0 | (p1 << 48), w1 = (p1 >> 16) | (p2 << 32), w2 = (p2 >> 32) | (p3 << 16);
            std::memcpy(dst, &w0, 8);
            std::memcpy(dst + 8, &w1, 8);
            std::memcpy(dst + 16, &w2, 8);
        }
        if (whole == count) return;
        for (unsigned x = whole; x + 1 < count; ++x, dst += 3) {
            const u32 rgb = plain(cand_color(column(x)));
            std::memcpy(dst, &rgb, 4);
        }
        const u32 rgb = plain(cand_color(column(count - 1)));
        dst[0] = static_cast<u8>(rgb);
        dst[1] = static_cast<u8>(rgb >> 8);
        dst[2] = static_cast<u8>(rgb >> 16);
    }

private:
    struct Weights {
        unsigned top, other;
    };

    using Lanes8 = u16 __attribute__((vector_size(16)));
    // Eight columns: their top colours, the colours weighed against them and
    // both weights.
    struct Batch {
        alignas(16) u16 top[8];
        alignas(16) u16 other[8];
        alignas(16) u16 top_weight[8];
        alignas(16) u16 other_weight[8];
    };

    // (top x wa + other x wb + 8) >> 4 of one channel of eight columns, the
    // channels given as masks of their colours; no sum exceeds 16 bits.
    [[gnu::always_inline]] static Lanes8 weigh(Lanes8 top, Lanes8 other, Lanes8 wa, Lanes8 wb) {
        return (top * wa + other * wb + 8) >> 4;
    }
    [[gnu::always_inline]] static Lanes8 expand5(Lanes8 c) { return (c << 3) | (c >> 2); }

    [[gnu::always_inline]] static void write_batch(const Batch& b, u8* dst) {
        Lanes8 t, o, wa, wb;
        std::memcpy(&t, b.top, 16);
        std::memcpy(&o, b.other, 16);
        std::memcpy(&wa, b.top_weight, 16);
        std::memcpy(&wb, b.other_weight, 16);
        const Lanes8 k31 = Lanes8{} + 31, k63 = Lanes8{} + 63;
        Lanes8 r = weigh(t & 31, o & 31, wa, wb);
        Lanes8 g = weigh(((t >> 4) & 0x3E) | (t >> 15), ((o >> 4) & 0x3E) | (o >> 15), wa, wb);
        Lanes8 bl = weigh((t >> 10) & 31, (o >> 10) & 31, wa, wb);
        r = expand5(r > k31 ? k31 : r);
        g = expand5((g > k63 ? k63 : g) >> 1);
        bl = expand5(bl > k31 ? k31 : bl);
        alignas(16) u16 rs[8], gs[8], bs[8];
        std::memcpy(rs, &r, 16);
        std::memcpy(gs, &g, 16);
        std::memcpy(bs, &bl, 16);
        for (unsigned i = 0; i < 8; ++i) {
            dst[3 * i] = static_cast<u8>(rs[i]);
            dst[3 * i + 1] = static_cast<u8>(gs[i]);
            dst[3 * i + 2] = static_cast<u8>(bs[i]);
        }
    }

    // The 6 RGB888 bytes of colours a and b, from the lowest byte.
    [[gnu::always_inline]] static u64 plain_pair(u16 a, u16 b) {
        const u64 c = u64{a} | (u64{b} << 32);
        constexpr u64 kRed = 0x0000001F'0000001Fu, kGreen = 0x000003E0'000003E0u, kBlue = 0x00007C00'00007C00u;
        const u64 v = (c & kRed) | ((c & kGreen) << 3) | ((c & kBlue) << 6);  // a channel per byte
        const u64 rgb = ((v << 3) & 0x00F8F8F8'00F8F8F8u) | ((v >> 2) & 0x00070707'00070707u);
        return (rgb & 0xFFFFFFu) | ((rgb >> 8) & 0xFFFFFF000000u);
    }
    [[gnu::always_inline]] static u32 plain(u16 c) {
        return u32{kExpand5.v[c & 31]} | (u32{kExpand5.v[(c >> 5) & 31]} << 8) |
               (u32{kExpand5.v[(c >> 10) & 31]} << 16);
    }

    [[gnu::always_inline]] u32 pixel(Cand t, Cand s) const {
        const u8 cls = classes_[(t >> 16) & 63][(s >> 16) & 63];
        const u64 other = cls == kBlend ? channel_lanes(cand_color(s)) : bound_;
        const Weights w = weights_[cls];
        const u64 sum = (channel_lanes(cand_color(t)) * w.top + other * w.other + 0x000000080008'0008u) >> 4;
        const unsigned r = sum & 0x7F, g = (sum >> 16) & 0x7F, b = (sum >> 32) & 0x7F;
        return u32{kClampedExpand.five[r]} | (u32{kClampedExpand.six[g]} << 8) | (u32{kClampedExpand.five[b]} << 16);
    }

    const u8 (*classes_)[64];
    Weights weights_[3];
    u16 bound_color_;  // white for a brightness increase, black for a decrease
    u64 bound_;        // its channels
};

struct LineInput {
    unsigned line;
    u16 dispcnt;
    const u8* io;
    const u8* vram;
    const u8* oam;
    const u8* palette;
    u16 bldcnt;
    u16 mosaic;
};

inline u16 bg_color(const u8* palette, unsigned entry) { return rd16(palette + entry * 2); }
inline u16 obj_color(const u8* palette, unsigned entry) { return rd16(palette + 512 + entry * 2); }

// Does window `bit` (13 or 14 of DISPCNT) cover this line?
inline bool window_covers_line(const LineInput& in, u16 vreg) {
    const unsigned top = vreg >> 8, bottom = vreg & 0xFF;
    if (in.line < top) return false;
    if (bottom <= 160 && top <= bottom) return in.line < bottom;
    return true;
}

inline void window_span(u16 hreg, unsigned& left, unsigned& right) {
    left = hreg >> 8;
    right = hreg & 0xFF;
    if (right > 240 || right < left) right = 240;
}

// The window control byte of every native column 0..239 of line `in.line`
// (0..159).
inline void build_window_bytes(const LineInput& in, u8* win) {
    const u16 d = in.dispcnt;
    if (!(d & 0xE000)) {
        std::fill(win, win + kScreenWidth, u8{0x3F});
        return;
    }
    const u16 winin = rd16(in.io + kWinIn), winout = rd16(in.io + kWinOut);
    const u8 in0 = winin & 0x3F, in1 = (winin >> 8) & 0x3F;
    const u8 out = winout & 0x3F, objwin = (winout >> 8) & 0x3F;

    bool obj_mask[kScreenWidth];
    const bool has_obj_window = (d & 0x8000) != 0;
    if (has_obj_window) {
        std::fill(obj_mask, obj_mask + kScreenWidth, false);
        mark_obj_window_scanline(obj_mask, in.line, d, in.vram, in.oam, in.mosaic);
        for (unsigned x = 0; x < kScreenWidth; ++x) win[x] = obj_mask[x] ? objwin : out;
    } else {
        std::fill(win, win + kScreenWidth, out);
    }
    // WIN1 first so that WIN0 overwrites it where both cover a column.
    if ((d & 0x4000) && window_covers_line(in, rd16(in.io + kWin1V))) {
        unsigned l, r;
        window_span(rd16(in.io + kWin1H), l, r);
        std::fill(win + l, win + std::max(l, r), in1);
    }
    if ((d & 0x2000) && window_covers_line(in, rd16(in.io + kWin0V))) {
        unsigned l, r;
        window_span(rd16(in.io + kWin0H), l, r);
        std::fill(win + l, win + std::max(l, r), in0);
    }
}

// Background mosaic: BGnCNT bit 6 turns on the background sizes of MOSAIC.
// Down, a background shows on every line of a block the pixels of the
// block's first line (blocks counted from screen line 0); across, each
// block of columns (from screen column 0) shows its first column's pixel.
inline Mosaic layer_mosaic(const LineInput& in, u16 cnt) {
    return (cnt & 0x40) ? bg_mosaic(in.mosaic) : Mosaic{};
}

// The geometry of text layer n: where its map and tiles lie and how its
// scroll wraps.
struct TextLayer {
    unsigned hofs, vofs, wmask, hmask, char_base, map_base;
    bool wide, c256;

    TextLayer(const u8* io, unsigned n) {
        const u16 cnt = rd16(io + kBg0Cnt + 2 * n);
        hofs = rd16(io + kBg0Hofs + 4 * n) & 511;
        vofs = rd16(io + kBg0Hofs + 4 * n + 2) & 511;
        wide = (cnt & 0x4000) != 0;
        wmask = wide ? 511 : 255;
        hmask = (cnt & 0x8000) ? 511 : 255;
        char_base = ((cnt >> 2) & 3) * 0x4000;
        map_base = ((cnt >> 8) & 31) * 0x800;
        c256 = (cnt & 0x80) != 0;
    }
    // Byte offset of the map row of map y (already masked).
    unsigned map_row(unsigned y) const { return map_base + ((y / 8) % 32 + (y >= 256 ? (wide ? 64 : 32) : 0)) * 64; }
    // The map entry at map position (x, y), both masked.
    u16 entry(const u8* vram, unsigned x, unsigned y) const {
        return rd16(vram + map_row(y) + (x >= 256 ? 2048 : 0) + ((x / 8) % 32) * 2);
    }
    // The background-palette entry (0 = transparent) of map pixel (x, y)
    // under map entry `e`; a tile byte beyond VRAM is transparent.
    unsigned texel(const u8* vram, u16 e, unsigned x, unsigned y) const {
        const unsigned tile = e & 0x3FF;
        const unsigned row = (e & 0x800) ? 7 - (y & 7) : (y & 7);
        const unsigned px = (e & 0x400) ? 7 - (x & 7) : (x & 7);
        if (c256) {
            const unsigned addr = char_base + tile * 64 + row * 8 + px;
            return addr < kVramSize ? vram[addr] : 0;
        }
        const unsigned addr = char_base + tile * 32 + row * 4 + px / 2;
        if (addr >= kVramSize) return 0;
        const unsigned nib = (px & 1) ? (vram[addr] >> 4) : (vram[addr] & 15);
        return nib ? (e >> 12) * 16 + nib : 0;
    }
};

// One 8-pixel row of a text tile: its palette entries in tile order (0 =
// transparent; for 16 colours within the entry's bank), the palette they
// index and the mirror of the horizontal flip. Pixel px (0..7 from the
// tile's left edge on screen) is entry idx[px ^ flip]. Bytes beyond VRAM
// read as transparent.
struct TextTileRow {
    u8 idx[8];
    const u8* pal;
    unsigned flip;

    u16 color(unsigned v) const { return rd16(pal + v * 2); }
};

// Decodes the row `py` (0..7, before the vertical flip) under map entry e;
// false when a 16-colour row is wholly transparent.
inline bool text_tile_row(const TextLayer& t, const u8* vram, const u8* palette, u16 e, unsigned py, TextTileRow& r) {
    const unsigned tile = e & 0x3FF;
    const unsigned row = (e & 0x800) ? 7 - py : py;
    r.flip = (e & 0x400) ? 7 : 0;
    r.pal = palette;
    if (t.c256) {
        const unsigned at = t.char_base + tile * 64 + row * 8;
        if (at + 7 < kVramSize) {
            std::memcpy(r.idx, vram + at, 8);
        } else {
            for (unsigned i = 0; i < 8; ++i) r.idx[i] = at + i < kVramSize ? vram[at + i] : 0;
        }
        return true;
    }
    const unsigned at = t.char_base + tile * 32 + row * 4;
    u32 bits = 0;
    if (at + 3 < kVramSize) {
        bits = rd32(vram + at);
    } else {
        for (unsigned i = 0; i < 4; ++i)
            if (at + i < kVramSize) bits |= u32{vram[at + i]} << (8 * i);
    }
    if (bits == 0) return false;
    const u64 spread = spread_nibbles(bits);
    std::memcpy(r.idx, &spread, 8);
    r.pal += (e >> 12) * 32;
    return true;
}

// Walks text layer n on screen line `line` a tile row at a time over
// `count` columns from screen column x0 (i counts from 0): one map entry
// and one fetch of texels per 8 pixels. row(i, r, px0, span) for every tile
// row that is not wholly transparent: its columns i .. i + span - 1 show
// pixels px0 .. px0 + span - 1 of the row's 8 (from the tile's left edge on
// screen); skip(i) may pass over a whole tile row (8 columns from i) before
// it is fetched. No window test, no mosaic.
template <class Skip, class Row>
inline void walk_text_tile_rows(const LineInput& in, unsigned n, unsigned line, int x0, unsigned count, Skip&& skip,
                                Row&& row) {
    const TextLayer t(in.io, n);
    const unsigned y = (t.vofs + line) & t.hmask;
    const unsigned map_row = t.map_row(y);
    const unsigned py = y & 7;
    const unsigned start = t.hofs + static_cast<unsigned>(x0);
    for (unsigned col = 0; col < count;) {
        const unsigned x = (start + col) & t.wmask;
        const unsigned px0 = x & 7;
        const unsigned span = std::min(8 - px0, count - col);
        TextTileRow r;
        if (!(span == 8 && skip(col)) &&
            text_tile_row(t, in.vram, in.palette, rd16(in.vram + map_row + (x >= 256 ? 2048 : 0) + ((x / 8) % 32) * 2),
                          py, r))
            row(col, r, px0, span);
        col += span;
    }
}

// The same a pixel at a time: put(i, colour, opaque) for every column of a
// tile row that is not wholly transparent.
template <class Skip, class Put>
inline void walk_text_rows(const LineInput& in, unsigned n, unsigned line, int x0, unsigned count, Skip&& skip,
                           Put&& put) {
    walk_text_tile_rows(in, n, line, x0, count, skip,
                        [&put](unsigned col, const TextTileRow& r, unsigned px0, unsigned span) {
                            for (unsigned i = 0; i < span; ++i) {
                                const unsigned v = r.idx[(px0 + i) ^ r.flip];
                                put(col + i, r.color(v), v != 0);
                            }
                        });
}

// Calls put(i, map x, map y, colour, tile-data address) for every opaque
// pixel of text layer n on screen line `line`, over `count` columns from
// screen column x0 (i counts from 0), walking tile spans so that each map
// entry is read once a span; no window test, no mosaic.
template <class Put>
inline void walk_text_spans(const LineInput& in, unsigned n, unsigned line, int x0, unsigned count, Put&& put) {
    const TextLayer t(in.io, n);
    const unsigned y = (t.vofs + line) & t.hmask;
    const unsigned map_row = t.map_row(y);
    const unsigned py = y & 7;
    const u8* vram = in.vram;
    const u8* pal = in.palette;
    const unsigned start = t.hofs + static_cast<unsigned>(x0);

    for (unsigned col = 0; col < count;) {
        const unsigned x = (start + col) & t.wmask;
        unsigned span = 8 - (x & 7);
        if (col + span > count) span = count - col;
        const u16 e = rd16(vram + map_row + (x >= 256 ? 2048 : 0) + ((x / 8) % 32) * 2);
        const unsigned tile = e & 0x3FF;
        const unsigned row = (e & 0x800) ? 7 - py : py;
        const bool hflip = (e & 0x400) != 0;
        const unsigned px0 = x & 7;
        if (t.c256) {
            const unsigned base = t.char_base + tile * 64 + row * 8;
            for (unsigned i = 0; i < span; ++i) {
                const unsigned px = px0 + i;
                const unsigned addr = base + (hflip ? 7 - px : px);
                if (addr >= kVramSize) continue;
                const unsigned idx = vram[addr];
                if (idx) put(col + i, x + i, y, bg_color(pal, idx), addr);
            }
        } else {
            const unsigned base = t.char_base + tile * 32 + row * 4;
            const unsigned bank = (e >> 12) * 16;
            if (base + 3 < kVramSize) {
                const u32 bits = rd32(vram + base);
                if (bits == 0) {
                    col += span;
                    continue;
                }
                for (unsigned i = 0; i < span; ++i) {
                    const unsigned px = hflip ? 7 - (px0 + i) : px0 + i;
                    const unsigned nib = (bits >> (px * 4)) & 15;
                    if (nib) put(col + i, x + i, y, bg_color(pal, bank + nib), base + px / 2);
                }
            } else {
                for (unsigned i = 0; i < span; ++i) {
                    const unsigned px = hflip ? 7 - (px0 + i) : px0 + i;
                    const unsigned addr = base + px / 2;
                    if (addr >= kVramSize) continue;
                    const unsigned nib = (px & 1) ? (vram[addr] >> 4) : (vram[addr] & 15);
                    if (nib) put(col + i, x + i, y, bg_color(pal, bank + nib), addr);
                }
            }
        }
        col += span;
    }
}

struct AffineStart {
    i64 x, y;
    i32 pa, pc;
};

// The start point of an affine or bitmap layer on screen line `line`.
inline AffineStart affine_start(const LineInput& in, unsigned n, unsigned line) {
    const unsigned base = n == 2 ? kBg2Pa : kBg3Pa;
    const i32 pa = static_cast<i16>(rd16(in.io + base));
    const i32 pb = static_cast<i16>(rd16(in.io + base + 2));
    const i32 pc = static_cast<i16>(rd16(in.io + base + 4));
    const i32 pd = static_cast<i16>(rd16(in.io + base + 6));
    const i64 x0 = sext28(rd32(in.io + base + 8));
    const i64 y0 = sext28(rd32(in.io + base + 12));
    return {x0 + i64{line} * pb, y0 + i64{line} * pd, pa, pc};
}

// The geometry of affine layer n: its square map of 256-colour tiles.
struct AffineLayer {
    i64 size;
    bool wrap;
    unsigned char_base, map_base, tiles_per_row;

    AffineLayer(const u8* io, unsigned n) {
        const u16 cnt = rd16(io + kBg0Cnt + 2 * n);
        size = i64{128} << (cnt >> 14);
        wrap = (cnt & 0x2000) != 0;
        char_base = ((cnt >> 2) & 3) * 0x4000;
        map_base = ((cnt >> 8) & 31) * 0x800;
        tiles_per_row = static_cast<unsigned>(size / 8);
    }
    // Wraps or bounds texel (tx, ty); false when it lies off a map without wrap.
    bool place(i64& tx, i64& ty) const {
        if (wrap) {
            tx &= size - 1;
            ty &= size - 1;
            return true;
        }
        return tx >= 0 && ty >= 0 && tx < size && ty < size;
    }
    // The palette index (0 = transparent) of a placed texel.
    unsigned texel(const u8* vram, i64 tx, i64 ty) const {
        const unsigned ux = static_cast<unsigned>(tx), uy = static_cast<unsigned>(ty);
        const unsigned tile = vram[map_base + (uy / 8) * tiles_per_row + ux / 8];
        return vram[char_base + tile * 64 + (uy % 8) * 8 + ux % 8];
    }
};

// The per-layer part of a background candidate.
struct BgLayer {
    Cand base;  // key, layer, second-target and valid bits
    unsigned n;
    i32 key;
    bool t1;  // BLDCNT first-target bit, still to be AND-ed with the window
    bool t2;
    u8 bit;
};

inline BgLayer bg_layer(const LineInput& in, unsigned n) {
    const u16 cnt = rd16(in.io + kBg0Cnt + 2 * n);
    const i32 key = static_cast<i32>((cnt & 3) * 256 + 128 + n);
    const bool t2 = ((in.bldcnt >> (8 + n)) & 1) != 0;
    return {pack(0, key, static_cast<u8>(n), false, t2, true), n, key, ((in.bldcnt >> n) & 1) != 0, t2,
            static_cast<u8>(1u << n)};
}

inline Cand bg_pixel(const BgLayer& l, u16 color, u8 window) {
    return l.base | ((l.t1 && (window & kWinEffects)) ? kT1 : 0) | color;
}

inline bool sprite_drawable(const SpriteAttrs& s, u16 dispcnt) {
    const unsigned m = sprite_mode(s.a0);
    return m < 2 && sprite_selected(s, dispcnt);
}

// Walks one OAM entry (already selected, not an OBJ-window sprite) placed at
// (x, y) on `line`, through the OBJ focus record when one is published;
// texel(column, pixel) for every opaque texel on the columns of `cols`, with
// no window test.
template <class Texel>
inline void walk_sprite_pixels(const LineInput& in, const SpriteAttrs& s, bool force_double, int x, int y, int line,
                               ColumnRange cols, Texel&& texel) {
    const bool one_d = (in.dispcnt & 0x40) != 0;
    const bool affine = sprite_affine(s.a0);
    const bool dbl = affine && (force_double || (s.a0 & 0x200));
    int zoom = 256;
    const Mosaic mosaic = sprite_mosaic(s.a0, in.mosaic);
    if (foreign_presentation_internal::g_foreign_obj_focus) {
        const SpriteWH wh = sprite_size(s.a0, s.a1);
        const int bw = dbl ? 2 * wh.w : wh.w, bh = dbl ? 2 * wh.h : wh.h;
        const ObjFocusResult r = apply_foreign_obj_focus(&x, &y, bw, bh, s.a2 & 0x3FF, !affine, s.index);
        if (r.status == kObjFocusHide) return;
        zoom = r.zoom;
    }
    const Cand base = pack(0, static_cast<i32>(((s.a2 >> 10) & 3) * 256 + s.index), 4, sprite_mode(s.a0) == 1,
                           ((in.bldcnt >> 12) & 1) != 0, true);
    auto put = [&](int col, unsigned entry) { texel(col, base | obj_color(in.palette, entry)); };
    if (affine)
        walk_affine_sprite(in.vram, in.oam, s, one_d, dbl, x, y, line, mosaic, put, cols);
    else
        walk_regular_sprite(in.vram, s, one_d, x, y, zoom, line, mosaic, put, cols);
}

// Every column of a row of `width` starts with the backdrop.
template <unsigned N>
inline void start_candidates(CandidateRow<N>& c, const LineInput& in, const u8* win, unsigned width) {
    const u16 backdrop = bg_color(in.palette, 0);
    const bool t1 = (in.bldcnt & 0x20) != 0, t2 = (in.bldcnt & 0x2000) != 0;
    for (unsigned x = 0; x < width; ++x) {
        c.top[x] = pack(backdrop, kBackdropKey, 5, t1 && (win[x] & kWinEffects), t2, true);
        c.second[x] = kEmptyCand;
    }
}


inline Effects line_effects(const LineInput& in) {
    const u16 alpha = rd16(in.io + kBldalpha);
    const unsigned evy = rd16(in.io + kBldy) & 31;
    return {static_cast<unsigned>((in.bldcnt >> 6) & 3), std::min(16u, alpha & 31u),
            std::min(16u, (alpha >> 8) & 31u), std::min(16u, evy)};
}

// The mod screen overlay on row columns `offset` + x + cell, limited to
// 0 .. width - 1; on_cell(column, pixel) sees every overlay pixel put.
template <unsigned N, class OnCell>
inline void apply_screen_overlay(CandidateRow<N>& c, const LineInput& in, const u8* win,
                                 const GbaForeignScreenOverlay* o, int offset, unsigned width, OnCell&& on_cell) {
    if (!usable_foreign_screen_overlay(o)) return;
    const int r = static_cast<int>(in.line) - o->y;
    if (r < 0 || r >= o->height) return;
    const bool t1 = (in.bldcnt & 0x04) != 0, t2 = (in.bldcnt & 0x400) != 0;
    for (int cell = 0; cell < o->width; ++cell) {
        const int x = offset + o->x + cell;
        if (x < 0 || x >= static_cast<int>(width) || !(win[x] & 0x04)) continue;
        const unsigned at = static_cast<unsigned>(r * o->stride + cell);
        const unsigned a = o->alpha[at];
        if (a < 1 || a > 16) continue;
        const u16 ov = o->colors[at], under = cand_color(c.top[x]);
        const unsigned red = mix(red5(ov), red5(under), a, 16 - a, 31);
        const unsigned g6 = mix(green6(ov), green6(under), a, 16 - a, 63);
        const unsigned blue = mix(blue5(ov), blue5(under), a, 16 - a, 31);
        const u16 blended = static_cast<u16>(red | ((g6 >> 1) << 5) | (blue << 10));
        c.second[x] = c.top[x];
        c.top[x] = pack(blended, kForeignKey, 2, t1 && (win[x] & kWinEffects), t2, true);
        on_cell(static_cast<unsigned>(x), c.top[x]);
    }
}

}  // namespace gba::compose
