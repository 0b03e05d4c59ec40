#include "machine/ppu/gba_high_resolution_frame.h"

#include <stdexcept>

namespace gba {

GbaHighResolutionFrame::GbaHighResolutionFrame(u32 s) : scale(s) {
    if (s < 2 || s > 128) throw std::invalid_argument("high-resolution frame scale must be from 2 through 128");
}

void GbaHighResolutionFrame::configure(u32 width, u32 height) {
    if (width == view_width && height == view_height) return;
    if (width < 240 || width > 1280 || height < 160 || height > 864)
        throw std::invalid_argument("invalid high-resolution presentation dimensions");
    view_width = width;
    view_height = height;
    native_scratch.assign(size_t{width} * height * 3, 0);
}

void GbaHighResolutionFrame::begin_frame() {}

bool GbaHighResolutionFrame::begin_line(int, u32, u32, u16, const u8*, const u8*, const u8*, bool (*)(int, int),
                                        bool) {
    return false;
}

void GbaHighResolutionFrame::window(u32, u8) {}
void GbaHighResolutionFrame::submit(u32, u16, int, u8, bool, bool) {}
void GbaHighResolutionFrame::resolve() {}
void GbaHighResolutionFrame::upscale_line(u32, const u8*) {}
void GbaHighResolutionFrame::wrote_line(u32) {}
void GbaHighResolutionFrame::latch() {}
const u8* GbaHighResolutionFrame::pixels() const { return nullptr; }
void GbaHighResolutionFrame::invalidate() {}
void GbaHighResolutionFrame::set_deferred_rendering(bool deferred) { deferred_ = deferred; }
bool GbaHighResolutionFrame::try_render_native_line(u8*, u16) { return false; }
const char* GbaHighResolutionFrame::sampler_implementation() { return "HLE (cached indexed affine surface)"; }

}  // namespace gba
