// Draw frames for the GPU compositor tests: every row kind, blending mode,
// window byte, blank column, wrapping and clipped maps, filtering, negative
// affine steps, and three index images shared by runs of rows.
#pragma once

#include <memory>
#include <random>

#include "machine/ppu/gba_high_resolution_frame.h"

namespace draw_frame_test {

using Frame = gba::GbaHighResolutionFrame;
using Image = std::shared_ptr<const Frame::IndexedSurface>;

inline Image make_image(u32 size, u32 seed) {
    auto image = std::make_shared<Frame::IndexedSurface>();
    image->size = size;
    image->index.resize(size_t{size} * size);
    std::mt19937 rng(seed);
    // Runs of equal indices, a quarter of them transparent, so filtering
    // finds both opaque and transparent neighbours.
    for (size_t i = 0; i < image->index.size(); ++i)
        image->index[i] = (i % 3 == 0) ? static_cast<u8>(rng() % 4 == 0 ? 0 : 1 + rng() % 255) : image->index[i - 1];
    return image;
}

struct Images {
    Image a = make_image(128, 1);  // BG2, wrapping or not
    Image b = make_image(256, 2);  // BG3
    Image c = make_image(128, 3);
};

inline Frame::Pixel candidate(std::mt19937& rng) {
    const u32 pick = rng() % 8;
    Frame::Pixel p{static_cast<u16>(rng()), 0, 0, rng() % 2 == 0, rng() % 2 == 0, true};
    if (pick < 4) {  // a background of priority 0..3
        p.layer = static_cast<u8>(rng() % 4);
        p.key = static_cast<i32>((rng() % 4) * 256 + 128 + p.layer);
    } else if (pick < 6) {  // a sprite
        p.layer = 4;
        p.key = static_cast<i32>((rng() % 4) * 256 + rng() % 128);
    } else if (pick == 6) {
        p.layer = 5;
        p.key = Frame::kBackdropKey;
    } else {
        p = Frame::kEmpty;
    }
    return p;
}

inline gba::GbaAffineLine affine(std::mt19937& rng, u32 slot, u16 size_bits) {
    auto range = [&](i64 lo, i64 hi) { return lo + static_cast<i64>(rng() % static_cast<u32>(hi - lo + 1)); };
    gba::GbaAffineLine l;
    l.valid = true;
    l.slot = slot;
    l.line = 0;
    l.control = static_cast<u16>(size_bits << 14 | (rng() % 2) << 13 | (rng() % 4));
    l.x = range(-64 * 256, 300 * 256);
    l.y = range(-64 * 256, 300 * 256);
    l.pa = range(-600, 600);
    l.pc = range(-600, 600);
    l.dx = range(-700, 700);
    l.dy = range(-700, 700);
    l.dpa = range(-90, 90);
    l.dpc = range(-90, 90);
    return l;
}

// A complete frame: rows 0-39 BG2 on image a; 40-79 BG2 on a and BG3 on b;
// 80-99 upscaled rows; the rest BG2 on c and BG3 on b; every fifth row of a
// group has its affine layers off.
inline Frame::DrawFrame make_frame(const Images& images, u32 width, u32 height, u32 scale, u32 seed) {
    std::mt19937 rng(seed);
    Frame::DrawFrame f{width, height, scale, std::vector<Frame::DrawLine>(height)};
    for (u32 n = 0; n < height; ++n) {
        Frame::DrawLine& job = f.lines[n];
        if (n >= 80 && n < 100) {
            job.kind = 2;
            job.rgb.resize(size_t{width} * 3);
            for (u8& byte : job.rgb) byte = static_cast<u8>(rng());
            continue;
        }
        job.kind = 1;
        job.left = n % 7 == 0 ? rng() % 16 : 0;
        job.bldcnt = static_cast<u16>(rng());
        job.bldalpha = static_cast<u16>(rng() & 0x1F1F);
        job.evy = rng() % 17;
        job.filter = rng() % 2 == 0;
        for (u16& c : job.palette) c = static_cast<u16>(rng());
        if (n % 5 != 4) {
            job.lines[0] = affine(rng, 0, 0);
            job.surfaces[0] = n < 100 ? images.a : images.c;
            if (n >= 40 && n % 5 != 3) {
                job.lines[1] = affine(rng, 1, 1);
                job.surfaces[1] = images.b;
            }
        }
        job.top.resize(width);
        job.second.resize(width);
        job.window.resize(width);
        job.blank.resize(width);
        for (u32 j = 0; j < width; ++j) {
            Frame::Pixel t = candidate(rng), s = candidate(rng);
            if (s.key < t.key) std::swap(t, s);
            job.top[j] = t;
            job.second[j] = s;
            job.window[j] = static_cast<u8>(rng() % 4 == 0 ? rng() & 0x3F : 0x3F);
            job.blank[j] = rng() % 29 == 0;
        }
    }
    return f;
}

}  // namespace draw_frame_test
