// Per-pixel helpers of the high-resolution frame: the colour effects of one
// candidate pair into RGB888 and the sampling of an affine index image.
// Everything here is inline: it runs per sub-pixel.
#pragma once

#include <algorithm>

#include "machine/ppu/gba_high_resolution_frame.h"

namespace gba::hires {

using Pixel = GbaHighResolutionFrame::Pixel;

struct Effects {
    unsigned mode;  // BLDCNT bits 6-7
    unsigned eva, evb, evy;
};

inline Effects effects(u16 bldcnt, u16 bldalpha, u32 evy) {
    return {(bldcnt >> 6) & 3u, std::min(16u, bldalpha & 31u), std::min(16u, (bldalpha >> 8) & 31u),
            std::min<u32>(16, evy)};
}

struct Expand5 {
    u8 v[32];
    constexpr Expand5() : v() {
        for (unsigned c = 0; c < 32; ++c) v[c] = static_cast<u8>((c << 3) | (c >> 2));
    }
};
inline constexpr Expand5 kExpand5;

// The colour effects of a column's top and second candidate, written as
// three bytes R, G, B. Green is worked on 6 bits (bit 15 the lowest).
[[gnu::always_inline]] inline void write_color(u8* out, const Pixel& top, const Pixel& second, const Effects& fx) {
    const u16 c = top.color;
    unsigned r = c & 31, g = ((c >> 4) & 0x3E) | (c >> 15), b = (c >> 10) & 31;
    const bool sprite_top = top.layer == 4;
    if (top.t1 && (fx.mode == 1 || sprite_top) && second.valid && second.t2 && !(sprite_top && second.layer == 4)) {
        const u16 s = second.color;
        r = std::min(31u, (r * fx.eva + (s & 31) * fx.evb + 8) >> 4);
        g = std::min(63u, (g * fx.eva + ((((s >> 4) & 0x3E) | (s >> 15)) * fx.evb) + 8) >> 4);
        b = std::min(31u, (b * fx.eva + ((s >> 10) & 31) * fx.evb + 8) >> 4);
    } else if (top.t1 && fx.mode == 2) {
        r += ((31 - r) * fx.evy + 8) >> 4;
        g += ((63 - g) * fx.evy + 8) >> 4;
        b += ((31 - b) * fx.evy + 8) >> 4;
    } else if (top.t1 && fx.mode == 3) {
        r -= (r * fx.evy + 7) >> 4;
        g -= (g * fx.evy + 7) >> 4;
        b -= (b * fx.evy + 7) >> 4;
    }
    out[0] = kExpand5.v[r];
    out[1] = kExpand5.v[g >> 1];
    out[2] = kExpand5.v[b];
}

// One supersampled affine layer of a line: its index image, its candidate
// fields and, per sub-row, the start point of column 0 and the step.
struct AffineLayerRun {
    const u8* image = nullptr;
    u32 size = 0;
    bool wrap = false;
    u8 layer = 2;
    u8 window_bit = 4;
    i32 key = 0;
    bool t1 = false;  // BLDCNT first-target bit, still to be AND-ed with the window
    bool t2 = false;
    i64 x = 0, y = 0, pa = 0, pc = 0;
};

inline AffineLayerRun affine_layer_run(const GbaAffineLine& line, u16 bldcnt, const u8* image, u32 size) {
    AffineLayerRun r;
    r.image = image;
    r.size = size;
    r.wrap = (line.control & 0x2000) != 0;
    r.layer = static_cast<u8>(2 + line.slot);
    r.key = static_cast<i32>((line.control & 3) * 256 + 128 + r.layer);
    r.window_bit = static_cast<u8>(1u << r.layer);
    r.t1 = ((bldcnt >> r.layer) & 1) != 0;
    r.t2 = ((bldcnt >> (8 + r.layer)) & 1) != 0;
    return r;
}

// The colour of the sample at (x, y) (20.8 fixed point); false when the
// sample gives no pixel (outside a map without wrap, or index 0). With
// `filter`, a texel whose right, lower and lower-right neighbours are all
// opaque (and inside a map without wrap) is mixed bilinearly with them.
[[gnu::always_inline]] inline bool affine_texel(const AffineLayerRun& l, i64 x, i64 y, const u16* palette, const u64* palette_wide,
                         bool filter, u16& color) {
    i64 tx = x >> 8, ty = y >> 8;
    const i64 size = l.size;
    if (l.wrap) {
        tx &= size - 1;
        ty &= size - 1;
    } else if (static_cast<u64>(tx) >= static_cast<u64>(size) || static_cast<u64>(ty) >= static_cast<u64>(size)) {
        return false;
    }
    const unsigned index = l.image[ty * size + tx];
    if (index == 0) return false;
    color = palette[index];
    if (!filter) return true;
    i64 rx = tx + 1, ry = ty + 1;
    if (l.wrap) {
        rx &= size - 1;
        ry &= size - 1;
    } else if (rx >= size || ry >= size) {
        return true;
    }
    const unsigned right = l.image[ty * size + rx], lower = l.image[ry * size + tx];
    const unsigned corner = l.image[ry * size + rx];
    if (right == 0 || lower == 0 || corner == 0) return true;
    const u64 fx = static_cast<u64>(x & 255), fy = static_cast<u64>(y & 255);
    const u64 mixed = palette_wide[index] * ((256 - fx) * (256 - fy)) + palette_wide[right] * (fx * (256 - fy)) +
                      palette_wide[lower] * ((256 - fx) * fy) + palette_wide[corner] * (fx * fy) +
                      ((u64{1} << 15) | (u64{1} << 36) | (u64{1} << 57));
    color = static_cast<u16>(((mixed >> 16) & 31) | (((mixed >> 37) & 31) << 5) | (((mixed >> 58) & 31) << 10));
    return true;
}

}  // namespace gba::hires
