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
    const runtime::ColorLut& lut = b.color_lut ? *b.color_lut : raw_lut();
    const bool bgr = b.upload_format == SDL_PIXELFORMAT_ABGR8888;
    // Packed straight into the streaming texture's memory, row by row, saving
    // a staging buffer and its copy each frame.
    void* locked = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(b.frame_texture, nullptr, &locked, &pitch) == 0) {
        if (pitch == w * 4) {
            lut.map_packed8888(rgb, static_cast<u32*>(locked), w, h, bgr);
        } else {
            for (i32 y = 0; y < h; ++y) {
                lut.map_packed8888(rgb + static_cast<size_t>(y) * static_cast<size_t>(w) * 3,
                                   reinterpret_cast<u32*>(static_cast<u8*>(locked) + static_cast<size_t>(y) * pitch),
                                   w, 1, bgr);
            }
        }
        SDL_UnlockTexture(b.frame_texture);
        return;
    }
    b.upload_pixels.resize(pixels);
    lut.map_packed8888(rgb, b.upload_pixels.data(), w, h, bgr);
    SDL_UpdateTexture(b.frame_texture, nullptr, b.upload_pixels.data(), w * 4);
}

}  // namespace korvane
