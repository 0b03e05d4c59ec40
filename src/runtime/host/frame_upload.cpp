#include "src/runtime/host/frame_upload.h"

#include <algorithm>
#include <cstring>

#include "src/runtime/host/host_window_backend.h"

namespace korvane {
namespace {

// Packs frames for a window without a colour table.
const runtime::ColorLut& raw_lut() {
    static const runtime::ColorLut lut(runtime::ColorSettings{}, runtime::UploadPixelOrder::None);
    return lut;
}

// Each of the row's w pixels written kx times in a row.
void widen_row(const u32* row, u32* out, i32 w, i32 kx) {
    switch (kx) {
        case 2:
            for (i32 x = 0; x < w; ++x, out += 2) out[0] = out[1] = row[x];
            return;
        case 3:
            for (i32 x = 0; x < w; ++x, out += 3) out[0] = out[1] = out[2] = row[x];
            return;
        case 4:
            for (i32 x = 0; x < w; ++x, out += 4) out[0] = out[1] = out[2] = out[3] = row[x];
            return;
        default:
            for (i32 x = 0; x < w; ++x, out += kx) std::fill(out, out + kx, row[x]);
    }
}

}  // namespace

bool upload_frame_enlarged(HostWindow::Backend& b, SDL_Texture* texture, const u8* rgb, i32 w, i32 h, i32 kx,
                           i32 ky) {
    const size_t row = static_cast<size_t>(w) * 3;
    std::vector<u8>& held = b.enlarged_source;
    const bool known = held.size() == row * static_cast<size_t>(h) && b.enlarged_source_w == w &&
                       b.enlarged_source_h == h;
    // The rows from the first to the last that differ from the frame the
    // texture holds; all of them when it holds none.
    i32 first = 0, last = h;
    if (known) {
        auto at = [&](i32 y) { return static_cast<size_t>(y) * row; };
        auto same = [&](i32 y) { return std::memcmp(rgb + at(y), held.data() + at(y), row) == 0; };
        while (first < h && same(first)) ++first;
        if (first == h) return true;
        while (same(last - 1)) --last;
    }
    const SDL_Rect changed{0, first * ky, w * kx, (last - first) * ky};
    void* locked = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, &changed, &locked, &pitch) != 0) return false;
    const runtime::ColorLut& lut = b.color_lut ? *b.color_lut : raw_lut();
    const bool bgr = b.upload_format == SDL_PIXELFORMAT_ABGR8888;
    const size_t line_bytes = static_cast<size_t>(w) * static_cast<size_t>(kx) * 4;
    b.upload_pixels.resize(static_cast<size_t>(w));
    u8* out = static_cast<u8*>(locked);
    for (i32 y = first; y < last; ++y) {
        // One packed source row, widened into the block's first line, which
        // the block's other lines copy.
        const u8* source = rgb + static_cast<size_t>(y) * row;
        u32* line = reinterpret_cast<u32*>(out);
        if (kx == 1) {
            lut.map_packed8888(source, line, w, 1, bgr);
        } else {
            lut.map_packed8888(source, b.upload_pixels.data(), w, 1, bgr);
            widen_row(b.upload_pixels.data(), line, w, kx);
        }
        out += pitch;
        for (i32 copy = 1; copy < ky; ++copy, out += pitch) std::memcpy(out, line, line_bytes);
    }
    SDL_UnlockTexture(texture);
    if (known) {
        const size_t from = static_cast<size_t>(first) * row;
        std::memcpy(held.data() + from, rgb + from, static_cast<size_t>(last - first) * row);
    } else {
        held.assign(rgb, rgb + row * static_cast<size_t>(h));
        b.enlarged_source_w = w;
        b.enlarged_source_h = h;
    }
    return true;
}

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
