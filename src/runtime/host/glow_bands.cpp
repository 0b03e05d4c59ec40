#include "src/runtime/host/glow_bands.h"

#include <algorithm>
#include <cmath>

namespace korvane {
namespace {

// Where output pixel `i` of a span of `size` pixels starting at `origin`
// samples a picture of `texels`: the texel on its left (or above) and the
// next one's weight in 256ths.
struct Tap {
    i32 first = 0, second = 0;
    u32 weight = 0;
};

Tap tap(i32 i, i32 origin, i32 size, i32 texels) {
    const double at = (static_cast<double>(i - origin) + 0.5) * texels / std::max(size, 1) - 0.5;
    const double clamped = std::clamp(at, 0.0, static_cast<double>(texels - 1));
    Tap t;
    t.first = static_cast<i32>(std::floor(clamped));
    t.second = std::min(t.first + 1, texels - 1);
    t.weight = static_cast<u32>(std::lround((clamped - t.first) * 256.0));
    if (t.weight == 256) {
        t.first = t.second;
        t.weight = 0;
    }
    return t;
}

}  // namespace

std::vector<GlowRect> glow_bands(i32 w, i32 h, const GlowRect& covered) {
    const i32 x0 = std::clamp(covered.x, 0, w), x1 = std::clamp(covered.x + std::max(covered.w, 0), 0, w);
    const i32 y0 = std::clamp(covered.y, 0, h), y1 = std::clamp(covered.y + std::max(covered.h, 0), 0, h);
    std::vector<GlowRect> bands;
    if (x0 >= x1 || y0 >= y1) {
        if (w > 0 && h > 0) bands.push_back({0, 0, w, h});
        return bands;
    }
    for (const GlowRect& band : {GlowRect{0, 0, w, y0}, GlowRect{0, y1, w, h - y1}, GlowRect{0, y0, x0, y1 - y0},
                                 GlowRect{x1, y0, w - x1, y1 - y0}}) {
        if (band.w > 0 && band.h > 0) bands.push_back(band);
    }
    return bands;
}

void paint_glow_band(const u32* tiny, i32 tw, i32 th, const GlowRect& glow, const GlowRect& band, u8 keep, bool bgr,
                     u8* out, i32 pitch) {
    if (tw <= 0 || th <= 0 || band.w <= 0 || band.h <= 0) return;
    std::vector<Tap> columns(static_cast<size_t>(band.w));
    for (i32 x = 0; x < band.w; ++x) columns[static_cast<size_t>(x)] = tap(band.x + x, glow.x, glow.w, tw);
    // One line of the picture blended between its two rows: each channel in
    // 256ths.
    std::vector<u32> line(static_cast<size_t>(tw) * 3);
    constexpr u32 kFull = 255u * 65536u;
    for (i32 y = 0; y < band.h; ++y) {
        const Tap row = tap(band.y + y, glow.y, glow.h, th);
        const u32* above = tiny + static_cast<size_t>(row.first) * static_cast<size_t>(tw);
        const u32* below = tiny + static_cast<size_t>(row.second) * static_cast<size_t>(tw);
        for (i32 i = 0; i < tw; ++i) {
            for (i32 c = 0; c < 3; ++c) {
                const u32 a = (above[i] >> (16 - 8 * c)) & 0xFF, b = (below[i] >> (16 - 8 * c)) & 0xFF;
                line[static_cast<size_t>(i) * 3 + static_cast<size_t>(c)] = a * (256 - row.weight) + b * row.weight;
            }
        }
        u32* pixels = reinterpret_cast<u32*>(out + static_cast<size_t>(y) * static_cast<size_t>(pitch));
        for (i32 x = 0; x < band.w; ++x) {
            const Tap& t = columns[static_cast<size_t>(x)];
            const u32* p = &line[static_cast<size_t>(t.first) * 3];
            const u32* q = &line[static_cast<size_t>(t.second) * 3];
            u32 rgb[3];
            for (i32 c = 0; c < 3; ++c) {
                const u64 v = static_cast<u64>(p[c]) * (256 - t.weight) + static_cast<u64>(q[c]) * t.weight;
                rgb[c] = static_cast<u32>((v * keep + kFull / 2) / kFull);
            }
            pixels[x] = bgr ? 0xFF000000u | rgb[2] << 16 | rgb[1] << 8 | rgb[0]
                            : 0xFF000000u | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
        }
    }
}

}  // namespace korvane
