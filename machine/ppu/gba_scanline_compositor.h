// The scanline compositor: one visible line of the picture processor into 240
// RGB888 pixels, from DISPCNT, the display registers, VRAM, OAM and palette
// RAM, plus the presentation records a mod plug-in may have published.
//
// Text, affine and bitmap backgrounds, regular, affine and double-size
// sprites, mosaic of backgrounds and sprites, WIN0, WIN1, the OBJ window and
// the outside region, alpha blending and brightness. No per-line sprite
// limit. Nothing survives a call; nothing is allocated.
#pragma once

#include "src/platform/types.h"

namespace gba {

struct GbaUiLayerJob;
struct GbaUiLayerOutput;

// Two instances exist:
//   <false, false, false>  the native line: writes row `line` of `out`
//                          (240 pixels a row, 720 bytes);
//   <false, true, true>    the layer split behind render_ui_layers: writes the
//                          job's outputs on the columns of `column_mask` only.
// A line of 160 or more writes nothing.
template <bool Unused, bool SplitLayers, bool ColumnMask>
void render_scanline_impl(u8* out, unsigned line, u16 dispcnt, const u8* io, const u8* vram, const u8* oam,
                          const u8* palette, const GbaUiLayerJob* job = nullptr,
                          const GbaUiLayerOutput* output = nullptr, const bool* column_mask = nullptr);

extern template void render_scanline_impl<false, false, false>(u8*, unsigned, u16, const u8*, const u8*, const u8*,
                                                               const u8*, const GbaUiLayerJob*,
                                                               const GbaUiLayerOutput*, const bool*);
extern template void render_scanline_impl<false, true, true>(u8*, unsigned, u16, const u8*, const u8*, const u8*,
                                                             const u8*, const GbaUiLayerJob*, const GbaUiLayerOutput*,
                                                             const bool*);

class GbaSpriteLines;

// The two outputs of the last line where only the backdrop could show, with
// the registers they came from: the backdrop colour, BLDCNT, BLDALPHA and
// BLDY, all in `key`. The outputs are a function of these alone, so a memo
// is never stale, whatever else changed in between. Each output is kept as
// the 48 bytes of 16 columns, its first 3 bytes the colour.
struct GbaBackdropColours {
    u64 key = 0;
    bool valid = false;
    alignas(16) u8 plain[48] = {};  // the backdrop where effects are kept out
    alignas(16) u8 lit[48] = {};    // the backdrop with its effect, where effects show
};

// The native line written to a 720-byte row of the caller's choosing. With
// `sprites`, the line's sprites come from that table, kept from line to line
// by a caller that composes lines in order; without, from a walk of OAM.
// With `backdrop`, a backdrop-only line takes its colours from there when
// its registers are those of the last such line, and leaves its own there.
void render_native_row(u8* row, unsigned line, u16 dispcnt, const u8* io, const u8* vram, const u8* oam,
                       const u8* palette, GbaSpriteLines* sprites = nullptr, GbaBackdropColours* backdrop = nullptr);

// The compositor's shortcuts, each of which can be switched off (a test seam:
// the pictures are the same either way).
struct CompositorFastPaths {
    bool uniform_lines = true;  // a line where only the backdrop can show is resolved once and repeated
    bool latch_by_swap = true;  // the picture processor latches a frame by swapping its two buffers
    bool kept_backdrop = true;  // a backdrop-only line reuses the colours of the last one with its registers
    bool affine_steps = true;   // a line that shows no affine layer only steps the reference points
    bool affine_rows = true;    // an affine layer without horizontal mosaic is walked in 32-bit steps
};

namespace compositor_internal {
// The shortcuts in force; set through set_compositor_fast_paths.
extern CompositorFastPaths g_fast_paths;
}  // namespace compositor_internal

void set_compositor_fast_paths(const CompositorFastPaths& paths);
inline CompositorFastPaths compositor_fast_paths() { return compositor_internal::g_fast_paths; }

// RGB888 bytes of a BGR555 colour with no effect applied (bit 15 ignored).
void bgr555_to_rgb888(u16 color, u8* rgb);

}  // namespace gba
