// The compositor of the widened view: one row of a view wider or taller than
// the native 240 x 160 picture, the native picture placed inside it.
//
// This version places the native composition at its column and leaves the
// margins black (the look of a pillarboxed view); the margin continuation of
// layers and the hooks of gba_wide_view_hooks.h are not consulted yet. It
// hands no candidates to a high-resolution frame, only resolves it.
#pragma once

#include "src/platform/types.h"

namespace gba {

class GbaHighResolutionFrame;

// Writes view row (top + line) of `out` (view_width x 3 bytes a row). `line`
// runs from -top to 159 + bottom margin. `native_out`, when given, is set to
// whether the row equals the native composition of the line.
template <bool Unused>
void render_scanline_wide_impl(u8* out, int line, u16 dispcnt, const u8* io, const u8* vram, const u8* oam,
                               const u8* palette, unsigned view_width, unsigned left, unsigned top,
                               GbaHighResolutionFrame* hr, bool* native_out);

extern template void render_scanline_wide_impl<false>(u8*, int, u16, const u8*, const u8*, const u8*, const u8*,
                                                      unsigned, unsigned, unsigned, GbaHighResolutionFrame*, bool*);

}  // namespace gba
