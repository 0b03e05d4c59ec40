#include <vector>

#include "bench/bench.h"
#include "bench/video_scene.h"
#include "machine/ppu/gba_scanline_compositor.h"
#include "src/platform/types.h"

namespace {

struct BusyScene : kvbench::VideoScene {
    u16 dispcnt = 0x1F40;  // BG0-3, sprites, 1D mapping

    BusyScene() : VideoScene(12345) {
        for (size_t i = 0; i < 0x10000; ++i) vram[i] = static_cast<u8>(rnd() & 0x77);  // sparse transparency
        for (size_t i = 0x10000; i < 0x18000; ++i) vram[i] = static_cast<u8>(rnd());
        for (unsigned i = 0; i < 512; ++i) put16(palette, i * 2, static_cast<u16>(rnd() & 0x7FFF));
        // Four text layers: map blocks 24..31, 512-wide BG0 and BG1, 256-colour BG2.
        for (unsigned n = 0; n < 4; ++n) {
            const u16 cnt = static_cast<u16>(n | ((24 + 2 * n) << 8) | (n < 2 ? 0x4000 : 0) | (n == 2 ? 0x80 : 0) |
                                             ((n & 1) << 2));
            put16(io, 0x08 + 2 * n, cnt);
            put16(io, 0x10 + 4 * n, static_cast<u16>(13 * n + 5));
            put16(io, 0x12 + 4 * n, static_cast<u16>(7 * n + 3));
        }
        for (unsigned i = 0; i < 0x4000 / 2; ++i) put16(vram, 0xC000 + i * 2, static_cast<u16>(rnd() & 0xF1FF));
        // 128 sprites of 32x32: every fourth semi-transparent, every sixteenth
        // an affine double-size sprite (a 64x64 box).
        for (unsigned i = 0; i < 128; ++i) {
            u16 a0 = static_cast<u16>(rnd() % 180);
            if (i % 4 == 0) a0 |= 0x0400;
            if (i % 16 == 1) a0 |= 0x0300;
            const u16 a1 = static_cast<u16>((rnd() % 260) | (2u << 14) | ((i % 32) << 9 & 0x0E00));
            const u16 a2 = static_cast<u16>((rnd() % 512) | ((i & 3) << 10) | ((i & 15) << 12));
            put16(oam, i * 8, a0);
            put16(oam, i * 8 + 2, a1);
            put16(oam, i * 8 + 4, a2);
            put16(oam, i * 8 + 6, static_cast<u16>(i % 4 == 0 ? 0x100 : 0x40));  // affine parameters
        }
        put16(io, 0x50, 0x3F41);  // alpha: every layer first and second target
        put16(io, 0x52, 0x0A06);
    }
};

}  // namespace

// Whole mode-0 frames through the scanline compositor, no CPU work.
KV_BENCH(ppu_busy_mode0) {
    BusyScene s;
    std::vector<u8> frame(240 * 160 * 3);
    constexpr int kFrames = 300;
    const double sec = kvbench::best_seconds(3, [&] {
        for (int f = 0; f < kFrames; ++f)
            for (unsigned line = 0; line < 160; ++line)
                gba::render_scanline_impl<false, false, false>(frame.data(), line, s.dispcnt, s.io.data(),
                                                               s.vram.data(), s.oam.data(), s.palette.data());
    });
    return {kFrames / sec, "frames/s", 1000.0};
}
