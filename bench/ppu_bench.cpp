#include <vector>

#include "bench/bench.h"
#include "bench/video_scene.h"
#include "machine/ppu/gba_scanline_compositor.h"
#include "machine/ppu/gba_sprite_lines.h"
#include "machine/ppu/gba_wide_compositor.h"
#include "machine/ppu/gba_wide_view_hooks.h"
#include "src/platform/types.h"
#include "src/runtime/diagnostics/ws_sidecar.h"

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

// Mode 2: BG2 and BG3 as 512-pixel affine layers (one wrapping, one
// clipped), both rotated and scaled, under 64 affine sprites of 32x32, half
// of them double size, every fourth semi-transparent.
struct AffineScene : kvbench::VideoScene {
    u16 dispcnt = 0x1C42;  // mode 2, BG2, BG3, sprites, 1D mapping

    AffineScene() : VideoScene(777) {
        for (size_t i = 0; i < 0x10000; ++i) vram[i] = static_cast<u8>(rnd() & 0xF7);
        for (size_t i = 0x10000; i < 0x18000; ++i) vram[i] = static_cast<u8>(rnd());
        // Maps of 64 x 64 tiles at 0x8000 and 0xA000 (screen blocks 16, 20).
        for (unsigned i = 0; i < 0x2000; ++i) vram[0x8000 + i] = static_cast<u8>(rnd() & 0xFF);
        for (unsigned i = 0; i < 512; ++i) put16(palette, i * 2, static_cast<u16>(rnd() & 0x7FFF));
        put16(io, 0x0C, static_cast<u16>(0x8000 | 0x2000 | (16 << 8) | 1));  // BG2: 512, wrap
        put16(io, 0x0E, static_cast<u16>(0x8000 | (20 << 8) | (1 << 2) | 2));  // BG3: 512, clipped
        const i16 params[2][4] = {{0x00F6, 0x0044, -0x0044, 0x00F6}, {0x0140, -0x0030, 0x0030, 0x0140}};
        for (unsigned n = 0; n < 2; ++n) {
            const unsigned base = 0x20 + n * 0x10;
            for (unsigned k = 0; k < 4; ++k) put16(io, base + 2 * k, static_cast<u16>(params[n][k]));
            put16(io, base + 8, static_cast<u16>(n ? 0x3000 : 0x1800));
            put16(io, base + 12, static_cast<u16>(n ? 0x2000 : 0x0800));
        }
        for (unsigned i = 0; i < 128; ++i) {
            if (i >= 64) {
                put16(oam, i * 8, 0x0200);  // hidden
                continue;
            }
            u16 a0 = static_cast<u16>((rnd() % 180) | 0x0100);
            if (i % 2) a0 |= 0x0200;
            if (i % 4 == 0) a0 |= 0x0400;
            const u16 a1 = static_cast<u16>((rnd() % 260) | (2u << 14) | ((i % 32) << 9));
            const u16 a2 = static_cast<u16>((rnd() % 512) | ((i & 3) << 10) | ((i & 15) << 12));
            put16(oam, i * 8, a0);
            put16(oam, i * 8 + 2, a1);
            put16(oam, i * 8 + 4, a2);
        }
        for (unsigned g = 0; g < 32; ++g) {
            const i16 p[4] = {static_cast<i16>(0x100 - 3 * g), static_cast<i16>(5 * g), static_cast<i16>(-5 * g),
                              static_cast<i16>(0x100 - 3 * g)};
            for (unsigned k = 0; k < 4; ++k) put16(oam, (g * 4 + k) * 8 + 6, static_cast<u16>(p[k]));
        }
        put16(io, 0x50, 0x3F4C);  // alpha: BG2, BG3 first targets over everything
        put16(io, 0x52, 0x0808);
    }
};

// Mode 3: a full-screen direct-colour bitmap, nothing else.
struct BitmapScene : kvbench::VideoScene {
    u16 dispcnt = 0x0403;

    BitmapScene() : VideoScene(99) {
        for (size_t i = 0; i < 240 * 160; ++i) put16(vram, i * 2, static_cast<u16>(rnd() & 0x7FFF));
        put16(io, 0x20, 0x100);
        put16(io, 0x26, 0x100);
    }
};

// Whole native frames a second of a scene, composed as the picture
// processor composes them (its sprite table kept from line to line), with
// one sprite moved a column each frame as a game moves its sprites; best of
// three.
template <class Scene>
double native_frames_per_second(Scene s, int frames) {
    std::vector<u8> frame(240 * 160 * 3);
    gba::GbaSpriteLines sprites;
    const double sec = kvbench::best_seconds(3, [&] {
        for (int f = 0; f < frames; ++f) {
            s.oam[2] ^= 1;
            for (unsigned line = 0; line < 160; ++line)
                gba::render_native_row(frame.data() + line * 720, line, s.dispcnt, s.io.data(), s.vram.data(),
                                       s.oam.data(), s.palette.data(), &sprites);
        }
    });
    return frames / sec;
}

}  // namespace

// Whole mode-0 frames through the scanline compositor, no CPU work.
KV_BENCH(ppu_busy_mode0) { return {native_frames_per_second(BusyScene{}, 300), "frames/s", 1500.0}; }

// Whole mode-2 frames: two rotated affine layers and 64 affine sprites.
KV_BENCH(ppu_busy_affine) { return {native_frames_per_second(AffineScene{}, 300), "frames/s", 1000.0}; }

// Whole mode-3 frames of a plain bitmap.
KV_BENCH(ppu_bitmap_mode3) { return {native_frames_per_second(BitmapScene{}, 600), "frames/s", 3000.0}; }

// Whole 284 x 160 frames of the same scene through the wide compositor, with
// a tile-map hook that lets the margins read the game's own map entries.
KV_BENCH(ppu_busy_mode0_wide) {
    BusyScene s;
    constexpr unsigned kWidth = 284, kLeft = 22;
    std::vector<u8> frame(kWidth * 160 * 3);
    const WsTilemapProvider saved = g_ws_tilemap_provider;
    g_ws_tilemap_provider = [](unsigned, int, int, u16*) { return 2; };
    constexpr int kFrames = 300;
    const double sec = kvbench::best_seconds(3, [&] {
        for (int f = 0; f < kFrames; ++f)
            for (int line = 0; line < 160; ++line)
                gba::render_scanline_wide_impl<false>(frame.data(), line, s.dispcnt, s.io.data(), s.vram.data(),
                                                      s.oam.data(), s.palette.data(), kWidth, kLeft, 0, nullptr,
                                                      nullptr);
    });
    g_ws_tilemap_provider = saved;
    return {kFrames / sec, "frames/s", 800.0};
}

// The same wide frames with the sidecar's provider answering every margin
// pixel of the text layers from a filled cache.
KV_BENCH(ppu_busy_mode0_wide_sidecar) {
    BusyScene s;
    constexpr unsigned kWidth = 284, kLeft = 22;
    std::vector<u8> frame(kWidth * 160 * 3);
    korvane::SidecarState& sidecar = korvane::ws_sidecar_state();
    const korvane::SidecarState saved_state = sidecar;
    sidecar.enabled = true;
    sidecar.cam_valid = true;
    sidecar.io_raw = s.io.data();
    sidecar.cam_w0x = 0;
    sidecar.cam_w0y = 0;
    // Every world tile the view can ask for, by the provider's own mapping.
    for (int layer = 1; layer <= 3; ++layer) {
        for (int line = 0; line < 160; ++line) {
            for (int x = -static_cast<int>(kLeft); x < static_cast<int>(kWidth - kLeft); ++x) {
                const int hofs = s.io[0x10 + 4 * layer] | s.io[0x11 + 4 * layer] << 8;
                const int vofs = s.io[0x12 + 4 * layer] | s.io[0x13 + 4 * layer] << 8;
                int col0 = ((hofs & 0xFF) >> 3) + sidecar.center_x_c2;
                while (col0 > 16) col0 -= 32;
                while (col0 < -16) col0 += 32;
                int row0 = ((vofs & 0xFF) >> 3) + sidecar.center_y_c2;
                while (row0 > 16) row0 -= 32;
                while (row0 < -16) row0 += 32;
                const int tx = ((x + hofs) >> 3) + col0 - (hofs >> 3);
                const int ty = ((line + vofs) >> 3) + row0 - (vofs >> 3);
                const int idx = korvane::sidecar_slot(tx, ty);
                sidecar.cache_valid[idx] = 1;
                sidecar.cache_world[idx] = korvane::sidecar_world_key(tx, ty);
                sidecar.cache[layer - 1][idx] = static_cast<u16>((tx * 7 + ty * 13) & 0xF1FF);
            }
        }
    }
    const WsTilemapProvider saved = g_ws_tilemap_provider;
    g_ws_tilemap_provider = ws_sidecar_provider_adapter;
    constexpr int kFrames = 300;
    const u64 hits_before = korvane::g_prov_hits;
    const double sec = kvbench::best_seconds(3, [&] {
        for (int f = 0; f < kFrames; ++f)
            for (int line = 0; line < 160; ++line)
                gba::render_scanline_wide_impl<false>(frame.data(), line, s.dispcnt, s.io.data(), s.vram.data(),
                                                      s.oam.data(), s.palette.data(), kWidth, kLeft, 0, nullptr,
                                                      nullptr);
    });
    const bool answered = korvane::g_prov_hits > hits_before;
    g_ws_tilemap_provider = saved;
    sidecar = saved_state;
    if (!answered) return {0.0, "frames/s (the provider answered nothing)", 600.0};
    return {kFrames / sec, "frames/s", 600.0};
}
