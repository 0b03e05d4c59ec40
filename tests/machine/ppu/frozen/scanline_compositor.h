// The scanline compositor as it stood before it was tuned, kept for the
// identity tests: the live compositor must give the same bytes.
#pragma once
#include "machine/ppu/gba_scanline_compositor.h"

#include <algorithm>

#include "tests/machine/ppu/frozen/compositor_rules.h"
#include "machine/ppu/gba_ui_layers.h"

namespace gba::frozen {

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

inline Capture line_capture(unsigned line) {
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

inline void apply_foreign_background(Candidates& c, const LineInput& in, const u8* win, const Cand* isolated,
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

inline void compose_native(u8* row, const LineInput& in) {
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

    const Effects fx = line_effects(in);
    for (unsigned x = 0; x < kScreenWidth; ++x) resolve_column(c.top[x], c.second[x], fx, row + x * 3);
}

// The layer split: set A holds everything, set B everything but the job's
// masked layers and selected sprites; only masked-in columns are written.
inline void compose_split(unsigned line, const LineInput& in, const GbaUiLayerJob& job, const GbaUiLayerOutput& out,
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

inline void bgr555_to_rgb888(u16 color, u8* rgb) { write_rgb(rgb, red5(color), (color >> 5) & 31, blue5(color)); }

inline void render_native_row(u8* row, unsigned line, u16 dispcnt, const u8* io, const u8* vram, const u8* oam,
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
                          const u8* palette, const GbaUiLayerJob* job = nullptr,
                          const GbaUiLayerOutput* output = nullptr, const bool* column_mask = nullptr) {
    if (line >= kScreenHeight) return;
    if constexpr (SplitLayers) {
        if (!job || !output || (ColumnMask && !column_mask) || (dispcnt & 0x80)) return;
        const LineInput in{line, dispcnt, io, vram, oam, palette, rd16(io + kBldcnt), rd16(io + kMosaic)};
        compose_split(line, in, *job, *output, column_mask);
    } else {
        render_native_row(out + line * kScreenWidth * 3, line, dispcnt, io, vram, oam, palette);
    }
}


}  // namespace gba::frozen
