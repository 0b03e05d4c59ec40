#include <cstdint>
#include <vector>

#include "bench/bench.h"
#include "libs/korvane-hqx/hqx.h"

// hq4x on whole 240 x 160 frames of a game-like picture: flat sky bands a
// step apart (alike colours), a lit disc and its outline, tiled ground of
// four-colour texture, and sprite-sized blocks with outlines.
KV_BENCH(hq4x_frame) {
    constexpr int kW = 240, kH = 160;
    std::vector<uint32_t> frame(kW * kH);
    uint32_t seed = 7;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            uint32_t c = 0xFF3060C0u + static_cast<uint32_t>(y / 8) * 0x00040404u;  // sky bands
            const int dx = x - 60, dy = y - 40;
            if (dx * dx + dy * dy < 24 * 24) c = 0xFFF8E070u;
            else if (dx * dx + dy * dy < 26 * 26) c = 0xFF604010u;
            if (y >= 110) {  // ground tiles
                seed = seed * 1103515245u + 12345u;
                const uint32_t palette[4] = {0xFF2A6A20u, 0xFF3A8A30u, 0xFF205018u, 0xFF6A4A20u};
                c = palette[((x / 8 + y / 8) % 2) * 2 + ((seed >> 16) & 1)];
            }
            if (x % 40 >= 20 && x % 40 < 36 && y >= 90 && y < 110) {  // sprites
                const bool edge = x % 40 == 20 || x % 40 == 35 || y == 90 || y == 109;
                c = edge ? 0xFF101010u : ((x + y) % 3 == 0 ? 0xFFE04040u : 0xFFF0A0A0u);
            }
            frame[static_cast<size_t>(y) * kW + x] = c;
        }
    }
    hqxInit();
    std::vector<uint32_t> out(static_cast<size_t>(kW) * kH * 16);
    constexpr int kFrames = 200;
    volatile uint32_t sink = 0;
    const double s = kvbench::best_seconds(5, [&] {
        for (int f = 0; f < kFrames; ++f) {
            hq4x_32(frame.data(), out.data(), kW, kH);
            sink = sink + out[static_cast<size_t>(f) * 977 % out.size()];
        }
    });
    return {kFrames / s, "frames/s", 120.0};
}
