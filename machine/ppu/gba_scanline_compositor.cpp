#include "machine/ppu/gba_scanline_compositor.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "machine/ppu/gba_compositor_rules.h"
#include "machine/ppu/gba_sprite_lines.h"
#include "machine/ppu/gba_ui_layers.h"

namespace gba {

using namespace video;
using namespace compose;

CompositorFastPaths compositor_internal::g_fast_paths;

namespace {

namespace fp = foreign_presentation_internal;

using Candidates = CandidateRow<kScreenWidth>;
using compositor_internal::g_fast_paths;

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
// 128 + n, sprites in their OAM index, the backdrop stands alone), so when
// the layers are drawn front to back, in the order of their keys, a
// column's top two candidates are simply the first two opaque pixels put
// there: sprites of priority 0 by OAM index, then the backgrounds of
// priority 0, then sprites of priority 1, and so on; the backdrop last
// where fewer than two pixels landed. A column holding two takes nothing
// more (one, on a line where no pixel can take an effect and only the top
// shows), and a tile row or a sprite over columns that want nothing more is
// not fetched at all.

struct FrontTwo {
    static constexpr u64 kFull8 = 0x0202020202020202u;
    // Padded for 8-column runs, to a power of two so that a plane is a shift away.
    static constexpr unsigned kRow = 256;
    static_assert(kRow >= kScreenWidth + 8);

    // Per column, one plane each: top, second, and two spill planes that
    // take the puts a column does not want (transparent, or behind two), so
    // that a put needs no branch. A slot holds the low half of a candidate
    // (colour, layer and flags): the order of the puts stands for the keys.
    u32 slot[4][kRow];
    // Candidates landed per column (0 to 2), padded for 8-column reads. Not
    // a character type, so that storing a count leaves the compiler free to
    // keep pointers and colours read from memory in registers.
    enum class Landed : u8 {};
    Landed count[kRow];

    void put(unsigned x, Cand p, bool opaque) {
        const unsigned k = static_cast<unsigned>(count[x]);
        const unsigned at = k | (unsigned{!opaque} << 1);
        slot[at][x] = static_cast<u32>(p);
        count[x] = static_cast<Landed>(k + (at < 2));
    }
    // The same for pixels already known to be opaque.
    void put(unsigned x, Cand p) {
        const unsigned k = static_cast<unsigned>(count[x]);
        slot[k][x] = static_cast<u32>(p);
        count[x] = static_cast<Landed>(k + (k < 2));
    }
    // The same on a row where nothing has landed yet.
    void put_first(unsigned x, Cand p) {
        slot[0][x] = static_cast<u32>(p);
        count[x] = Landed{1};
    }

    // The same for the eight columns x .. x + 7 of a tile row at once:
    // column x + i takes base | the colour of palette entry i of `texels`
    // (a byte each from the lowest, 0 transparent) where byte i of `shown`
    // is 0xFF, with byte i of `lit` (0 or the effects bit) as its
    // first-target flag. Every byte past the screen's last column must be
    // transparent or not shown. TopOnly on a line where only the top shows:
    // a column's second candidate is never read there, so its count stops at
    // one and the second plane is left alone.
    template <bool TopOnly>
    [[gnu::always_inline]] void put8(unsigned x, const u8* palette, u64 texels, u32 base, u64 shown, u64 lit) {
#if defined(__SSE2__)
        __m128i colors = _mm_setzero_si128();
        colors = _mm_insert_epi16(colors, rd16(palette + 2 * (texels & 0xFF)), 0);
        colors = _mm_insert_epi16(colors, rd16(palette + 2 * ((texels >> 8) & 0xFF)), 1);
        colors = _mm_insert_epi16(colors, rd16(palette + 2 * ((texels >> 16) & 0xFF)), 2);
        colors = _mm_insert_epi16(colors, rd16(palette + 2 * ((texels >> 24) & 0xFF)), 3);
        colors = _mm_insert_epi16(colors, rd16(palette + 2 * ((texels >> 32) & 0xFF)), 4);
        colors = _mm_insert_epi16(colors, rd16(palette + 2 * ((texels >> 40) & 0xFF)), 5);
        colors = _mm_insert_epi16(colors, rd16(palette + 2 * ((texels >> 48) & 0xFF)), 6);
        colors = _mm_insert_epi16(colors, rd16(palette + 2 * (texels >> 56)), 7);
        put8_colors<TopOnly>(x, _mm_cvtsi64_si128(static_cast<long long>(texels)), colors, base, shown, lit);
#else
        for (unsigned i = 0; i < 8; ++i) {
            const unsigned v = (texels >> (8 * i)) & 0xFF;
            const u32 flag = static_cast<u32>((lit >> (8 * i)) & kWinEffects) << 14;
            put(x + i, base | flag | rd16(palette + 2 * v), v != 0 && ((shown >> (8 * i)) & 1));
        }
#endif
    }
#if defined(__SSE2__)
    // put8 with the eight palette indices in the low 8 bytes of `texel` and
    // their colours in the eight 16-bit lanes of `colors`.
    template <bool TopOnly>
    [[gnu::always_inline]] void put8_colors(unsigned x, __m128i texel, __m128i colors, u32 base, u64 shown, u64 lit) {
        // Counts, masks and flags a byte per column; colours and slots a
        // 32-bit lane per column, in two halves of four.
        const __m128i zero = _mm_setzero_si128();
        const __m128i opaque = _mm_andnot_si128(_mm_cmpeq_epi8(texel, zero),
                                                _mm_cvtsi64_si128(static_cast<long long>(shown)));
        __m128i k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(count + x));
        const __m128i to_top = _mm_and_si128(opaque, _mm_cmpeq_epi8(k, zero));
        const __m128i to_second =
            TopOnly ? zero : _mm_and_si128(opaque, _mm_cmpeq_epi8(k, _mm_set1_epi8(1)));
        k = _mm_sub_epi8(k, _mm_or_si128(to_top, to_second));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(count + x), k);

        const __m128i flags = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(lit)), zero);
        const __m128i base4 = _mm_set1_epi32(static_cast<int>(base));
        const __m128i p[2] = {
            _mm_or_si128(base4, _mm_or_si128(_mm_unpacklo_epi16(colors, zero),
                                             _mm_slli_epi32(_mm_unpacklo_epi16(flags, zero), 14))),
            _mm_or_si128(base4, _mm_or_si128(_mm_unpackhi_epi16(colors, zero),
                                             _mm_slli_epi32(_mm_unpackhi_epi16(flags, zero), 14))),
        };
        const __m128i top_words = _mm_unpacklo_epi8(to_top, to_top);
        const __m128i second_words = _mm_unpacklo_epi8(to_second, to_second);
        const __m128i masks[2][2] = {
            {_mm_unpacklo_epi16(top_words, top_words), _mm_unpackhi_epi16(top_words, top_words)},
            {_mm_unpacklo_epi16(second_words, second_words), _mm_unpackhi_epi16(second_words, second_words)},
        };
        for (unsigned plane = 0; plane < (TopOnly ? 1u : 2u); ++plane)
            for (unsigned half = 0; half < 2; ++half) {
                __m128i* at = reinterpret_cast<__m128i*>(slot[plane] + x + 4 * half);
                const __m128i m = masks[plane][half];
                _mm_storeu_si128(at, _mm_or_si128(_mm_andnot_si128(m, _mm_loadu_si128(at)), _mm_and_si128(m, p[half])));
            }
    }
#endif
    // The bit of a count byte that tells a column wants nothing more, in
    // every byte: two candidates (count bit 1), or on a line where nothing
    // takes an effect only the top (bit 0 or 1).
    u64 done = kFull8;
    void want_top_only() { done = kFull8 >> 1; }
    bool top_only() const { return done != kFull8; }

    // Whether columns x .. x + 7 all want nothing more.
    bool covered(unsigned x) const {
        u64 v;
        std::memcpy(&v, count + x, 8);
        return ((v | (v >> 1)) & done) == done;
    }
    bool full() const {
        u64 all = ~u64{0};
        for (unsigned x = 0; x < kScreenWidth; x += 8) {
            u64 v;
            std::memcpy(&v, count + x, 8);
            all &= v | (v >> 1);
        }
        return (all & done) == done;
    }
};

// The output of a line where no column takes an effect, from the top
// slots of the line's 240 columns (a candidate each, its colour in the low
// 16 bits): eight columns at a time, four to a vector, the three channels
// of each colour spread a byte apart and widened to 8 bits in the lane, then
// packed two columns to 48 bits and the 24 bytes written as three words.
void resolve_plain_slots(const u32* slots, u8* dst) {
    static_assert(kScreenWidth % 8 == 0);
#if defined(__SSE2__)
    const __m128i red = _mm_set1_epi32(0x1F), green = _mm_set1_epi32(0x3E0), blue = _mm_set1_epi32(0x7C00);
    const __m128i high5 = _mm_set1_epi32(0xF8F8F8), low3 = _mm_set1_epi32(0x070707);
    const __m128i low_column = _mm_set1_epi64x(0xFFFFFF), high_column = _mm_set1_epi64x(0xFFFFFF000000);
    auto pairs = [&](const u32* at) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i v = _mm_or_si128(_mm_and_si128(c, red),
                                       _mm_or_si128(_mm_slli_epi32(_mm_and_si128(c, green), 3),
                                                    _mm_slli_epi32(_mm_and_si128(c, blue), 6)));
        const __m128i rgb =
            _mm_or_si128(_mm_and_si128(_mm_slli_epi32(v, 3), high5), _mm_and_si128(_mm_srli_epi32(v, 2), low3));
        // Columns 0 and 1 of the four in the low 48 bits, 2 and 3 in the high.
        return _mm_or_si128(_mm_and_si128(rgb, low_column), _mm_and_si128(_mm_srli_epi64(rgb, 8), high_column));
    };
    for (unsigned x = 0; x < kScreenWidth; x += 8, dst += 24) {
        const __m128i a = pairs(slots + x), b = pairs(slots + x + 4);
        const u64 p0 = static_cast<u64>(_mm_cvtsi128_si64(a));
        const u64 p1 = static_cast<u64>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(a, a)));
        const u64 p2 = static_cast<u64>(_mm_cvtsi128_si64(b));
        const u64 p3 = static_cast<u64>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(b, b)));
        const u64 w0 = p0 | (p1 << 48), w1 = (p1 >> 16) | (p2 << 32), w2 = (p2 >> 32) | (p3 << 16);
        std::memcpy(dst, &w0, 8);
        std::memcpy(dst + 8, &w1, 8);
        std::memcpy(dst + 16, &w2, 8);
    }
#else
    LineEffects::resolve_plain_columns(kScreenWidth, dst, [slots](unsigned x) { return Cand{slots[x]}; });
#endif
}

// The part of a pixel that depends on its column's window byte: the
// first-target flag where the layer is a first target (t1_window_bit is
// then kWinEffects) and the window lets effects through.
inline Cand first_target(u8 window, unsigned t1_window_bit) { return Cand{window & t1_window_bit} << 14; }
static_assert((Cand{kWinEffects} << 14) == kT1);

// 0xFF in every byte of the eight window bytes `w` that holds `bit`.
inline u64 shown_bytes(u64 w, u8 bit) {
    constexpr u64 kOnes = 0x0101010101010101u;
    return ((((w & (bit * kOnes)) + (0x80 - bit) * kOnes) >> 7) & kOnes) * 0xFF;
}

// The palette entries of a tile row in screen order from its pixel px0, a
// byte each from the lowest, the bytes past `span` zero (transparent).
inline u64 screen_texels(const TextTileRow& r, unsigned px0, unsigned span) {
    static_assert(std::endian::native == std::endian::little);
    u64 v;
    std::memcpy(&v, r.idx, 8);
    if (r.flip) v = __builtin_bswap64(v);
    v >>= 8 * px0;
    return span == 8 ? v : v & ((u64{1} << (8 * span)) - 1);
}

// Text layer n without horizontal mosaic, a tile row at a time: one map
// entry, one fetch of the row's texels and one palette bank per 8 pixels,
// put on their 8 columns at once. Tile rows over columns that already hold
// two candidates are not decoded.
template <bool Windows, bool TopOnly>
[[gnu::noinline]] void draw_text_rows(FrontTwo& c, const LineInput& in, const u8* win, unsigned n, unsigned line, const BgLayer& l) {
    const u32 base = static_cast<u32>(Windows ? l.base : l.base | (l.t1 ? kT1 : 0));
    const u8 bit = l.bit;
    const u64 t1_bits = l.t1 ? kWinEffects * 0x0101010101010101u : 0;
    walk_text_tile_rows(
        in, n, line, 0, kScreenWidth, [&c](unsigned col) { return c.covered(col); },
        [&c, win, base, bit, t1_bits](unsigned col, const TextTileRow& r, unsigned px0, unsigned span) {
            const u64 texels = screen_texels(r, px0, span);
            if constexpr (Windows) {
                u64 w;
                std::memcpy(&w, win + col, 8);
                c.put8<TopOnly>(col, r.pal, texels, base, shown_bytes(w, bit), w & t1_bits);
            } else {
                c.put8<TopOnly>(col, r.pal, texels, base, ~u64{0}, 0);
            }
        });
}

// Affine layer n without horizontal mosaic, as on screen line `line`, its
// walk in 32-bit steps: the start point (28 bits and sign, plus at most 227
// steps of PB or PD) and the 240 steps of PA or PC along the line stay far
// inside 32 bits. `Windows`: the window bytes vary (else every column shows
// every layer and effect). Eight columns at a time: their texel positions,
// map entries' offsets and places in the tile four to a vector, the eight
// palette indices fetched into a word (0 where the texel lies off a map
// without wrap) and put as a text layer's tile row is. Columns that already
// hold what they want are not fetched.
template <bool Wrap, bool Windows, bool TopOnly>
[[gnu::noinline]] void draw_affine_row(FrontTwo& c, const LineInput& in, const u8* win, const BgLayer& l,
                                       unsigned line) {
    const AffineLayer g(in.io, l.n);
    const AffineStart a = affine_start(in, l.n, line);
    i32 x = static_cast<i32>(a.x), y = static_cast<i32>(a.y);
    const i32 pa = a.pa, pc = a.pc;
    const u32 size = static_cast<u32>(g.size);
    const u32 mask = size - 1;
    const unsigned row_shift = static_cast<unsigned>(std::countr_zero(size / 8));
    const u8* const map = in.vram + g.map_base;
    const u8* const chars = in.vram + g.char_base;
    const u8* const palette = in.palette;
    const u32 base = static_cast<u32>(Windows ? l.base : l.base | (l.t1 ? kT1 : 0));
    const u8 bit = l.bit;
    const u64 t1_bits = l.t1 ? kWinEffects * 0x0101010101010101u : 0;
#if defined(__SSE2__)
    const __m128i masks = _mm_set1_epi32(static_cast<int>(mask));
    const __m128i off_map = _mm_set1_epi32(static_cast<int>(~mask));
    const __m128i sevens = _mm_set1_epi32(7);
    const __m128i zero = _mm_setzero_si128();
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(row_shift));
    const __m128i step_x = _mm_set1_epi32(4 * pa), step_y = _mm_set1_epi32(4 * pc);
    __m128i xs = _mm_setr_epi32(x, x + pa, x + 2 * pa, x + 3 * pa);
    __m128i ys = _mm_setr_epi32(y, y + pc, y + 2 * pc, y + 3 * pc);
    for (unsigned col = 0; col < kScreenWidth; col += 8) {
        __m128i offsets[2], places[2], inside[2];
#pragma GCC unroll 2
        for (unsigned half = 0; half < 2; ++half) {
            __m128i tx = _mm_srai_epi32(xs, 8), ty = _mm_srai_epi32(ys, 8);
            xs = _mm_add_epi32(xs, step_x);
            ys = _mm_add_epi32(ys, step_y);
            if constexpr (!Wrap) inside[half] = _mm_cmpeq_epi32(_mm_and_si128(_mm_or_si128(tx, ty), off_map), zero);
            tx = _mm_and_si128(tx, masks);
            ty = _mm_and_si128(ty, masks);
            offsets[half] = _mm_add_epi32(_mm_sll_epi32(_mm_srli_epi32(ty, 3), shift), _mm_srli_epi32(tx, 3));
            places[half] = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(ty, sevens), 3), _mm_and_si128(tx, sevens));
        }
        if (c.covered(col)) continue;
        // Map offsets below 2^14 and places below 64: both fit 16-bit lanes.
        alignas(16) u16 offset[8], place[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(offset), _mm_packs_epi32(offsets[0], offsets[1]));
        _mm_store_si128(reinterpret_cast<__m128i*>(place), _mm_packs_epi32(places[0], places[1]));
        // Each column's palette index and colour, a 16-bit lane each.
        __m128i indices = zero, colors = zero;
        auto fetch = [&]<int I>() {
            const unsigned idx = chars[map[offset[I]] * 64u + place[I]];
            indices = _mm_insert_epi16(indices, static_cast<int>(idx), I);
            colors = _mm_insert_epi16(colors, rd16(palette + 2 * idx), I);
        };
        fetch.template operator()<0>();
        fetch.template operator()<1>();
        fetch.template operator()<2>();
        fetch.template operator()<3>();
        fetch.template operator()<4>();
        fetch.template operator()<5>();
        fetch.template operator()<6>();
        fetch.template operator()<7>();
        if constexpr (!Wrap) indices = _mm_and_si128(indices, _mm_packs_epi32(inside[0], inside[1]));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(indices, zero)) == 0xFFFF) continue;
        const __m128i texel = _mm_packus_epi16(indices, zero);
        if constexpr (Windows) {
            u64 w;
            std::memcpy(&w, win + col, 8);
            c.put8_colors<TopOnly>(col, texel, colors, base, shown_bytes(w, bit), w & t1_bits);
        } else {
            c.put8_colors<TopOnly>(col, texel, colors, base, ~u64{0}, 0);
        }
    }
#else
    for (unsigned col = 0; col < kScreenWidth; ++col, x += pa, y += pc) {
        u32 tx = static_cast<u32>(x >> 8), ty = static_cast<u32>(y >> 8);
        if constexpr (Wrap) {
            tx &= mask;
            ty &= mask;
        } else if ((tx | ty) >= size) {
            continue;
        }
        const unsigned tile = map[((ty >> 3) << row_shift) + (tx >> 3)];
        const unsigned idx = chars[tile * 64 + (ty & 7) * 8 + (tx & 7)];
        if (idx == 0) continue;
        u32 p = base;
        if constexpr (Windows) {
            const u8 w = win[col];
            if (!(w & bit)) continue;
            p |= static_cast<u32>(first_target(w, static_cast<unsigned>(t1_bits & 0xFF)));
        }
        c.put(col, Cand{p | rd16(palette + 2 * idx)});
    }
#endif
}

// Background n of the line; `first` when nothing has landed on the row yet.
void draw_background(FrontTwo& c, const LineInput& in, const u8* win, bool windows, const BgLayer& l, bool first) {
    const unsigned mode = in.dispcnt & 7;
    const unsigned n = l.n;
    const unsigned t1_bit = l.t1 ? kWinEffects : 0;
    auto put = [&c, win, bit = l.bit, base = l.base, t1_bit](unsigned col, u16 color) {
        if (win[col] & bit) c.put(col, base | first_target(win[col], t1_bit) | color);
    };
    auto put_first = [&c, win, bit = l.bit, base = l.base, t1_bit](unsigned col, u16 color) {
        if (win[col] & bit) c.put_first(col, base | first_target(win[col], t1_bit) | color);
    };
    const bool text = mode == 0 || (mode == 1 && n < 2);
    if (text) {
        const Mosaic m = layer_mosaic(in, rd16(in.io + kBg0Cnt + 2 * n));
        const unsigned line = mosaic_block_start(in.line, m.v);
        if (m.h > 1)
            walk_text_layer(in, n, [&](unsigned col, unsigned, unsigned, u16 color, unsigned) { put(col, color); });
        else if (windows)
            c.top_only() ? draw_text_rows<true, true>(c, in, win, n, line, l)
                         : draw_text_rows<true, false>(c, in, win, n, line, l);
        else
            c.top_only() ? draw_text_rows<false, true>(c, in, win, n, line, l)
                         : draw_text_rows<false, false>(c, in, win, n, line, l);
    } else if (mode <= 2) {
        const u16 cnt = rd16(in.io + kBg0Cnt + 2 * n);
        const Mosaic m = layer_mosaic(in, cnt);
        if (m.h <= 1 && g_fast_paths.affine_rows) {
            const unsigned line = mosaic_block_start(in.line, m.v);
            using Row = void (*)(FrontTwo&, const LineInput&, const u8*, const BgLayer&, unsigned);
            static constexpr Row kRows[8] = {
                draw_affine_row<false, false, false>, draw_affine_row<false, false, true>,
                draw_affine_row<false, true, false>,  draw_affine_row<false, true, true>,
                draw_affine_row<true, false, false>,  draw_affine_row<true, false, true>,
                draw_affine_row<true, true, false>,   draw_affine_row<true, true, true>,
            };
            const unsigned wrap = (cnt & 0x2000) != 0 ? 4 : 0;
            kRows[wrap | (windows ? 2 : 0) | (c.top_only() ? 1 : 0)](c, in, win, l, line);
        } else if (first)
            walk_affine_layer(in, n, put_first);
        else
            walk_affine_layer(in, n, put);
    } else {
        if (first)
            walk_bitmap_layer(in, mode, put_first);
        else
            walk_bitmap_layer(in, mode, put);
    }
}

// A regular sprite drawn one to one without mosaic, a tile row at a time:
// each 8-texel row is fetched once and its colours put on the columns it
// covers, mirrored under the horizontal flip; all 8 at once where the row
// lies wholly on screen.
template <bool TopOnly>
void draw_plain_sprite(FrontTwo& c, const LineInput& in, const u8* win, const SpriteAttrs& s, int dy) {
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
        const bool inside = start >= 0 && start + 8 <= static_cast<int>(kScreenWidth);
        if (inside && c.covered(static_cast<unsigned>(start))) continue;
        u64 row = texels.entries(tx, v);
        if (hflip) row = __builtin_bswap64(row);  // in screen order
        if (inside) {
            const unsigned col = static_cast<unsigned>(start);
            u64 w;
            std::memcpy(&w, win + col, 8);
            c.put8<TopOnly>(col, in.palette + 512, row, static_cast<u32>(base), shown_bytes(w, kWinObj), 0);
            continue;
        }
        const unsigned first = start < 0 ? static_cast<unsigned>(-start) : 0;
        const unsigned end = std::min(8u, kScreenWidth - static_cast<unsigned>(std::max(start, 0)) + first);
        for (unsigned j = first; j < end; ++j) {
            const unsigned col = static_cast<unsigned>(start) + j;
            const unsigned e = (row >> (8 * j)) & 0xFF;
            c.put(col, base | obj_color(in.palette, e), e != 0 && (win[col] & kWinObj));
        }
    }
}

void draw_sprite_in_order(FrontTwo& c, const LineInput& in, const u8* win, unsigned index) {
    const int line = static_cast<int>(in.line);
    const SpriteAttrs s = sprite_attrs(in.oam, index);
    if (!sprite_affine(s.a0) && !(s.a0 & 0x1000)) {
        if (c.top_only())
            draw_plain_sprite<true>(c, in, win, s, line - sprite_y(s.a0));
        else
            draw_plain_sprite<false>(c, in, win, s, line - sprite_y(s.a0));
        return;
    }
    walk_sprite_pixels(in, s, false, sprite_x(s.a1), sprite_y(s.a0), line, {}, [&](int col, Cand p) {
        const unsigned x = static_cast<unsigned>(col);
        if (win[x] & kWinObj) c.put(x, p);
    });
}

// The background enables of DISPCNT that can show in each mode.
constexpr u16 kModeBackgrounds[8] = {0x0F00, 0x0700, 0x0C00, 0x0400, 0x0400, 0x0400, 0, 0};

// The 48 bytes of sixteen columns of the 3 bytes `rgb` (three 16-byte words).
void sixteen_columns(const u8* rgb, u8* run) {
    using Words = u64 __attribute__((vector_size(16)));
    const u64 c = u64{rgb[0]} | (u64{rgb[1]} << 8) | (u64{rgb[2]} << 16);
    const u64 p0 = c | (c << 24) | (c << 48);            // columns 0, 1 and the first bytes of 2
    const u64 p1 = (c >> 16) | (c << 8) | (c << 32) | (c << 56);
    const u64 p2 = (c >> 8) | (c << 16) | (c << 40);
    const Words w[3] = {{p0, p1}, {p2, p0}, {p1, p2}};
    std::memcpy(run, w, sizeof w);
}

// Writes the 48 bytes `run` of sixteen columns over a row, fifteen times.
void fill_row(u8* row, const u8* run) {
    using Words = u64 __attribute__((vector_size(16)));
    Words w[3];
    std::memcpy(w, run, sizeof w);
    static_assert(kScreenWidth % 16 == 0);
#pragma GCC unroll 15
    for (unsigned x = 0; x < kScreenWidth * 3; x += sizeof w) std::memcpy(row + x, w, sizeof w);
}

// The two outputs of a backdrop-only line into `c`, for the registers of `key`.
[[gnu::noinline]] void resolve_backdrop(const LineInput& in, u64 key, GbaBackdropColours& c) {
    const LineEffects fx(line_effects(in));
    const Cand base = pack(bg_color(in.palette, 0), kBackdropKey, 5, false, (in.bldcnt & 0x2000) != 0, true);
    u8 rgb[3];
    fx.resolve_one(base, kEmptyCand, rgb);
    sixteen_columns(rgb, c.plain);
    fx.resolve_one(base | kT1, kEmptyCand, rgb);
    sixteen_columns(rgb, c.lit);
    c.key = key;
    c.valid = true;
}

// The backdrop-only line where the windows keep its effect out of some columns.
[[gnu::noinline]] void split_backdrop_row(u8* row, const LineInput& in, const GbaBackdropColours& c) {
    u8 win[kScreenWidth];
    build_window_bytes(in, win);
    for (unsigned x = 0; x < kScreenWidth; ++x) std::memcpy(row + 3 * x, (win[x] & kWinEffects) ? c.lit : c.plain, 3);
}

void write_backdrop_row(u8* row, const LineInput& in, const GbaBackdropColours& c) {
    if (!(in.bldcnt & 0x20))
        fill_row(row, c.plain);
    else if (!(in.dispcnt & 0xE000) || std::memcmp(c.plain, c.lit, 3) == 0)
        fill_row(row, c.lit);
    else
        split_backdrop_row(row, in, c);
}

// A line where only the backdrop can show: no background enabled for the
// mode and no sprite on the line. Every column holds the backdrop alone, so
// at most two outputs exist, with and without the backdrop's brightness
// step, and the windows choose between them only when they differ.
//
// `kept` holds the outputs of the last such line; they are taken from there
// while the backdrop colour and the effect registers stay the same.
[[gnu::always_inline]] inline void compose_backdrop_line(u8* row, const LineInput& in, GbaBackdropColours* kept) {
    const u64 key = u64{bg_color(in.palette, 0)} | (u64{in.bldcnt} << 16) | (u64{rd16(in.io + kBldalpha)} << 32) |
                    (u64{rd16(in.io + kBldy)} << 48);
    if (!kept || !g_fast_paths.kept_backdrop) {
        GbaBackdropColours c;
        resolve_backdrop(in, key, c);
        write_backdrop_row(row, in, c);
        return;
    }
    if (!kept->valid || kept->key != key) resolve_backdrop(in, key, *kept);
    write_backdrop_row(row, in, *kept);
}

// The sprites of the line, from the table kept from line to line when there
// is one.
void find_sprites(const LineInput& in, GbaSpriteLines* table, GbaLineSprites& objs) {
    if (table)
        table->lookup(in.oam, in.dispcnt, in.line, objs);
    else
        objs.collect(in.oam, in.dispcnt, in.line);
}

// Draws the layers of the line front to back. `found` holds the line's
// sprites when the caller has already looked them up.
[[gnu::noinline]] void compose_layers(u8* row, const LineInput& in, GbaSpriteLines* table,
                                      const GbaLineSprites* found) {
    u8 win[FrontTwo::kRow];  // padded like the rows, for 8-column reads
    build_window_bytes(in, win);
    std::fill(win + kScreenWidth, win + FrontTwo::kRow, u8{0});
    const bool windows = (in.dispcnt & 0xE000) != 0;
    u8 win_any = 0x3F;
    if (windows) {
        win_any = 0;
        for (unsigned x = 0; x < kScreenWidth; ++x) win_any |= win[x];
    }

    FrontTwo c;
    std::memset(c.count, 0, sizeof c.count);

    // The backgrounds that can show, in key order.
    const unsigned mode = in.dispcnt & 7;
    static constexpr u8 kModeLayers[8][5] = {{4, 3, 2, 1, 0}, {3, 2, 1, 0}, {2, 3, 2}, {1, 2}, {1, 2}, {1, 2}, {0}, {0}};
    BgLayer shown[4];
    unsigned layers = 0;
    for (unsigned i = 0; i < kModeLayers[mode][0]; ++i) {
        const unsigned n = kModeLayers[mode][1 + i];
        const BgLayer l = bg_layer(in, n);
        // Off, or kept out of every column by the windows: nothing to draw.
        if (!(in.dispcnt & (0x100u << n)) || !(win_any & l.bit)) continue;
        unsigned at = layers++;
        for (; at > 0 && shown[at - 1].key > l.key; --at) shown[at] = shown[at - 1];
        shown[at] = l;
    }
    GbaLineSprites objs;
    if ((in.dispcnt & 0x1000) && (win_any & kWinObj)) {
        if (found)
            objs = *found;
        else
            find_sprites(in, table, objs);
    }

    // Only a semi-transparent sprite takes an effect without an effect mode;
    // where nothing can, only each column's top candidate shows.
    const Effects fx = line_effects(in);
    const bool plain = fx.mode == 0 && !objs.semi_transparent;
    const Cand backdrop_base = pack(bg_color(in.palette, 0), kBackdropKey, 5, false, (in.bldcnt & 0x2000) != 0, true);
    if (plain) {
        // The backdrop stands in every top slot until a pixel lands there.
        c.want_top_only();
        std::fill(c.slot[0], c.slot[0] + kScreenWidth, static_cast<u32>(backdrop_base));
    }

    // Sprites of each priority, then the backgrounds of that priority, until
    // every column holds what it wants.
    [&] {
        unsigned next = 0;
        bool first = true;
        for (unsigned priority = 0; priority < 4; ++priority) {
            const i32 end_key = static_cast<i32>(256 * (priority + 1));
            if (objs.any(priority)) {
                if (c.full()) return;
                objs.each(priority, [&](unsigned index) { draw_sprite_in_order(c, in, win, index); });
                first = false;
            }
            for (; next < layers && shown[next].key < end_key; ++next) {
                if (c.full()) return;
                draw_background(c, in, win, windows, shown[next], first);
                first = false;
            }
        }
    }();

    // The backdrop behind whatever landed, then the effects.
    if (plain) {
        resolve_plain_slots(c.slot[0], row);
        return;
    }
    const unsigned backdrop_t1 = (in.bldcnt & 0x20) ? kWinEffects : 0;
    LineEffects(fx).resolve_columns(kScreenWidth, row, [&](unsigned x, Cand& top, Cand& second) {
        const unsigned k = static_cast<unsigned>(c.count[x]);
        c.slot[k][x] = static_cast<u32>(backdrop_base | first_target(win[x], backdrop_t1));
        top = c.slot[0][x];
        second = k == 0 ? kEmptyCand : Cand{c.slot[1][x]};  // below a lone backdrop: nothing
    });
}

void compose_layered(u8* row, const LineInput& in, GbaSpriteLines* table, GbaBackdropColours* backdrop) {
    if (!g_fast_paths.uniform_lines || (in.dispcnt & kModeBackgrounds[in.dispcnt & 7])) {
        compose_layers(row, in, table, nullptr);
        return;
    }
    // No background can show: the backdrop alone, unless a sprite covers the line.
    if (!(in.dispcnt & 0x1000)) {
        compose_backdrop_line(row, in, backdrop);
        return;
    }
    GbaLineSprites objs;
    find_sprites(in, table, objs);
    if (objs.any(0) || objs.any(1) || objs.any(2) || objs.any(3))
        compose_layers(row, in, table, &objs);
    else
        compose_backdrop_line(row, in, backdrop);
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

void set_compositor_fast_paths(const CompositorFastPaths& paths) { g_fast_paths = paths; }

void bgr555_to_rgb888(u16 color, u8* rgb) { write_rgb(rgb, red5(color), (color >> 5) & 31, blue5(color)); }

void render_native_row(u8* row, unsigned line, u16 dispcnt, const u8* io, const u8* vram, const u8* oam,
                       const u8* palette, GbaSpriteLines* sprites, GbaBackdropColours* backdrop) {
    if (line >= kScreenHeight) return;
    if (dispcnt & 0x80) {
        std::fill(row, row + kScreenWidth * 3, u8{0xFF});
        return;
    }
    const LineInput in{line, dispcnt, io, vram, oam, palette, rd16(io + kBldcnt), rd16(io + kMosaic)};
    if (fp::any_published())
        compose_native(row, in);
    else
        compose_layered(row, in, sprites, backdrop);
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
