#include "machine/ppu/gba_wide_compositor.h"

#include <algorithm>
#include <cstring>

#include "machine/ppu/gba_high_resolution_frame.h"
#include "machine/ppu/gba_scanline_compositor.h"
#include "machine/ppu/gba_wide_view_hooks.h"

namespace gba {

template <bool Unused>
void render_scanline_wide_impl(u8* out, int line, u16 dispcnt, const u8* io, const u8* vram, const u8* oam,
                               const u8* palette, unsigned view_width, unsigned left, unsigned top,
                               GbaHighResolutionFrame* hr, bool* native_out) {
    unsigned native_left = left;
    if (g_ws_native_view_left >= 0)
        native_left = std::min(static_cast<unsigned>(g_ws_native_view_left), view_width - 240);
    if (native_out) *native_out = line >= 0 && line < 160 && view_width == 240 && native_left == 0 && top == 0;

    u8* row = out + static_cast<size_t>(static_cast<int>(top) + line) * view_width * 3;
    std::memset(row, 0, size_t{view_width} * 3);
    if (line >= 0 && line < 160) {
        if (dispcnt & 0x80) std::memset(row, 0xFF, size_t{view_width} * 3);
        render_native_row(row + native_left * 3, static_cast<unsigned>(line), dispcnt, io, vram, oam, palette);
    }
    if (hr) hr->resolve();
}

template void render_scanline_wide_impl<false>(u8*, int, u16, const u8*, const u8*, const u8*, const u8*, unsigned,
                                               unsigned, unsigned, GbaHighResolutionFrame*, bool*);

}  // namespace gba
