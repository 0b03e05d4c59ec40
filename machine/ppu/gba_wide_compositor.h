// The compositor of the widened view: one row of a view wider or taller than
// the native 240 x 160 picture, the native picture placed at column L inside
// it, by the layer, window, mosaic and effect rules of the native line.
//
// With no hook installed the margins continue the game's own layers: text
// maps keep wrapping, affine and bitmap layers keep stepping, sprites show
// wherever their coordinates put them, and margin lines are black. The hooks
// of gba_wide_view_hooks.h move samples, supply margin map entries, sprites
// and interface pixels, or black out the margins. Given a high-resolution
// frame, every column's window byte and every candidate pixel are handed to
// it, blanked columns marked, and the frame resolves the line.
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
