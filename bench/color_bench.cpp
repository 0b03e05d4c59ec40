#include <vector>

#include "bench/bench.h"
#include "src/runtime/host/color_lut.h"

// Correcting and packing whole 240 x 160 frames through the packed table:
// the presentation does this once per shown frame.
KV_BENCH(color_pack_frame) {
    using korvane::runtime::ColorLut;
    const ColorLut lut({korvane::runtime::ScreenKind::Unlit, -1.0, 0}, korvane::runtime::UploadPixelOrder::Argb8888);
    std::vector<u8> frame(240 * 160 * 3);
    u32 seed = 1;
    for (u8& byte : frame) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<u8>(seed >> 16);
    }
    std::vector<u32> packed(240 * 160);
    constexpr int kFrames = 2000;
    volatile u32 sink = 0;
    const double s = kvbench::best_seconds(5, [&] {
        for (int f = 0; f < kFrames; ++f) {
            lut.map_packed8888(frame.data(), packed.data(), 240, 160, false);
            sink = sink + packed[f % packed.size()];
        }
    });
    return {kFrames / s, "frames/s", 5000.0};
}
