// Scenes and drivers for the high-resolution frame tests: an affine BG2
// image, whole frames through the picture processor, and a direct driver
// that hands the frame candidates the way the wide compositor does.
#pragma once

#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/ppu/gba_high_resolution_frame.h"
#include "machine/ppu/gba_ppu.h"
#include "tests/machine/ppu/ppu_fixture.h"

namespace hires_test {

using Frame = gba::GbaHighResolutionFrame;
using ppu_test::bgr;
using ppu_test::Video;

inline bool all_lines(int, int) { return true; }
inline bool no_lines(int, int) { return false; }

// Mode 1 with BG2 on: a 128 x 128 map (screen base 8, character base 0)
// whose 16 tile patterns are 4 x 4 checkerboards of two palette entries
// with one transparent corner.
struct AffineScene : Video {
    explicit AffineScene(bool wrap = true) {
        hide_all_sprites();
        bg_color(0, bgr(2, 4, 8));
        for (unsigned i = 1; i < 256; ++i) bg_color(i, bgr(i % 32, (i * 7) % 32, (i * 13) % 32));
        for (unsigned t = 0; t < 16; ++t)
            for (unsigned y = 0; y < 8; ++y)
                for (unsigned x = 0; x < 8; ++x) tile8_pixel(0, t, x, y, static_cast<u8>(x == 7 && y == 7 ? 0 : 1 + t * 3 + (((x / 4) ^ (y / 4)) & 1)));
        for (unsigned i = 0; i < 256; ++i) vram[0x4000 + i] = static_cast<u8>((i * 7) % 16);
        reg(0x0C, static_cast<u16>((8 << 8) | (wrap ? 0x2000 : 0) | 1));
        rotate(30, 1.2);
        reg(0x00, 0x0401);
    }

    // BG2 rotated by `degrees` and scaled by `zoom` around the screen centre.
    void rotate(double degrees, double zoom) {
        const double a = degrees * 3.14159265358979 / 180.0;
        const i16 pa = static_cast<i16>(256 * std::cos(a) / zoom), pb = static_cast<i16>(-256 * std::sin(a) / zoom);
        const i16 pc = static_cast<i16>(256 * std::sin(a) / zoom), pd = static_cast<i16>(256 * std::cos(a) / zoom);
        reg(0x20, static_cast<u16>(pa));
        reg(0x22, static_cast<u16>(pb));
        reg(0x24, static_cast<u16>(pc));
        reg(0x26, static_cast<u16>(pd));
        const i32 x = 64 * 256 - (120 * pa + 80 * pb), y = 64 * 256 - (120 * pc + 80 * pd);
        reg32(0x28, static_cast<u32>(x) & 0x0FFFFFFF);
        reg32(0x2C, static_cast<u32>(y) & 0x0FFFFFFF);
    }
};

// One whole frame through the picture processor and its latch.
inline void run_frame(gba::GbaPpu& p, const Video& v) {
    for (u32 l = 0; l < 160; ++l)
        p.render_scanline(l, v.dispcnt(), v.io.data(), v.vram.data(), v.oam.data(), v.palette.data());
    p.mark_framebuffer_latched();
}

// The native picture of `p` replicated `scale` times in both directions.
inline std::vector<u8> replicated(const u8* native, u32 width, u32 height, u32 scale) {
    std::vector<u8> out(size_t{width} * scale * height * scale * 3);
    for (u32 y = 0; y < height * scale; ++y)
        for (u32 x = 0; x < width * scale; ++x)
            for (u32 c = 0; c < 3; ++c)
                out[(size_t{y} * width * scale + x) * 3 + c] = native[(size_t{y / scale} * width + x / scale) * 3 + c];
    return out;
}

inline std::vector<u8> copy_pixels(const Frame& f) {
    const u8* p = f.pixels();
    if (p == nullptr) return {};
    return {p, p + size_t{f.scale} * f.view_width * f.scale * f.view_height * 3};
}

// What the wide compositor hands over for one column of an active line.
struct ColumnFeed {
    u8 window = 0x3F;
    bool blank = false;
    std::vector<Frame::Pixel> pixels;  // in submission order
};

// Drives `f` through one frame as the picture processor and the wide
// compositor do: rows outside the native lines are upscaled from a grey row;
// each native line is begun and, when active, fed by `feed` and resolved,
// otherwise upscaled from a row of its line number.
inline void drive_frame(Frame& f, const Video& v, u32 left, u32 top, u32 bottom, u32 right,
                        bool (*sampler)(int, int), bool filter,
                        const std::function<ColumnFeed(u32 line, u32 column)>& feed) {
    const u32 width = 240 + left + right, height = 160 + top + bottom;
    f.configure(width, height);
    f.begin_frame();
    std::vector<u8> row(size_t{width} * 3);
    for (u32 r = 0; r < top; ++r) f.upscale_line(r, std::vector<u8>(row.size(), 0x40).data());
    for (u32 r = top + 160; r < height; ++r) f.upscale_line(r, std::vector<u8>(row.size(), 0x50).data());
    for (u32 l = 0; l < 160; ++l) {
        if (!f.begin_line(static_cast<int>(l), left, top, v.dispcnt(), v.io.data(), v.vram.data(), v.palette.data(),
                          sampler, filter)) {
            std::fill(row.begin(), row.end(), static_cast<u8>(l));
            f.upscale_line(l + top, row.data());
            continue;
        }
        for (u32 x = 0; x < width; ++x) {
            const ColumnFeed c = feed(l, x);
            f.window(x, c.window);
            for (const Frame::Pixel& p : c.pixels) f.submit(x, p.color, p.key, p.layer, p.t1, p.t2);
            if (c.blank) f.blank_columns[x] = 1;
        }
        f.resolve();
    }
    f.latch();
}

// Seeded random candidates: windows, sprites, text layers and blank columns.
inline std::function<ColumnFeed(u32, u32)> random_feed(u32 seed) {
    return [seed](u32 line, u32 column) {
        u64 state = (u64{seed} << 40) ^ (u64{line} << 20) ^ column;
        auto rng = [&state] {  // splitmix64: cheap to seed per column
            u64 z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            return static_cast<u32>(z ^ (z >> 31));
        };
        ColumnFeed c;
        c.window = static_cast<u8>(rng() % 4 ? 0x3F : rng() & 0x3F);
        c.blank = rng() % 29 == 0;
        const unsigned n = rng() % 3;
        for (unsigned i = 0; i < n; ++i) {
            const bool sprite = rng() % 2;
            const unsigned prio = rng() % 4;
            const u8 layer = sprite ? 4 : static_cast<u8>(rng() % 4);
            const i32 key = sprite ? static_cast<i32>(prio * 256 + rng() % 128) : static_cast<i32>(prio * 256 + 128 + layer);
            c.pixels.push_back({static_cast<u16>(rng() & 0xFFFF), key, layer, rng() % 2 == 0, rng() % 2 == 0, true});
        }
        return c;
    };
}

// A column feed that gives nothing.
inline ColumnFeed nothing(u32, u32) { return {}; }

// The text of what `fn` throws ("" when it throws nothing).
template <class Fn>
std::string thrown_text(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace hires_test
