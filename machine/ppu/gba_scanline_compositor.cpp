#include "machine/ppu/gba_scanline_compositor.h"

#include <algorithm>
#include <cstring>

#include "machine/ppu/gba_compositor_rules.h"
#include "machine/ppu/gba_ui_layers.h"

namespace gba {

using namespace video;
using namespace compose;

namespace {

namespace fp = foreign_presentation_internal;

using Candidates = CandidateRow<kScreenWidth>;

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

// put(column, colour) for every opaque pixel of affine layer n on screen
// line `line`; no mosaic.
template <class Put>
inline void walk_affine_pixels(const LineInput& in, unsigned n, unsigned line, Put&& put) {
    const AffineLayer g(in.io, n);
    AffineStart a = affine_start(in, n, line);
    for (unsigned col = 0; col < kScreenWidth; ++col, a.x += a.pa, a.y += a.pc) {
        i64 tx = a.x >> 8, ty = a.y >> 8;
        if (!g.place(tx, ty)) continue;
        const unsigned idx = g.texel(in.vram, tx, ty);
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
    walk_with_mosaic(in, n, [&](unsigned line, auto&& p) { walk_text_spans(in, n, line, 0, kScreenWidth, p); }, put);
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

// Draws one OAM entry (already selected, not an OBJ-window sprite) where its
// attributes put it; put(column, pixel).
template <class Put>
inline void draw_sprite(const LineInput& in, const SpriteAttrs& s, bool force_double, const u8* win, Put&& put) {
    walk_sprite_pixels(in, s, force_double, sprite_x(s.a1), sprite_y(s.a0), static_cast<int>(in.line), {},
                       [&](int col, Cand p) {
                           if (win[col] & kWinObj) put(static_cast<unsigned>(col), p);
                       });
}

// The fast path of the native line, taken while no presentation record is
// published. Every key on such a line is distinct (backgrounds end in
// 128 + n, sprites in their OAM index, the backdrop and the empty key stand
// alone), so a column's top two candidates are the two lowest keys put
// there, whatever the order: each put keeps min(top, p) and
// min(second, max(top, p)), without a branch. The backgrounds go front to
// back so that columns already holding two of them can be passed over.

// A condition that goes either way from column to column: the compiler is
// asked for a select rather than a branch.
inline bool either_way(bool c) { return __builtin_expect_with_probability(c, 1, 0.5); }

struct TopTwo {
    Cand top[kScreenWidth];
    Cand second[kScreenWidth];

    void put(unsigned x, Cand p) {
        const Cand t = top[x], s = second[x];
        const Cand swap = (t ^ p) & (Cand{0} - Cand{p < t});  // a mask, not a branch
        const Cand behind = p ^ swap;
        top[x] = t ^ swap;
        second[x] = either_way(behind < s) ? behind : s;
    }
    // The same with branches, for layers whose pixels mostly land the same
    // way from column to column (bitmaps, affine maps, affine sprites).
    void put_coherent(unsigned x, Cand p) {
        if (p < top[x]) {
            second[x] = top[x];
            top[x] = p;
        } else if (p < second[x]) {
            second[x] = p;
        }
    }
    // Whether columns x .. x + 7 hold two candidates in front of key bits
    // `key` (the top half of a candidate).
    bool covered(unsigned x, u32 key) const {
        bool all = true;
        for (unsigned i = 0; i < 8; ++i) all &= cand_key_bits(second[x + i]) < key;
        return all;
    }
};

// The part of a pixel that depends on its column's window byte: the
// first-target flag where the layer is a first target (t1_window_bit is
// then kWinEffects) and the window lets effects through.
inline Cand first_target(u8 window, unsigned t1_window_bit) { return Cand{window & t1_window_bit} << 14; }
static_assert((Cand{kWinEffects} << 14) == kT1);

// Text layer n without horizontal mosaic, a tile row at a time: one map
// entry, one fetch of the row's texels and one palette bank per 8 pixels.
// Tile rows over columns that already hold two backgrounds in front of this
// one are not decoded.
template <bool Windows>
void draw_text_rows(TopTwo& c, const LineInput& in, const u8* win, unsigned n, unsigned line, const BgLayer& l,
                    bool skip_covered) {
    const TextLayer t(in.io, n);
    const unsigned y = (t.vofs + line) & t.hmask;
    const unsigned map_row = t.map_row(y);
    const unsigned py = y & 7;
    const u8* vram = in.vram;
    const unsigned t1_bit = l.t1 ? kWinEffects : 0;
    const Cand base = Windows ? l.base : l.base | (l.t1 ? kT1 : 0);
    const u8 bit = l.bit;
    const u32 own_key = cand_key_bits(l.base);

    for (unsigned col = 0; col < kScreenWidth;) {
        const unsigned x = (t.hofs + col) & t.wmask;
        const unsigned px0 = x & 7;
        const unsigned span = std::min(8 - px0, kScreenWidth - col);
        if (skip_covered && span == 8 && c.covered(col, own_key)) {
            col += span;
            continue;
        }
        const u16 e = rd16(vram + map_row + (x >= 256 ? 2048 : 0) + ((x / 8) % 32) * 2);
        const unsigned tile = e & 0x3FF;
        const unsigned row = (e & 0x800) ? 7 - py : py;
        const unsigned flip = (e & 0x400) ? 7 : 0;
        u8 idx[8];
        const u8* pal = in.palette;
        if (t.c256) {
            const unsigned at = t.char_base + tile * 64 + row * 8;
            if (at + 7 < kVramSize) {
                std::memcpy(idx, vram + at, 8);
            } else {
                for (unsigned i = 0; i < 8; ++i) idx[i] = at + i < kVramSize ? vram[at + i] : 0;
            }
        } else {
            const unsigned at = t.char_base + tile * 32 + row * 4;
            u32 bits = 0;
            if (at + 3 < kVramSize) {
                bits = rd32(vram + at);
            } else {
                for (unsigned i = 0; i < 4; ++i)
                    if (at + i < kVramSize) bits |= u32{vram[at + i]} << (8 * i);
            }
            if (bits == 0) {
                col += span;
                continue;
            }
            for (unsigned i = 0; i < 8; ++i) idx[i] = static_cast<u8>((bits >> (4 * i)) & 15);
            pal += (e >> 12) * 32;
        }
        // A transparent or windowed-out pixel puts the empty candidate,
        // which changes nothing.
        for (unsigned i = 0; i < span; ++i) {
            const unsigned cx = col + i;
            const unsigned v = idx[(px0 + i) ^ flip];
            if constexpr (Windows) {
                const Cand p = base | first_target(win[cx], t1_bit) | rd16(pal + v * 2);
                c.put(cx, either_way(v != 0 && (win[cx] & bit)) ? p : kEmptyCand);
            } else {
                const Cand p = base | rd16(pal + v * 2);
                c.put(cx, either_way(v != 0) ? p : kEmptyCand);
            }
        }
        col += span;
    }
}

// The backgrounds of the line, front to back.
void draw_backgrounds_in_order(TopTwo& c, const LineInput& in, const u8* win, bool windows, u8 win_any) {
    const unsigned mode = in.dispcnt & 7;
    static constexpr u8 kModeLayers[8][5] = {{4, 3, 2, 1, 0}, {3, 2, 1, 0}, {2, 3, 2}, {1, 2}, {1, 2}, {1, 2}, {0}, {0}};
    BgLayer shown[4];
    unsigned count = 0;
    for (unsigned i = 0; i < kModeLayers[mode][0]; ++i) {
        const unsigned n = kModeLayers[mode][1 + i];
        const BgLayer l = bg_layer(in, n);
        // Off, or kept out of every column by the windows: nothing to draw.
        if (!(in.dispcnt & (0x100u << n)) || !(win_any & l.bit)) continue;
        unsigned at = count++;
        for (; at > 0 && shown[at - 1].key > l.key; --at) shown[at] = shown[at - 1];
        shown[at] = l;
    }

    for (unsigned i = 0; i < count; ++i) {
        const BgLayer l = shown[i];
        const unsigned n = l.n;
        if (i >= 2) {
            // Two backgrounds in front of this one on every column: this
            // layer and those behind it cannot show.
            bool all = true;
            for (unsigned x = 0; x < kScreenWidth; x += 8) all &= c.covered(x, cand_key_bits(l.base));
            if (all) return;
        }
        const unsigned t1_bit = l.t1 ? kWinEffects : 0;
        auto put = [&](unsigned col, u16 color) {
            if (win[col] & l.bit) c.put_coherent(col, l.base | first_target(win[col], t1_bit) | color);
        };
        const bool text = mode == 0 || (mode == 1 && n < 2);
        if (text) {
            const Mosaic m = layer_mosaic(in, rd16(in.io + kBg0Cnt + 2 * n));
            const unsigned line = mosaic_block_start(in.line, m.v);
            if (m.h > 1)
                walk_text_layer(in, n, [&](unsigned col, unsigned, unsigned, u16 color, unsigned) { put(col, color); });
            else if (windows)
                draw_text_rows<true>(c, in, win, n, line, l, i >= 2);
            else
                draw_text_rows<false>(c, in, win, n, line, l, i >= 2);
        } else if (mode <= 2) {
            walk_affine_layer(in, n, put);
        } else {
            walk_bitmap_layer(in, mode, put);
        }
    }
}

// A regular sprite drawn one to one without mosaic, a tile row at a time:
// each 8-texel row is fetched once and its colours put on the columns it
// covers, mirrored under the horizontal flip.
void draw_plain_sprite(TopTwo& c, const LineInput& in, const u8* win, const SpriteAttrs& s, int dy) {
    const SpriteWH wh = sprite_size(s.a0, s.a1);
    const int x = sprite_x(s.a1);
    const unsigned v = static_cast<unsigned>((s.a1 & 0x2000) ? wh.h - 1 - dy : dy);
    const bool hflip = (s.a1 & 0x1000) != 0;
    const Cand base = pack(0, static_cast<i32>(((s.a2 >> 10) & 3) * 256 + s.index), 4, sprite_mode(s.a0) == 1,
                           ((in.bldcnt >> 12) & 1) != 0, true);
    const SpriteTexelRows texels(in.vram, s, (in.dispcnt & 0x40) != 0, wh.w);
    const unsigned tiles = wh.w / 8u;
    for (unsigned tx = 0; tx < tiles; ++tx) {
        const int start = x + 8 * static_cast<int>(hflip ? tiles - 1 - tx : tx);
        if (start + 8 <= 0 || start >= static_cast<int>(kScreenWidth)) continue;
        u16 row[8];
        texels.fetch(tx, v, row);
        const unsigned mirror = hflip ? 7 : 0;
        const unsigned first = start < 0 ? static_cast<unsigned>(-start) : 0;
        const unsigned end = std::min(8u, kScreenWidth - static_cast<unsigned>(std::max(start, 0)) + first);
        for (unsigned j = first; j < end; ++j) {
            const unsigned col = static_cast<unsigned>(start) + j;
            const unsigned e = row[j ^ mirror];
            const Cand p = base | obj_color(in.palette, e);
            c.put(col, either_way(e != 0 && (win[col] & kWinObj)) ? p : kEmptyCand);
        }
    }
}

// The sprites that can cover the line (no OBJ-window sprites), found in one
// pass over OAM and then drawn.
void draw_line_sprites(TopTwo& c, const LineInput& in, const u8* win) {
    const int line = static_cast<int>(in.line);
    for (int index = 127; index >= 0; --index) {
        const SpriteAttrs s = sprite_attrs(in.oam, static_cast<unsigned>(index));
        if (!sprite_rows_reach(s, line) || !sprite_drawable(s, in.dispcnt)) continue;
        const int dy = line - sprite_y(s.a0);
        if (!sprite_affine(s.a0) && !(s.a0 & 0x1000)) {
            draw_plain_sprite(c, in, win, s, dy);
            continue;
        }
        walk_sprite_pixels(in, s, false, sprite_x(s.a1), sprite_y(s.a0), line, {}, [&](int col, Cand p) {
            const unsigned x = static_cast<unsigned>(col);
            if (win[x] & kWinObj) c.put_coherent(x, p);
        });
    }
}

void compose_layered(u8* row, const LineInput& in) {
    u8 win[kScreenWidth];
    build_window_bytes(in, win);
    const bool windows = (in.dispcnt & 0xE000) != 0;
    u8 win_any = 0;
    for (unsigned x = 0; x < kScreenWidth; ++x) win_any |= win[x];

    TopTwo c;
    const u16 backdrop = bg_color(in.palette, 0);
    const Cand backdrop_base = pack(backdrop, kBackdropKey, 5, false, (in.bldcnt & 0x2000) != 0, true);
    const unsigned backdrop_t1 = (in.bldcnt & 0x20) ? kWinEffects : 0;
    for (unsigned x = 0; x < kScreenWidth; ++x) {
        c.top[x] = backdrop_base | first_target(win[x], backdrop_t1);
        c.second[x] = kEmptyCand;
    }
    draw_backgrounds_in_order(c, in, win, windows, win_any);
    if ((in.dispcnt & 0x1000) && (win_any & kWinObj)) draw_line_sprites(c, in, win);

    LineEffects(line_effects(in)).resolve(c.top, c.second, kScreenWidth, row);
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

void compose_native(u8* row, const LineInput& in) {
    u8 win[kScreenWidth];
    build_window_bytes(in, win);
    Candidates c;
    start_candidates(c, in, win, kScreenWidth);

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
        apply_screen_overlay(c, in, win, fp::g_foreign_screen_overlay, 0, kScreenWidth, [](unsigned, Cand) {});

    if (in.dispcnt & 0x1000) {
        for (int index = 127; index >= 0; --index) {
            const SpriteAttrs s = sprite_attrs(in.oam, static_cast<unsigned>(index));
            if (!sprite_drawable(s, in.dispcnt)) continue;
            draw_sprite(in, s, false, win, [&c](unsigned col, Cand p) { c.put(col, p); });
        }
    }

    LineEffects(line_effects(in)).resolve(c.top, c.second, kScreenWidth, row);
}

// The layer split: set A holds everything, set B everything but the job's
// masked layers and selected sprites; only masked-in columns are written.
void compose_split(unsigned line, const LineInput& in, const GbaUiLayerJob& job, const GbaUiLayerOutput& out,
                   const bool* columns) {
    u8 win[kScreenWidth];
    build_window_bytes(in, win);
    Candidates a, b;
    start_candidates(a, in, win, kScreenWidth);
    start_candidates(b, in, win, kScreenWidth);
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

    const LineEffects fx(line_effects(in));
    u8* full = out.full + line * kScreenWidth * 3;
    u8* without = out.without + line * kScreenWidth * 3;
    for (unsigned x = 0; x < kScreenWidth; ++x) {
        if (!columns[x]) continue;
        fx.resolve_one(a.top[x], a.second[x], full + x * 3);
        fx.resolve_one(b.top[x], b.second[x], without + x * 3);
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
    if (fp::any_published())
        compose_native(row, in);
    else
        compose_layered(row, in);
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
