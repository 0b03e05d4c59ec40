/*
 * Measures how many frames per second the picture processor renders at internal scales 2 and 4.
 * Both benchmarks share one routine, which builds the scene before the clock starts, so only line
 * rendering and latching are timed.
 */
#include <cmath>
#include <vector>

#include "bench/bench.h"
#include "bench/video_scene.h"
#include "machine/ppu/gba_ppu.h"
#include "src/platform/types.h"

namespace {

// Mode 1: a rotated, scaled 256 x 256 BG2 with wrap-around, every line
// supersampled.
struct RotatedScene : kvbench::VideoScene {
    u16 dispcnt = 0x0401;

    RotatedScene() : VideoScene(777) {
        // About one byte in seven is forced to 0, the transparent colour index.
        for (size_t i = 0; i < 0x4000; ++i) vram[i] = static_cast<u8>(rnd() % 7 ? rnd() : 0);
        for (size_t i = 0; i < 32 * 32; ++i) vram[0x8000 + i] = static_cast<u8>(rnd());
        for (unsigned i = 0; i < 256; ++i) put16(palette, i * 2, static_cast<u16>(rnd() & 0x7FFF));
        for (unsigned i = 0; i < 128; ++i) put16(oam, i * 8, 0x0200);  // sprites hidden
        // Screen base 16 puts the map at 16 * 0x800 = 0x8000, where the loop above wrote it.
        put16(io, 0x0C, static_cast<u16>((16 << 8) | 0x2000 | 0x4000 | 1));
        const double a = 0.5;
        // The matrix is 8.8 fixed point: 200 / 256 steps about 0.78 texels per pixel, which
        // magnifies the layer; 200 * cos(0.5) is stored as 175.
        put16(io, 0x20, static_cast<u16>(static_cast<i16>(200 * std::cos(a))));
        put16(io, 0x22, static_cast<u16>(static_cast<i16>(-200 * std::sin(a))));
        put16(io, 0x24, static_cast<u16>(static_cast<i16>(200 * std::sin(a))));
        put16(io, 0x26, static_cast<u16>(static_cast<i16>(200 * std::cos(a))));
    }
};

bool every_line(int, int) { return true; }

// Whole frames through the picture processor with the high-resolution frame
// attached: render every line and latch, no CPU work.
kvbench::Result hires_frames(u32 scale, double target) {
    RotatedScene s;
    gba::GbaPpu ppu;
    ppu.set_internal_resolution(scale, every_line);
    constexpr int kFrames = 60;
    const double sec = kvbench::best_seconds(3, [&] {
        for (int f = 0; f < kFrames; ++f) {
            for (u32 line = 0; line < 160; ++line)
                ppu.render_scanline(line, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
            ppu.mark_framebuffer_latched();
        }
    });
    // The time covers all 60 frames, so 0.25 s gives 240 frames/s.
    return {kFrames / sec, "frames/s", target};
}

}  // namespace

KV_BENCH(hires_frame_scale2) { return hires_frames(2, 240.0); }
KV_BENCH(hires_frame_scale4) { return hires_frames(4, 120.0); }
