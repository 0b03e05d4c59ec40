#include "machine/ppu/gba_scanline_compositor.h"

#include <algorithm>

#include "machine/ppu/gba_foreign_presentation.h"
#include "machine/ppu/gba_high_resolution_frame.h"
#include "machine/ppu/gba_obj_window.h"
#include "machine/ppu/gba_ui_layers.h"
#include "machine/ppu/gba_video_memory.h"

namespace gba {

using namespace video;
using Pixel = GbaHighResolutionFrame::Pixel;

namespace {

namespace fp = foreign_presentation_internal;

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

struct Candidates {
    Cand top[kScreenWidth];
    Cand second[kScreenWidth];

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

inline void brighten(unsigned& r, unsigned& g6, unsigned& b, unsigned evy) {
    r += ((31 - r) * evy + 8) >> 4;
    g6 += ((63 - g6) * evy + 8) >> 4;
    b += ((31 - b) * evy + 8) >> 4;
}

inline void darken(unsigned& r, unsigned& g6, unsigned& b, unsigned evy) {
    r -= (r * evy + 7) >> 4;
    g6 -= (g6 * evy + 7) >> 4;
    b -= (b * evy + 7) >> 4;
}

// Colour effects of one column and the RGB888 output.
inline void resolve_column(Cand top, Cand second, const Effects& fx, u8* dst) {
    const u16 c = cand_color(top);
    unsigned r = red5(c), g = green6(c), b = blue5(c);
    const bool sprite_top = cand_layer(top) == 4;
    const bool t1 = (top & kT1) != 0;
    bool brightness = false;
    if (sprite_top || fx.mode == 1) {
        if (t1 && (second & kValid) && (second & kT2) && !(sprite_top && cand_layer(second) == 4)) {
            const u16 s = cand_color(second);
            write_rgb(dst, mix(r, red5(s), fx.eva, fx.evb, 31), mix(g, green6(s), fx.eva, fx.evb, 63) >> 1,
                      mix(b, blue5(s), fx.eva, fx.evb, 31));
            return;
        }
        brightness = t1 && fx.mode >= 2;
    } else {
        brightness = fx.mode >= 2 && t1;
    }
    if (brightness) {
        if (fx.mode == 2)
            brighten(r, g, b, fx.evy);
        else
            darken(r, g, b, fx.evy);
    }
    write_rgb(dst, r, g >> 1, b);
}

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

void build_window_bytes(const LineInput& in, u8* win) {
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

// Wraps a layer's put(column, ...) for a horizontal mosaic of `size`
// columns: the pixel of each block's first column is put on every column of
// the block, the layer's other columns are dropped. The layer walkers visit
// the columns left to right, each at most once, so a block whose first
// column is transparent stays transparent.
template <class Put>
auto horizontal_mosaic(unsigned size, Put& put) {
    return [size, &put](unsigned col, auto... pixel) {
        if (col % size != 0) return;
        const unsigned end = std::min(col + size, kScreenWidth);
        for (unsigned c = col; c < end; ++c) put(c, pixel...);
    };
}

// Calls put(column, map x, map y, colour, tile-data address) for every opaque
// pixel of text layer n on screen line `line`, walking tile spans; no window
// test, no mosaic.
template <class Put>
inline void walk_text_spans(const LineInput& in, unsigned n, unsigned line, Put&& put) {
    const u16 cnt = rd16(in.io + kBg0Cnt + 2 * n);
    const unsigned hofs = rd16(in.io + kBg0Hofs + 4 * n) & 511;
    const unsigned vofs = rd16(in.io + kBg0Hofs + 4 * n + 2) & 511;
    const bool wide = (cnt & 0x4000) != 0, tall = (cnt & 0x8000) != 0;
    const unsigned wmask = wide ? 511 : 255;
    const unsigned y = (vofs + line) & (tall ? 511 : 255);
    const unsigned char_base = ((cnt >> 2) & 3) * 0x4000;
    const unsigned map_row = ((cnt >> 8) & 31) * 0x800 + ((y / 8) % 32 + (y >= 256 ? (wide ? 64 : 32) : 0)) * 64;
    const unsigned py = y & 7;
    const bool c256 = (cnt & 0x80) != 0;
    const u8* vram = in.vram;
    const u8* pal = in.palette;

    for (unsigned col = 0; col < kScreenWidth;) {
        const unsigned x = (hofs + col) & wmask;
        unsigned span = 8 - (x & 7);
        if (col + span > kScreenWidth) span = kScreenWidth - col;
        const u16 e = rd16(vram + map_row + (x >= 256 ? 2048 : 0) + ((x / 8) % 32) * 2);
        const unsigned tile = e & 0x3FF;
        const unsigned row = (e & 0x800) ? 7 - py : py;
        const bool hflip = (e & 0x400) != 0;
        const unsigned px0 = x & 7;
        if (c256) {
            const unsigned base = char_base + tile * 64 + row * 8;
            for (unsigned i = 0; i < span; ++i) {
                const unsigned px = px0 + i;
                const unsigned addr = base + (hflip ? 7 - px : px);
                if (addr >= kVramSize) continue;
                const unsigned idx = vram[addr];
                if (idx) put(col + i, x + i, y, bg_color(pal, idx), addr);
            }
        } else {
            const unsigned base = char_base + tile * 32 + row * 4;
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

// put(column, colour) for every opaque pixel of affine layer n on screen
// line `line`; no mosaic.
template <class Put>
inline void walk_affine_pixels(const LineInput& in, unsigned n, unsigned line, Put&& put) {
    const u16 cnt = rd16(in.io + kBg0Cnt + 2 * n);
    const i64 size = i64{128} << (cnt >> 14);
    const bool wrap = (cnt & 0x2000) != 0;
    const unsigned char_base = ((cnt >> 2) & 3) * 0x4000;
    const unsigned map_base = ((cnt >> 8) & 31) * 0x800;
    const unsigned tiles_per_row = static_cast<unsigned>(size / 8);
    AffineStart a = affine_start(in, n, line);
    for (unsigned col = 0; col < kScreenWidth; ++col, a.x += a.pa, a.y += a.pc) {
        i64 tx = a.x >> 8, ty = a.y >> 8;
        if (wrap) {
            tx &= size - 1;
            ty &= size - 1;
        } else if (tx < 0 || ty < 0 || tx >= size || ty >= size) {
            continue;
        }
        const unsigned ux = static_cast<unsigned>(tx), uy = static_cast<unsigned>(ty);
        const unsigned tile = in.vram[map_base + (uy / 8) * tiles_per_row + ux / 8];
        const unsigned idx = in.vram[char_base + tile * 64 + (uy % 8) * 8 + ux % 8];
        if (idx) put(col, bg_color(in.palette, idx));
    }
}

// put(column, colour) for every opaque pixel of the BG2 bitmap (modes 3-5)
// on screen line `line`; no mosaic.
template <class Put>
inline void walk_bitmap_pixels(const LineInput& in, unsigned mode, unsigned line, Put&& put) {
    const bool page = (in.dispcnt & 0x10) != 0;
    const i64 w = mode == 5 ? 160 : 240, h = mode == 5 ? 128 : 160;
    const unsigned frame = (mode != 3 && page) ? 0xA000 : 0;
    AffineStart a = affine_start(in, 2, line);
    for (unsigned col = 0; col < kScreenWidth; ++col, a.x += a.pa, a.y += a.pc) {
        const i64 tx = a.x >> 8, ty = a.y >> 8;
        if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
        const unsigned at = static_cast<unsigned>(ty * w + tx);
        if (mode == 4) {
            const unsigned idx = in.vram[frame + at];
            if (idx) put(col, bg_color(in.palette, idx));
        } else {
            const unsigned addr = frame + at * 2;
            if (addr + 1 < kVramSize) put(col, rd16(in.vram + addr));
        }
    }
}

// Background n of the current line with its mosaic; walk(line, put) draws
// the layer as on screen line `line`. Down, the layer is drawn as on its
// block's first line: a text layer from that line's map row, an affine or
// bitmap layer from that line's start point (the reference point less the
// steps taken since). Across, the layer is sampled at each block's first
// column.
template <class Walk, class Put>
inline void walk_with_mosaic(const LineInput& in, unsigned n, Walk&& walk, Put&& put) {
    const Mosaic m = layer_mosaic(in, rd16(in.io + kBg0Cnt + 2 * n));
    const unsigned line = mosaic_block_start(in.line, m.v);
    if (m.h > 1)
        walk(line, horizontal_mosaic(m.h, put));
    else
        walk(line, put);
}

// put(column, map x, map y, colour, tile-data address) for every opaque
// pixel of text layer n.
template <class Put>
inline void walk_text_layer(const LineInput& in, unsigned n, Put&& put) {
    walk_with_mosaic(in, n, [&](unsigned line, auto&& p) { walk_text_spans(in, n, line, p); }, put);
}

// put(column, colour) for every opaque pixel of affine layer n.
template <class Put>
inline void walk_affine_layer(const LineInput& in, unsigned n, Put&& put) {
    walk_with_mosaic(in, n, [&](unsigned line, auto&& p) { walk_affine_pixels(in, n, line, p); }, put);
}

// put(column, colour) for every opaque pixel of the BG2 bitmap.
template <class Put>
inline void walk_bitmap_layer(const LineInput& in, unsigned mode, Put&& put) {
    walk_with_mosaic(in, 2, [&](unsigned line, auto&& p) { walk_bitmap_pixels(in, mode, line, p); }, put);
}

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

// The focus record's capture of background pixels, resolved once a line.
struct Capture {
    bool active = false;
    u8 layers = 0;
    unsigned map_x0 = 0, map_y0 = 0, map_x1 = 0, map_y1 = 0;
    unsigned screen_x0 = 0, screen_x1 = 0;
};

Capture line_capture(unsigned line) {
    Capture c;
    const GbaForeignObjFocusTransform* t = fp::g_foreign_obj_focus;
    if (!t || !valid_foreign_obj_focus(t) || t->capture_enabled != 1) return c;
    if (line < t->capture_screen_y || line >= unsigned{t->capture_screen_y} + t->capture_screen_height) return c;
    c.active = true;
    c.layers = t->capture_layers;
    c.map_x0 = t->capture_map_x;
    c.map_x1 = unsigned{t->capture_map_x} + t->capture_map_width;
    c.map_y0 = t->capture_map_y;
    c.map_y1 = unsigned{t->capture_map_y} + t->capture_map_height;
    c.screen_x0 = t->capture_screen_x;
    c.screen_x1 = unsigned{t->capture_screen_x} + t->capture_screen_width;
    return c;
}

// Draws the backgrounds of the current mode. `emit(layer, column, pixel)`
// receives every candidate that passes the layer's window bit; `text_hook`
// sees every opaque text pixel with its map position and tile address.
template <class Emit, class TextHook>
void draw_backgrounds(const LineInput& in, const u8* win, Emit&& emit, TextHook&& text_hook) {
    const unsigned mode = in.dispcnt & 7;
    auto text = [&](unsigned n) {
        if (!(in.dispcnt & (0x100u << n))) return;
        const BgLayer l = bg_layer(in, n);
        walk_text_layer(in, n, [&](unsigned col, unsigned mx, unsigned my, u16 color, unsigned addr) {
            if (!(win[col] & l.bit)) return;
            const Cand p = bg_pixel(l, color, win[col]);
            emit(n, col, p);
            text_hook(n, col, mx, my, p, addr);
        });
    };
    auto affine = [&](unsigned n) {
        if (!(in.dispcnt & (0x100u << n))) return;
        const BgLayer l = bg_layer(in, n);
        walk_affine_layer(in, n, [&](unsigned col, u16 color) {
            if (win[col] & l.bit) emit(n, col, bg_pixel(l, color, win[col]));
        });
    };
    switch (mode) {
        case 0:
            text(3);
            text(2);
            text(1);
            text(0);
            break;
        case 1:
            affine(2);
            text(1);
            text(0);
            break;
        case 2:
            affine(3);
            affine(2);
            break;
        case 3:
        case 4:
        case 5:
            if (in.dispcnt & 0x400) {
                const BgLayer l = bg_layer(in, 2);
                walk_bitmap_layer(in, mode, [&](unsigned col, u16 color) {
                    if (win[col] & l.bit) emit(2, col, bg_pixel(l, color, win[col]));
                });
            }
            break;
        default:
            break;
    }
}

// Draws one OAM entry (already selected, not an OBJ-window sprite) through
// the OBJ focus record when one is published; put(column, pixel).
template <class Put>
inline void draw_sprite(const LineInput& in, const SpriteAttrs& s, bool force_double, const u8* win, Put&& put) {
    const bool one_d = (in.dispcnt & 0x40) != 0;
    const bool affine = sprite_affine(s.a0);
    const bool dbl = affine && (force_double || (s.a0 & 0x200));
    int x = sprite_x(s.a1), y = sprite_y(s.a0);
    int zoom = 256;
    const Mosaic mosaic = sprite_mosaic(s.a0, in.mosaic);
    if (fp::g_foreign_obj_focus) {
        const SpriteWH wh = sprite_size(s.a0, s.a1);
        const int bw = dbl ? 2 * wh.w : wh.w, bh = dbl ? 2 * wh.h : wh.h;
        const ObjFocusResult r = apply_foreign_obj_focus(&x, &y, bw, bh, s.a2 & 0x3FF, !affine, s.index);
        if (r.status == kObjFocusHide) return;
        zoom = r.zoom;
    }
    const Cand base = pack(0, static_cast<i32>(((s.a2 >> 10) & 3) * 256 + s.index), 4, sprite_mode(s.a0) == 1,
                           ((in.bldcnt >> 12) & 1) != 0, true);
    auto texel = [&](int col, unsigned entry) {
        if (win[col] & kWinObj) put(static_cast<unsigned>(col), base | obj_color(in.palette, entry));
    };
    if (affine)
        walk_affine_sprite(in.vram, in.oam, s, one_d, dbl, x, y, in.line, mosaic, texel);
    else
        walk_regular_sprite(in.vram, s, one_d, x, y, zoom, in.line, mosaic, texel);
}

inline bool sprite_drawable(const SpriteAttrs& s, u16 dispcnt) {
    const unsigned m = sprite_mode(s.a0);
    return m < 2 && sprite_selected(s, dispcnt);
}

void start_candidates(Candidates& c, const LineInput& in, const u8* win) {
    const u16 backdrop = bg_color(in.palette, 0);
    const bool t1 = (in.bldcnt & 0x20) != 0, t2 = (in.bldcnt & 0x2000) != 0;
    for (unsigned x = 0; x < kScreenWidth; ++x) {
        c.top[x] = pack(backdrop, kBackdropKey, 5, t1 && (win[x] & kWinEffects), t2, true);
        c.second[x] = kEmptyCand;
    }
}

Effects line_effects(const LineInput& in) {
    const u16 alpha = rd16(in.io + kBldalpha);
    const unsigned evy = rd16(in.io + kBldy) & 31;
    return {static_cast<unsigned>((in.bldcnt >> 6) & 3), std::min(16u, alpha & 31u),
            std::min(16u, (alpha >> 8) & 31u), std::min(16u, evy)};
}

void apply_foreign_background(Candidates& c, const LineInput& in, const u8* win, const Cand* isolated,
                              const u16* background) {
    const bool t1 = (in.bldcnt & 0x04) != 0, t2 = (in.bldcnt & 0x400) != 0;
    const u16* row = background + in.line * kScreenWidth;
    for (unsigned x = 0; x < kScreenWidth; ++x) {
        if (isolated && (isolated[x] & kValid))
            c.top[x] = isolated[x];
        else
            c.top[x] = pack(row[x], kForeignKey, 2, t1 && (win[x] & kWinEffects), t2, true);
        c.second[x] = kEmptyCand;
    }
}

void apply_screen_overlay(Candidates& c, const LineInput& in, const u8* win, const GbaForeignScreenOverlay* o) {
    if (!usable_foreign_screen_overlay(o)) return;
    const int r = static_cast<int>(in.line) - o->y;
    if (r < 0 || r >= o->height) return;
    const bool t1 = (in.bldcnt & 0x04) != 0, t2 = (in.bldcnt & 0x400) != 0;
    for (int cell = 0; cell < o->width; ++cell) {
        const int x = o->x + cell;
        if (x < 0 || x >= static_cast<int>(kScreenWidth) || !(win[x] & 0x04)) continue;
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
    }
}

void compose_native(u8* row, const LineInput& in) {
    u8 win[kScreenWidth];
    build_window_bytes(in, win);
    Candidates c;
    start_candidates(c, in, win);

    const u16* background = fp::g_foreign_background;
    const Capture capture = background ? line_capture(in.line) : Capture{};
    Cand isolated[kScreenWidth];
    if (capture.active) std::fill(isolated, isolated + kScreenWidth, kEmptyCand);

    auto emit = [&c](unsigned, unsigned col, Cand p) { c.put(col, p); };
    if (capture.active) {
        draw_backgrounds(in, win, emit,
                         [&](unsigned n, unsigned col, unsigned mx, unsigned my, Cand p, unsigned) {
                             if (!((capture.layers >> n) & 1)) return;
                             const unsigned tx = mx / 8, ty = my / 8;
                             if (tx < capture.map_x0 || tx >= capture.map_x1 || ty < capture.map_y0 ||
                                 ty >= capture.map_y1 || col < capture.screen_x0 || col >= capture.screen_x1)
                                 return;
                             isolated[col] = p;
                         });
    } else {
        draw_backgrounds(in, win, emit, [](unsigned, unsigned, unsigned, unsigned, Cand, unsigned) {});
    }

    if (background)
        apply_foreign_background(c, in, win, capture.active ? isolated : nullptr, background);
    else if (fp::g_foreign_screen_overlay)
        apply_screen_overlay(c, in, win, fp::g_foreign_screen_overlay);

    if (in.dispcnt & 0x1000) {
        for (int index = 127; index >= 0; --index) {
            const SpriteAttrs s = sprite_attrs(in.oam, static_cast<unsigned>(index));
            if (!sprite_drawable(s, in.dispcnt)) continue;
            draw_sprite(in, s, false, win, [&c](unsigned col, Cand p) { c.put(col, p); });
        }
    }

    const Effects fx = line_effects(in);
    for (unsigned x = 0; x < kScreenWidth; ++x) resolve_column(c.top[x], c.second[x], fx, row + x * 3);
}

// The layer split: set A holds everything, set B everything but the job's
// masked layers and selected sprites; only masked-in columns are written.
void compose_split(unsigned line, const LineInput& in, const GbaUiLayerJob& job, const GbaUiLayerOutput& out,
                   const bool* columns) {
    u8 win[kScreenWidth];
    build_window_bytes(in, win);
    Candidates a, b;
    start_candidates(a, in, win);
    start_candidates(b, in, win);
    const u8 mask = job.layer_mask;

    u8* plane = out.bg0_opaque + line * kScreenWidth;
    for (unsigned x = 0; x < kScreenWidth; ++x)
        if (columns[x]) plane[x] = 0;
    walk_text_layer(in, 0, [&](unsigned col, unsigned, unsigned, u16, unsigned addr) {
        if (columns[col]) plane[col] = addr < 0x10000 ? 1 : 0;
    });

    draw_backgrounds(
        in, win,
        [&](unsigned n, unsigned col, Cand p) {
            a.put(col, p);
            if (!((mask >> n) & 1)) b.put(col, p);
        },
        [](unsigned, unsigned, unsigned, unsigned, Cand, unsigned) {});

    if (in.dispcnt & 0x1000) {
        const bool sprites_to_b = !(mask & 0x10);
        for (int index = 127; index >= 0; --index) {
            const SpriteAttrs s = sprite_attrs(in.oam, static_cast<unsigned>(index));
            if (!sprite_drawable(s, in.dispcnt)) continue;
            const bool flagged = job.obj_selected[index] && !(s.a0 & 0x200);
            draw_sprite(in, s, false, win, [&](unsigned col, Cand p) {
                a.put(col, p);
                if (!flagged && sprites_to_b) b.put(col, p);
            });
            if (flagged && sprite_affine(s.a0) && sprites_to_b)
                draw_sprite(in, s, true, win, [&](unsigned col, Cand p) { b.put(col, p); });
        }
    }

    const Effects fx = line_effects(in);
    u8* full = out.full + line * kScreenWidth * 3;
    u8* without = out.without + line * kScreenWidth * 3;
    for (unsigned x = 0; x < kScreenWidth; ++x) {
        if (!columns[x]) continue;
        resolve_column(a.top[x], a.second[x], fx, full + x * 3);
        resolve_column(b.top[x], b.second[x], fx, without + x * 3);
    }
}

}  // namespace

void bgr555_to_rgb888(u16 color, u8* rgb) { write_rgb(rgb, red5(color), (color >> 5) & 31, blue5(color)); }

void render_native_row(u8* row, unsigned line, u16 dispcnt, const u8* io, const u8* vram, const u8* oam,
                       const u8* palette) {
    if (line >= kScreenHeight) return;
    if (dispcnt & 0x80) {
        std::fill(row, row + kScreenWidth * 3, u8{0xFF});
        return;
    }
    const LineInput in{line, dispcnt, io, vram, oam, palette, rd16(io + kBldcnt), rd16(io + kMosaic)};
    compose_native(row, in);
}

template <bool Unused, bool SplitLayers, bool ColumnMask>
void render_scanline_impl(u8* out, unsigned line, u16 dispcnt, const u8* io, const u8* vram, const u8* oam,
                          const u8* palette, const GbaUiLayerJob* job, const GbaUiLayerOutput* output,
                          const bool* column_mask) {
    if (line >= kScreenHeight) return;
    if constexpr (SplitLayers) {
        if (!job || !output || (ColumnMask && !column_mask) || (dispcnt & 0x80)) return;
        const LineInput in{line, dispcnt, io, vram, oam, palette, rd16(io + kBldcnt), rd16(io + kMosaic)};
        compose_split(line, in, *job, *output, column_mask);
    } else {
        render_native_row(out + line * kScreenWidth * 3, line, dispcnt, io, vram, oam, palette);
    }
}

template void render_scanline_impl<false, false, false>(u8*, unsigned, u16, const u8*, const u8*, const u8*,
                                                        const u8*, const GbaUiLayerJob*, const GbaUiLayerOutput*,
                                                        const bool*);
template void render_scanline_impl<false, true, true>(u8*, unsigned, u16, const u8*, const u8*, const u8*, const u8*,
                                                      const GbaUiLayerJob*, const GbaUiLayerOutput*, const bool*);

}  // namespace gba
