/*
 * Composes one row of a view 240 to 1280 pixels wide, with the native picture somewhere inside it
 * and margins around. The entry point fills a WideRow, which first works out a window byte for
 * every column; backgrounds, sprites and interface pixels then offer candidates tested against
 * those bytes, and the last step resolves each column to RGB. Optional hooks can move samples,
 * sprites and window edges or supply margin content. When none of them can touch the native
 * columns, the native line renderer draws those and only the margins are composed here.
 */
#include "machine/ppu/gba_wide_compositor.h"

#include <cstring>

#include "machine/ppu/gba_compositor_rules.h"
#include "machine/ppu/gba_scanline_compositor.h"
#include "machine/ppu/gba_wide_view_hooks.h"

namespace gba {

using namespace video;
using namespace compose;

namespace {

namespace fp = foreign_presentation_internal;

// Sizes the per-column arrays of WideRow, so the entry point must turn away wider views before
// building one.
constexpr unsigned kMaxViewWidth = 1280;
constexpr int kNative = static_cast<int>(kScreenWidth);

inline bool native_column(int x) { return x >= 0 && x < kNative; }
inline bool native_line(int l) { return l >= 0 && l < static_cast<int>(kScreenHeight); }

// WIN0 or WIN1 on any line: never a margin line.
struct WindowRect {
    bool on = false;
    // The raw register: first line in the high byte, end line (exclusive) in the low byte.
    u16 v = 0;
    unsigned left = 0, right = 0;
    u8 bits = 0;

    bool covers(int x, int l) const {
        if (!on || !native_line(l) || x < static_cast<int>(left) || x >= static_cast<int>(right)) return false;
        const unsigned top = v >> 8, bottom = v & 0xFF, ul = static_cast<unsigned>(l);
        if (ul < top) return false;
        return !(bottom <= 160 && top <= bottom) || ul < bottom;
    }
};

WindowRect window_rect(const LineInput& in, u16 enable, unsigned hreg, unsigned vreg, unsigned shift) {
    WindowRect w;
    w.on = (in.dispcnt & enable) != 0;
    w.v = rd16(in.io + vreg);
    window_span(rd16(in.io + hreg), w.left, w.right);
    // WININ holds both windows' bytes, WIN0 in the low half and WIN1 in the high half, hence
    // shifts of 0 and 8.
    w.bits = static_cast<u8>((rd16(in.io + kWinIn) >> shift) & 0x3F);
    return w;
}

// One row of the widened view: the line's input, its geometry, the window
// byte and candidates of every column, and the frame the candidates are
// handed to.
struct WideRow {
    LineInput in;
    int line;
    bool margin_line;
    unsigned width;
    int left;  // L: the row column of native x 0
    GbaHighResolutionFrame* hr;
    // May be null; otherwise the caller's flag that the row is the plain native line.
    bool* native_out;

    bool any_window = false;
    bool window_x_hook = false;  // the window-x hook applies
    bool authored = false;       // authored margins, window-x hook not applying
    bool black_margins = false;
    // The native columns already hold the native line's pixels: only the
    // margin columns are composed here.
    bool native_done = false;
    WindowRect win0, win1;
    // 0x3F lets all four backgrounds, sprites and colour effects through.
    u8 outside = 0x3F, obj_inside = 0x3F;
    bool has_obj_mask = false;
    // Filled only when has_obj_mask is set; must not be read otherwise.
    bool obj_mask[kScreenWidth];
    // Filled only on picture lines with some window enabled, and indexed by native x rather than
    // by row column.
    u8 native_win[kScreenWidth];
    // The byte each drawing step tests, indexed by row column; build_windows fills all `width`
    // entries.
    u8 win[kMaxViewWidth];
    CandidateRow<kMaxViewWidth> c;

    int native_x(unsigned col) const { return static_cast<int>(col) - left; }
    bool margin_column(unsigned col) const { return !native_column(native_x(col)); }

    // f(col) for every column still to be composed.
    template <class F>
    void for_columns(F&& f) const {
        const unsigned native_begin = static_cast<unsigned>(left), native_end = native_begin + kScreenWidth;
        for (unsigned col = 0; col < width; ++col) {
            // Jumps over the native picture. With no right margin the jump lands on the width
            // itself (left 40, width 280: column 40 becomes 280), so the bound has to be tested
            // again before f runs.
            if (native_done && col == native_begin) col = native_end;
            if (col >= width) break;
            f(col);
        }
    }

    // Called whenever a hook shifts a sample or sprite or adds a pixel. The flag is only ever
    // cleared here, so one move anywhere in the row is enough.
    void moved() {
        if (native_out) *native_out = false;
    }

    // The high-resolution frame receives the same candidate as the row, so drawing steps must go
    // through here rather than write to `c` directly.
    void put(unsigned col, Cand p) {
        c.put(col, p);
        if (hr) submit(col, p);
    }
    void submit(unsigned col, Cand p) {
        hr->submit(col, cand_color(p), cand_key(p), static_cast<u8>(cand_layer(p)), (p & kT1) != 0, (p & kT2) != 0);
    }

    // The window byte of native position (x 0..239, line l) for a sample
    // moved there; the OBJ window is known on the current line only.
    u8 window_at(int x, int l) const {
        if (!any_window) return 0x3F;
        // On the current line the native bytes already include the OBJ window; on other lines only
        // the rectangles can be worked out again.
        if (l == line && native_line(l)) return native_win[x];
        if (win0.covers(x, l)) return win0.bits;
        if (win1.covers(x, l)) return win1.bits;
        // With the OBJ window on, its mask on another line is not known, so the byte 0 hides the
        // sample instead of guessing.
        return (in.dispcnt & 0x8000) ? 0 : outside;
    }

    // The byte of a column tested at window position wx and OBJ-mask
    // position mx.
    u8 window_tested_at(int wx, int mx) const {
        // The order is the hardware's priority: WIN0, then WIN1, then the OBJ window, then
        // outside. A mask position in the margin counts as not covered by the OBJ window.
        if (win0.covers(wx, line)) return win0.bits;
        if (win1.covers(wx, line)) return win1.bits;
        if (has_obj_mask && native_column(mx) && obj_mask[mx]) return obj_inside;
        return outside;
    }

    void build_windows();
    void draw_backgrounds();
    void draw_text(unsigned n);
    void draw_text_column(unsigned n, const BgLayer& l, const TextLayer& t, unsigned col, int sample_line,
                          const Mosaic& m, bool xy_hook, bool x_hook);
    template <class Texel>
    void draw_affine_columns(unsigned n, const BgLayer& l, Texel&& texel_at);
    void draw_affine(unsigned n);
    void draw_bitmap(unsigned mode);
    void draw_sprites();
    void draw_margin_sprites();
    void draw_interface();
    void output(u8* row);
};

// Has to run before any drawing, since it also sets the flags the drawing steps read:
// window_x_hook, authored and black_margins.
void WideRow::build_windows() {
    const u16 d = in.dispcnt;
    any_window = (d & 0xE000) != 0;
    // At native width there are no margins to serve, so the hook is ignored;
    // native_columns_as_native_line relies on the same condition.
    window_x_hook = g_ws_window_x_provider && width != kScreenWidth;
    authored = g_ws_authored_margin_layers && !window_x_hook;
    // native_win stays unfilled on this path, which holds because window_at returns 0x3F before
    // reading it when no window is enabled.
    if (!any_window) {
        std::memset(win, 0x3F, width);
        return;
    }
    const u16 winout = rd16(in.io + kWinOut);
    outside = winout & 0x3F;
    obj_inside = (winout >> 8) & 0x3F;
    win0 = window_rect(in, 0x2000, kWin0H, kWin0V, 0);
    win1 = window_rect(in, 0x4000, kWin1H, kWin1V, 8);
    has_obj_mask = (d & 0x8000) && !margin_line;
    if (has_obj_mask) {
        std::fill(obj_mask, obj_mask + kScreenWidth, false);
        mark_obj_window_scanline(obj_mask, in.line, d, in.vram, in.oam, in.mosaic);
    }
    if (!margin_line) build_window_bytes(in, native_win);

    if (window_x_hook) {
        for (unsigned col = 0; col < width; ++col) {
            const int x = native_x(col);
            int wx = x, mx = x;
            // Any answer but 1 puts the column's own position back, because the hook may have
            // written to wx before declining. The rectangles and the OBJ mask can be moved
            // separately.
            if (g_ws_window_x_provider(x, line, &wx) != 1) wx = x;
            if (!g_ws_obj_window_x_provider || g_ws_obj_window_x_provider(x, line, &mx) != 1) mx = x;
            win[col] = window_tested_at(wx, mx);
        }
        return;
    }

    u8 margin_byte = outside;
    // The tile-map hook can fill the margins, but the windows describe only the picture. If all
    // 240 native bytes agree, the whole line is taken to be under one setting and the margins
    // share it.
    if (g_ws_tilemap_provider && !authored && !margin_line) {
        const bool uniform =
            std::all_of(native_win, native_win + kScreenWidth, [&](u8 b) { return b == native_win[0]; });
        if (uniform) {
            margin_byte = native_win[0];
        } else {
            // The bytes differ along the line, so no single one suits the margins. Byte 0 keeps
            // layers out, and black_margins makes output write black there instead of the
            // backdrop.
            margin_byte = 0;
            black_margins = true;
        }
    }
    // Fills the whole row first; the native columns are overwritten just below, so the order
    // matters.
    std::memset(win, margin_byte, width);
    if (margin_line)
        std::memset(win + left, outside, kScreenWidth);
    else
        std::memcpy(win + left, native_win, kScreenWidth);
}

// One column of text layer n drawn through the hooks that may move its
// sample or supply its map entry.
void WideRow::draw_text_column(unsigned n, const BgLayer& l, const TextLayer& t, unsigned col, int sample_line,
                               const Mosaic& m, bool xy_hook, bool x_hook) {
    // The mosaic block is found before the hooks are asked, so they see the block's first position
    // rather than the column's own.
    const int x0 = m.h > 1 ? mosaic_block_floor(native_x(col), m.h) : native_x(col);
    int sx = x0, sl = sample_line;
    bool answered = false;
    if (xy_hook) {
        int hx = sx, hl = sl;
        const int r = g_ws_bg_xy_provider(n, sx, sl, &hx, &hl);
        // A negative answer drops the pixel, 0 leaves the position alone and lets the x hook try,
        // and a positive answer takes the moved position.
        if (r < 0) return;
        if (r > 0) {
            sx = hx;
            sl = hl;
            answered = true;
        }
    }
    if (!answered && x_hook) {
        int hx = sx;
        // Unlike the xy hook, this one is given the row column, not the native x.
        const int r = g_ws_bg_x_provider(n, col, sl, &hx);
        if (r < 0) return;
        if (r > 0) sx = hx;
    }
    // Compares positions rather than answers, so a hook that returns the position it was given
    // does not count as a move.
    const bool was_moved = sx != x0 || sl != sample_line;
    if (was_moved) moved();

    u8 byte = win[col];
    bool pass = (byte & l.bit) || (authored && margin_column(col));
    // A moved sample brings along the window byte of the place it came from, for both the
    // visibility test and the effects. With the window-x hook active, the column's own byte
    // already reflects the move and is kept.
    if (was_moved && !window_x_hook) {
        if (native_column(sx) && any_window) {
            byte = window_at(sx, sl);
            pass = (byte & l.bit) || (authored && margin_column(col));
        } else if (!native_column(sx)) {
            // A sample from beside the picture has no native window byte, so it passes; `byte`
            // stays the column's own for the effects.
            pass = true;
        }
    }
    if (!pass) return;

    // Unsigned addition wraps, so positions left of the picture land on the far side of the map:
    // with hofs 0 and a mask of 255, sx = -8 gives 248.
    const unsigned mx = (t.hofs + static_cast<unsigned>(sx)) & t.wmask;
    const unsigned my = (t.vofs + static_cast<unsigned>(sl)) & t.hmask;
    u16 e;
    if (g_ws_tilemap_provider && (!native_column(sx) || !native_line(sl))) {
        u16 supplied = 0;
        // For a position outside the picture the hook decides: 1 supplies the entry, 2 asks for
        // the one in VRAM, and anything else leaves the pixel transparent.
        const int r = g_ws_tilemap_provider(n, sx, sl, &supplied);
        if (r == 1)
            e = supplied;
        else if (r == 2)
            e = t.entry(in.vram, mx, my);
        else
            return;
    } else {
        e = t.entry(in.vram, mx, my);
    }
    const unsigned idx = t.texel(in.vram, e, mx, my);
    if (idx) put(col, bg_pixel(l, bg_color(in.palette, idx), byte));
}

void WideRow::draw_text(unsigned n) {
    if (!(in.dispcnt & (0x100u << n))) return;
    const BgLayer l = bg_layer(in, n);
    const TextLayer t(in.io, n);
    const Mosaic m = layer_mosaic(in, rd16(in.io + kBg0Cnt + 2 * n));
    // Rounds towards the top even above the picture: line -3 with blocks of 4 samples line -4,
    // where plain division would give 0.
    const int sample_line = m.v > 1 ? mosaic_block_floor(line, m.v) : line;
    const bool xy_hook = g_ws_bg_xy_provider && ((g_ws_bg_xy_provider_layers >> n) & 1);
    const bool x_hook = g_ws_bg_x_provider && ((g_ws_bg_x_provider_layers >> n) & 1);
    auto column = [&](unsigned col) { draw_text_column(n, l, t, col, sample_line, m, xy_hook, x_hook); };

    // These cases need a separate decision for each column, so they take the slow path; the rest
    // can be drawn in tile spans.
    if (margin_line || xy_hook || x_hook || m.h > 1) {
        for_columns(column);
        return;
    }
    // Tile spans wherever no hook can answer: the whole row, or the native
    // window when the tile-map hook serves the margins.
    const bool margins_by_hook = g_ws_tilemap_provider != nullptr;
    const int x0 = margins_by_hook ? 0 : -left;
    const unsigned first = margins_by_hook ? static_cast<unsigned>(left) : 0;
    const unsigned count = margins_by_hook ? kScreenWidth : width;
    const bool margin_pass = authored;
    auto walk = [&](int from_x, unsigned from_col, unsigned columns) {
        walk_text_rows(
            in, n, static_cast<unsigned>(sample_line), from_x, columns, [](unsigned) { return false; },
            [&](unsigned i, u16 color, bool opaque) {
                const unsigned col = from_col + i;
                if (opaque && ((win[col] & l.bit) || (margin_pass && margin_column(col))))
                    put(col, bg_pixel(l, color, win[col]));
            });
    };
    if (!native_done) {
        walk(x0, first, count);
    } else if (!margins_by_hook) {
        const unsigned right = static_cast<unsigned>(left) + kScreenWidth;
        walk(-left, 0, static_cast<unsigned>(left));
        walk(kNative, right, width - right);
    }
    if (!margins_by_hook) return;
    // Margin columns: nothing moves their samples, the tile-map hook gives
    // every map entry; a tile row is decoded once while the entries and the
    // tile stay the same from column to column.
    const unsigned my = (t.vofs + static_cast<unsigned>(sample_line)) & t.hmask;
    TextTileRow tile_row;
    bool decoded = false, opaque_row = false;
    u16 decoded_entry = 0;
    unsigned decoded_tile = 0;
    auto margin_column_of_map = [&](unsigned col) {
        // Tested before the hook is called, so the hook is not asked about columns that the window
        // hides.
        if (!(win[col] & l.bit) && !authored) return;
        const int sx = native_x(col);
        const unsigned mx = (t.hofs + static_cast<unsigned>(sx)) & t.wmask;
        u16 e = 0;
        const int r = g_ws_tilemap_provider(n, sx, sample_line, &e);
        if (r == 2)
            e = t.entry(in.vram, mx, my);
        else if (r != 1)
            return;
        // The texel row is fixed for the whole line, so the entry and the map column are enough to
        // tell whether the decoded row can be reused. A new entry in the same tile, which the hook
        // may give, forces a fresh decode.
        if (!decoded || e != decoded_entry || mx / 8 != decoded_tile) {
            opaque_row = text_tile_row(t, in.vram, in.palette, e, my & 7, tile_row);
            decoded = true;
            decoded_entry = e;
            decoded_tile = mx / 8;
        }
        if (!opaque_row) return;
        const unsigned v = tile_row.idx[(mx & 7) ^ tile_row.flip];
        if (v) put(col, bg_pixel(l, tile_row.color(v), win[col]));
    };
    // On this path `first` equals `left`, so the two loops cover exactly the columns outside the
    // native picture.
    for (unsigned col = 0; col < first; ++col) margin_column_of_map(col);
    for (unsigned col = first + kScreenWidth; col < width; ++col) margin_column_of_map(col);
}

// Walks every column of an affine or bitmap layer with its start point moved
// left by L steps; texel_at(X, Y, colour&) -> bool gives the opaque pixel at
// a 20.8 position.
template <class Texel>
void WideRow::draw_affine_columns(unsigned n, const BgLayer& l, Texel&& texel_at) {
    const Mosaic m = layer_mosaic(in, rd16(in.io + kBg0Cnt + 2 * n));
    // The cast needs a line of 0 or more, which holds because draw_backgrounds calls affine and
    // bitmap layers on picture lines only.
    const unsigned sample_line = static_cast<unsigned>(m.v > 1 ? mosaic_block_floor(line, m.v) : line);
    const AffineStart a = affine_start(in, n, sample_line);
    for_columns([&](unsigned col) {
        if (!(win[col] & l.bit)) return;
        const int x = m.h > 1 ? mosaic_block_floor(native_x(col), m.h) : native_x(col);
        u16 color;
        // In the left margin x is negative and the walk steps back from the start point: with pa =
        // 0x100, x = -40 samples 40 texels to the left. The products are 64-bit, so wide views
        // cannot overflow them.
        if (texel_at(a.x + i64{x} * a.pa, a.y + i64{x} * a.pc, color)) put(col, bg_pixel(l, color, win[col]));
    });
}

// Bilinear mix of four BGR555 colours, per 5-bit channel.
u16 bilinear(const u16 (&c)[4], unsigned fx, unsigned fy) {
    // The four weights always add up to 65536, so the shift by 16 below brings the sum back to a
    // channel of at most 31.
    const u32 w[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
    u16 out = 0;
    for (unsigned shift : {0u, 5u, 10u}) {
        // Half of 65536, to round to nearest: mixing 10 and 21 equally (fx 128, fy 0) gives 15.5,
        // stored as 16.
        u32 sum = 0x8000;
        for (unsigned i = 0; i < 4; ++i) sum += ((c[i] >> shift) & 31u) * w[i];
        out = static_cast<u16>(out | ((sum >> 16) << shift));
    }
    return out;
}

void WideRow::draw_affine(unsigned n) {
    if (!(in.dispcnt & (0x100u << n))) return;
    const BgLayer l = bg_layer(in, n);
    const AffineLayer g(in.io, n);
    // Asked once for the line, not for each pixel; both the switch and the hook are needed.
    const bool filter =
        g_ws_affine_filter_enabled && g_ws_affine_filter_provider && g_ws_affine_filter_provider(n, line) != 0;
    draw_affine_columns(n, l, [&](i64 x, i64 y, u16& color) {
        i64 tx = x >> 8, ty = y >> 8;
        if (!g.place(tx, ty)) return false;
        const unsigned idx = g.texel(in.vram, tx, ty);
        if (!idx) return false;
        color = bg_color(in.palette, idx);
        if (!filter) return true;
        i64 rx = tx + 1, ry = ty + 1;
        // A wrapping layer takes neighbours from the opposite edge, the mask working because sizes
        // are powers of two. Without wrapping, the last column and row have no neighbour and keep
        // the plain texel.
        if (g.wrap) {
            rx &= g.size - 1;
            ry &= g.size - 1;
        } else if (rx >= g.size || ry >= g.size) {
            return true;
        }
        const unsigned right = g.texel(in.vram, rx, ty), down = g.texel(in.vram, tx, ry),
                       diag = g.texel(in.vram, rx, ry);
        // One transparent neighbour turns filtering off for this pixel; mixing it in would bleed
        // palette entry 0 into the edges of shapes.
        if (!right || !down || !diag) return true;
        const u16 quad[4] = {color, bg_color(in.palette, right), bg_color(in.palette, down),
                             bg_color(in.palette, diag)};
        // The low 8 bits of the 20.8 position are how far the sample lies between texels, 0 to
        // 255.
        color = bilinear(quad, static_cast<unsigned>(x & 0xFF), static_cast<unsigned>(y & 0xFF));
        return true;
    });
}

void WideRow::draw_bitmap(unsigned mode) {
    if (!(in.dispcnt & 0x400)) return;
    const BgLayer l = bg_layer(in, 2);
    // Mode 5 is a smaller picture of 160 by 128; columns beyond it, margins included, stay
    // transparent unless the affine registers bring them inside.
    const i64 w = mode == 5 ? 160 : 240, h = mode == 5 ? 128 : 160;
    // DISPCNT bit 4 picks the second page in modes 4 and 5. Mode 3 fills more than one page with
    // its single picture, so the bit is ignored there.
    const unsigned frame = (mode != 3 && (in.dispcnt & 0x10)) ? 0xA000 : 0;
    draw_affine_columns(2, l, [&](i64 x, i64 y, u16& color) {
        const i64 tx = x >> 8, ty = y >> 8;
        if (tx < 0 || ty < 0 || tx >= w || ty >= h) return false;
        const unsigned at = static_cast<unsigned>(ty * w + tx);
        // Mode 4 stores one palette index a byte, with 0 transparent. The other two modes store a
        // 16-bit colour for each pixel, so every pixel inside the picture is opaque.
        if (mode == 4) {
            const unsigned idx = in.vram[frame + at];
            if (!idx) return false;
            color = bg_color(in.palette, idx);
            return true;
        }
        const unsigned addr = frame + at * 2;
        if (addr + 1 >= kVramSize) return false;
        color = rd16(in.vram + addr);
        return true;
    });
}

void WideRow::draw_backgrounds() {
    const unsigned mode = in.dispcnt & 7;
    const bool native_rows = !margin_line;  // affine and bitmap layers stay inside the picture's lines
    switch (mode) {
        case 0:
            for (unsigned n = 4; n-- > 0;) draw_text(n);
            break;
        case 1:
            if (native_rows) draw_affine(2);
            draw_text(1);
            draw_text(0);
            break;
        case 2:
            if (native_rows) {
                draw_affine(3);
                draw_affine(2);
            }
            break;
        case 3:
        case 4:
        case 5:
            if (native_rows) draw_bitmap(mode);
            break;
        default:
            break;
    }
}

void WideRow::draw_sprites() {
    // The row's extent in native coordinates: with left 40 and width 320 it is -40 to 279.
    const ColumnRange row_range{-left, static_cast<int>(width) - left};
    const ColumnRange native_range{};
    // Unless a hook or the focus record can move sprites down, only those
    // whose rows reach this line are looked at.
    const bool rows_fixed = !g_ws_obj_attr_y_provider && !fp::g_foreign_obj_focus;
    for (int index = 127; index >= 0; --index) {
        const SpriteAttrs s = sprite_attrs(in.oam, static_cast<unsigned>(index));
        if (rows_fixed && !sprite_rows_reach(s, line)) continue;
        if (!sprite_drawable(s, in.dispcnt)) continue;
        int y = sprite_y(s.a0);
        bool y_hooked = false;
        if (g_ws_obj_attr_y_provider) {
            int hy = y;
            // The hook's y counts only when it returns nonzero; a value written while declining is
            // dropped along with hy.
            if (g_ws_obj_attr_y_provider(s.index, s.a0, s.a1, s.a2, &hy)) {
                if (hy != y) moved();
                y = hy;
                y_hooked = true;
            }
        }
        // Without a y from the hook, a sprite reaching past the picture's top or bottom is not
        // continued into the margin lines.
        if (margin_line && !y_hooked) continue;

        const int raw = s.a1 & 0x1FF, natural = sprite_x(s.a1);
        int x = natural;
        // The hook that sees the attributes has precedence; only if it declines is the one given
        // just the raw 9-bit x asked. x is reset after each refusal, since either may have written
        // to it.
        if (!(g_ws_obj_attr_x_provider && g_ws_obj_attr_x_provider(s.index, s.a0, s.a1, s.a2, &x))) {
            x = natural;
            if (!(g_ws_obj_x_provider && g_ws_obj_x_provider(raw, &x))) x = natural;
        }
        if (x != natural) moved();

        const bool period = g_ws_obj_x_period_provider && g_ws_obj_x_period_provider(s.index, s.a0, s.a1, s.a2) == 240;
        const bool clip = g_ws_obj_native_clip != 0;
        // Sprites placed by the y hook ignore the window bytes in authored margins, but inside the
        // picture they still obey them.
        const bool free_pass = y_hooked && authored;
        auto place = [&](int col, Cand p) {
            // Periodic copies and hooked positions can fall outside the row, so the bounds are
            // checked before the column indexes `win`.
            if (col < 0 || col >= static_cast<int>(width)) return;
            const unsigned c = static_cast<unsigned>(col);
            if (native_done && !margin_column(c)) return;
            if (clip && margin_column(c)) return;
            if ((win[c] & kWinObj) || (free_pass && (margin_column(c) || margin_line))) put(c, p);
        };
        if (!clip && !period && !free_pass) {
            // The common case: the walker keeps to the row, only the window
            // byte decides.
            auto walk = [&](ColumnRange cols) {
                walk_sprite_pixels(in, s, false, x, y, line, cols, [&](int nx, Cand p) {
                    const unsigned c = static_cast<unsigned>(left + nx);
                    if (win[c] & kWinObj) put(c, p);
                });
            };
            // The native line already holds its sprites, so the walker visits only the columns on
            // either side of it.
            if (native_done) {
                walk({-left, 0});
                walk({kNative, static_cast<int>(width) - left});
            } else {
                walk(row_range);
            }
            continue;
        }
        // A periodic sprite is walked over the native columns alone and its margin pixels come
        // from the copies below; walking the margins as well would draw them twice.
        walk_sprite_pixels(in, s, false, x, y, line, (clip || period) ? native_range : row_range, [&](int nx, Cand p) {
            if (!period) {
                place(left + nx, p);
                return;
            }
            // Reduces to the leftmost column of the same phase, then repeats every 240. With left
            // 40, the pixel at native x 210 is column 250; it reduces to 10 and is drawn at 10,
            // 250 and so on up to the width.
            const int first = left + nx - (left + nx) / kNative * kNative;
            for (int col = first; col < static_cast<int>(width); col += kNative) place(col, p);
        });
    }
}

void WideRow::draw_margin_sprites() {
    if (!g_ws_obj_margin_provider || g_ws_pillarbox) return;
    int start = 0, count = 0;
    const u8* records = g_ws_obj_margin_provider(line, &start, &count);
    // Limits the hook's numbers before they enter the column arithmetic or the record offsets.
    if (!records || count < 1 || count > static_cast<int>(kMaxViewWidth) || start < -1280 || start > 1280) return;
    // BLDCNT bit 12 makes sprites a second blend target; records carry only their own first-target
    // flag.
    const bool t2 = ((in.bldcnt >> 12) & 1) != 0;
    for (int i = 0; i < count; ++i) {
        // `start` is a native x, so with left 40 a start of -40 puts record 0 in column 0.
        const int col = left + start + i;
        if (col < 0 || col >= static_cast<int>(width)) continue;
        const unsigned c = static_cast<unsigned>(col);
        // On picture lines the native columns belong to the OAM sprites; on margin lines the
        // records may fill the whole row.
        if (!margin_line && !margin_column(c)) continue;
        WsObjMarginRecord r;
        // Copied out because the hook returns plain bytes, which need not be aligned for the
        // record type.
        std::memcpy(&r, records + size_t(i) * sizeof r, sizeof r);
        if (r.colour < 0) continue;
        if (!(win[c] & kWinObj) && !authored) continue;
        // Priority outranks order in the key: priority 2 with order 5 gives 517. Order is at most
        // 127, so it cannot spill into the next priority. Layer 4 stands for sprites.
        put(c, pack(static_cast<u16>(r.colour), static_cast<i32>((r.priority & 3u) * 256 + (r.order & 0x7Fu)), 4,
                    r.first_target != 0, t2, true));
    }
}

// Runs last and over every column, native ones included, without a window test. That is why an
// installed interface hook rules out the native-line shortcut.
void WideRow::draw_interface() {
    if (!g_ws_ui_pixel_provider) return;
    for (unsigned col = 0; col < width; ++col) {
        u16 colour = 0;
        if (!g_ws_ui_pixel_provider(native_x(col), line, &colour)) continue;
        moved();
        // Key -1 sorts ahead of the margin sprites, whose keys start at 0, and neither blend flag
        // is set, so the pixel is no blend target.
        put(col, pack(static_cast<u16>(colour & 0x7FFF), -1, 0, false, false, true));
    }
}

void WideRow::output(u8* row) {
    const LineEffects fx(line_effects(in));
    // The pillarbox blanks margins only while at least one background is enabled; black_margins
    // does so regardless.
    const bool backgrounds = (in.dispcnt & 0x0F00) != 0;
    const unsigned native_begin = static_cast<unsigned>(left), native_end = native_begin + kScreenWidth;
    auto margin = [&](unsigned col) {
        const bool blank = black_margins || (backgrounds && (g_ws_pillarbox || (col < native_begin && g_ws_pillarbox_left) ||
                                                             (col >= native_end && g_ws_pillarbox_right)));
        u8* dst = row + col * 3;
        if (blank) {
            dst[0] = dst[1] = dst[2] = 0;
            // Tells the high-resolution frame about the blank column too, since candidates already
            // submitted there would otherwise still count.
            if (hr && col < hr->blank_columns.size()) hr->blank_columns[col] = 1;
        } else {
            fx.resolve_one(c.top[col], c.second[col], dst);
        }
    };
    for (unsigned col = 0; col < native_begin; ++col) margin(col);
    // With native_done these columns already hold finished pixels while their candidates are
    // incomplete, so resolving them would overwrite the picture.
    if (!native_done) fx.resolve(c.top + native_begin, c.second + native_begin, kScreenWidth, row + native_begin * 3);
    for (unsigned col = native_end; col < width; ++col) margin(col);
}

// Whether the native columns of a line can only show what the native
// compositor draws there: nothing is handed to a high-resolution frame, no
// presentation record is published, and no hook that moves samples, sprites
// or window edges, filters affine layers or adds interface pixels is
// installed. The tile-map hook, the margin sprites, authored margins and the
// pillarbox act on margin columns only.
bool native_columns_as_native_line(bool margin_line, unsigned view_width, const GbaHighResolutionFrame* hr) {
    // A high-resolution frame needs every candidate submitted to it, which the native line
    // renderer would not do.
    if (margin_line || hr || fp::any_published()) return false;
    if (g_ws_bg_xy_provider || g_ws_bg_x_provider || g_ws_obj_attr_x_provider || g_ws_obj_x_provider ||
        g_ws_obj_attr_y_provider || g_ws_obj_x_period_provider || g_ws_ui_pixel_provider)
        return false;
    // The same width condition as in build_windows: at native width this hook has no effect.
    if (g_ws_window_x_provider && view_width != kScreenWidth) return false;
    return !(g_ws_affine_filter_enabled && g_ws_affine_filter_provider);
}

}  // namespace

// Draws view row top + line, where `line` counts from the picture's first line and may be negative
// or past 159 in the margins. `out` must hold that row at view_width * 3 bytes a row. A width
// outside 240 to 1280 returns before anything is written, native_out included.
template <bool Unused>
void render_scanline_wide_impl(u8* out, int line, u16 dispcnt, const u8* io, const u8* vram, const u8* oam,
                               const u8* palette, unsigned view_width, unsigned left, unsigned top,
                               GbaHighResolutionFrame* hr, bool* native_out) {
    if (view_width < kScreenWidth || view_width > kMaxViewWidth) return;
    // Keeps the whole picture inside the view: width 320 with left 100 gives 80. A nonnegative
    // g_ws_native_view_left replaces the caller's value under the same limit.
    unsigned native_left = std::min(left, view_width - kScreenWidth);
    if (g_ws_native_view_left >= 0)
        native_left = std::min(static_cast<unsigned>(g_ws_native_view_left), view_width - kScreenWidth);
    // Starts as true only when the view is exactly the native picture; the drawing steps can clear
    // it through moved().
    if (native_out) *native_out = native_line(line) && view_width == kScreenWidth && native_left == 0 && top == 0;

    // Added as signed numbers before widening, because line may be negative: top 20 and line -5
    // give row 15.
    u8* row = out + static_cast<size_t>(static_cast<int>(top) + line) * view_width * 3;
    const size_t row_bytes = size_t{view_width} * 3;
    const bool margin_line = !native_line(line);
    // Each exit from here on must go through this, so that the high-resolution frame is resolved
    // even for black or blank rows.
    auto finish = [hr] {
        if (hr) hr->resolve();
    };
    // Margin lines have content only with authored layers and a tile-map hook to supply their
    // entries, and with no pillarbox; otherwise the row is black.
    if (margin_line && !(g_ws_authored_margin_layers && g_ws_tilemap_provider && !g_ws_pillarbox)) {
        std::memset(row, 0, row_bytes);
        return finish();
    }
    // Forced blank shows white across the whole row, margins included.
    if (dispcnt & 0x80) {
        std::memset(row, 0xFF, row_bytes);
        return finish();
    }

    // The large arrays are left uninitialised, so each must be written before it is read.
    WideRow r;
    r.in =
        LineInput{static_cast<unsigned>(line), dispcnt, io, vram, oam, palette, rd16(io + kBldcnt), rd16(io + kMosaic)};
    r.line = line;
    r.margin_line = margin_line;
    r.width = view_width;
    r.left = static_cast<int>(native_left);
    r.hr = hr;
    r.native_out = native_out;
    r.black_margins = false;
    r.has_obj_mask = false;
    r.native_done = native_columns_as_native_line(margin_line, view_width, hr);
    // Runs before the margins are composed and writes straight into its place in the row; output
    // later leaves those 240 pixels alone.
    if (r.native_done) render_native_row(row + size_t{native_left} * 3, static_cast<unsigned>(line), dispcnt, io, vram, oam, palette);

    r.build_windows();
    // Needs the finished window bytes, so it comes after build_windows and before the first
    // candidate.
    start_candidates(r.c, r.in, r.win, view_width);
    if (hr)
        for (unsigned col = 0; col < view_width; ++col) hr->window(col, r.win[col]);
    r.draw_backgrounds();
    if (!fp::g_foreign_background && fp::g_foreign_screen_overlay)
        apply_screen_overlay(r.c, r.in, r.win, fp::g_foreign_screen_overlay, r.left, view_width,
                             [hr](unsigned col, Cand p) {
                                 // The overlay does not draw through WideRow::put, so its
                                 // candidates are handed to the high-resolution frame here.
                                 if (hr)
                                     hr->submit(col, cand_color(p), cand_key(p), static_cast<u8>(cand_layer(p)),
                                                (p & kT1) != 0, (p & kT2) != 0);
                             });
    // The OBJ enable bit governs margin sprites as well as those from OAM.
    if (dispcnt & 0x1000) {
        r.draw_sprites();
        r.draw_margin_sprites();
    }
    r.draw_interface();
    r.output(row);
    finish();
}

// The template body lives in this .cpp, so callers elsewhere can link only against the
// instantiation named here.
template void render_scanline_wide_impl<false>(u8*, int, u16, const u8*, const u8*, const u8*, const u8*, unsigned,
                                               unsigned, unsigned, GbaHighResolutionFrame*, bool*);

}  // namespace gba
