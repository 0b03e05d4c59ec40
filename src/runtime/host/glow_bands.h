// The side bars' glow painted on the processor, for a renderer that scales
// on the processor too: there a linear stretch of the 15 x 10 picture over
// the whole drawable, shaded by a blended fill, cost more than the rest of
// the frame together. Only the bands the picture leaves uncovered are painted.
#pragma once

#include <vector>

#include "src/platform/types.h"

namespace korvane {

struct GlowRect {
    i32 x = 0, y = 0, w = 0, h = 0;
};

// Up to four bands of the w x h drawable outside `covered` (top, bottom, left,
// right, none empty), in that order; all of it when `covered` is empty.
std::vector<GlowRect> glow_bands(i32 w, i32 h, const GlowRect& covered);

// Paints `band` of the drawable into `out` (its first pixel at `out`, `pitch`
// bytes a line): the tw x th picture `tiny` (ARGB8888, rows tw pixels apart)
// stretched with linear filtering over `glow` (texel centres on pixel centres,
// edges clamped, as a graphics card filters) and darkened to `keep`/255 of
// its colour, as a fill of black at (255 - keep)/255 opacity does. Pixels are
// packed 0xAARRGGBB, or 0xAABBGGRR when `bgr`, alpha opaque.
void paint_glow_band(const u32* tiny, i32 tw, i32 th, const GlowRect& glow, const GlowRect& band, u8 keep, bool bgr,
                     u8* out, i32 pitch);

}  // namespace korvane
