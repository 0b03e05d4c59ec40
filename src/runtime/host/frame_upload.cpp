#include "src/runtime/host/frame_upload.h"

#include "src/runtime/host/host_window_backend.h"

namespace korvane {
namespace {

// Packs frames for a window without a colour table.
const runtime::ColorLut& raw_lut() {
    static const runtime::ColorLut lut(runtime::ColorSettings{}, runtime::UploadPixelOrder::None);
    return lut;
}

}  // namespace

void upload_frame(HostWindow::Backend& b, const u8* rgb, i32 w, i32 h) {
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (b.upload_format == SDL_PIXELFORMAT_RGB24) {
        const u8* bytes = rgb;
        if (b.color_lut && !b.color_lut->identity) {
            b.lut_output.resize(pixels * 3);
            b.color_lut->map_rgb888(rgb, b.lut_output.data(), w, h);
            bytes = b.lut_output.data();
        }
        SDL_UpdateTexture(b.frame_texture, nullptr, bytes, w * 3);
        return;
    }
    b.upload_pixels.resize(pixels);
    const runtime::ColorLut& lut = b.color_lut ? *b.color_lut : raw_lut();
    lut.map_packed8888(rgb, b.upload_pixels.data(), w, h, b.upload_format == SDL_PIXELFORMAT_ABGR8888);
    SDL_UpdateTexture(b.frame_texture, nullptr, b.upload_pixels.data(), w * 4);
}

}  // namespace korvane
