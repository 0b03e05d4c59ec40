#include "src/runtime/host/color_lut.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "launcher/core/screen_tokens.h"
#include "src/platform/env.h"

namespace korvane::runtime {

namespace {

// CIE xy chromaticities of red, green, blue and white.
struct Primaries {
    double rx, ry, gx, gy, bx, by, wx, wy;
};

constexpr Primaries kSrgb{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
constexpr Primaries kDisplayP3{0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};

// 3 x 3, row-major.
using Mat3 = std::array<double, 9>;

// How each model screen shows a colour: its primaries, its gamma, the light
// it leaks at black and the share of full brightness it reaches at white.
struct ScreenModel {
    Primaries primaries;
    double gamma;
    double black_level;
    double luminance;
};

constexpr Primaries kGbaPrimaries{0.4925, 0.31, 0.315, 0.4825, 0.1625, 0.1925, 0.3127, 0.329};
constexpr Primaries kBacklitPrimaries{0.6191, 0.3454, 0.3269, 0.6003, 0.1436, 0.0893, 0.3127, 0.329};

constexpr double kUnlitDefaultStrength = 0.7;
constexpr double kFrontlitDefaultStrength = 0.15;

Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 m{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            m[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
        }
    }
    return m;
}

Mat3 inverse(const Mat3& m) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    const double co0 = e * i - f * h, co1 = f * g - d * i, co2 = d * h - e * g;
    const double inv_det = 1.0 / (a * co0 + b * co1 + c * co2);
    return {co0 * inv_det, (c * h - b * i) * inv_det, (b * f - c * e) * inv_det,
            co1 * inv_det, (a * i - c * g) * inv_det, (c * d - a * f) * inv_det,
            co2 * inv_det, (b * g - a * h) * inv_det, (a * e - b * d) * inv_det};
}

// Linear RGB of these primaries to CIE XYZ, with white at Y = 1.
Mat3 rgb_to_xyz(const Primaries& p) {
    auto column = [](double x, double y) { return std::array<double, 3>{x / y, 1.0, (1.0 - x - y) / y}; };
    const auto r = column(p.rx, p.ry), g = column(p.gx, p.gy), b = column(p.bx, p.by), w = column(p.wx, p.wy);
    const Mat3 primaries{r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
    const Mat3 inv = inverse(primaries);
    double scale[3];
    for (int row = 0; row < 3; ++row) scale[row] = inv[row * 3] * w[0] + inv[row * 3 + 1] * w[1] + inv[row * 3 + 2] * w[2];
    Mat3 m = primaries;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) m[row * 3 + col] *= scale[col];
    }
    return m;
}

u8 to_byte(double v) {
    if (v < 0.0) return 0;
    return static_cast<u8>(std::min(v, 1.0) * 255.0 + 0.5);
}

double srgb_encode(double v) {
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 0.4166666666666667) - 0.055;
}

void fill_classic(u8* table) {
    for (int i = 0; i < ColorLut::kEntries; ++i) {
        const double r = std::pow((i & 31) / 31.0, 4.0);
        const double g = std::pow(((i >> 5) & 31) / 31.0, 4.0);
        const double b = std::pow(((i >> 10) & 31) / 31.0, 4.0);
        auto channel = [](double mixed) { return std::pow(mixed / 255.0, 0.45454545454545453) * 0.9107142857142857; };
        table[i * 3] = to_byte(channel(255 * r + 50 * g + 0 * b));
        table[i * 3 + 1] = to_byte(channel(10 * r + 230 * g + 30 * b));
        table[i * 3 + 2] = to_byte(channel(50 * r + 10 * g + 220 * b));
    }
}

ScreenModel screen_model(const ColorSettings& settings) {
    const bool unlit = settings.kind == ScreenKind::Unlit;
    if (settings.kind == ScreenKind::Backlit) return {kBacklitPrimaries, 2.2, 0.002, 0.935};
    double s = settings.strength;
    if (s < 0.0) s = unlit ? kUnlitDefaultStrength : kFrontlitDefaultStrength;
    s = std::min(s, 1.0);
    return {kGbaPrimaries, 2.2 + 1.6 * s, unlit ? 0.055 : 0.03, 0.91};
}

void fill_screen_model(u8* table, const ColorSettings& settings) {
    const ScreenModel model = screen_model(settings);
    const Mat3 to_target =
        multiply(inverse(rgb_to_xyz(settings.target == 1 ? kDisplayP3 : kSrgb)), rgb_to_xyz(model.primaries));
    // Each 5-bit level's linear light, shared by the three channels.
    double linear[32];
    for (int level = 0; level < 32; ++level) {
        linear[level] = std::min(std::pow(level / 31.0, model.gamma) * model.luminance, 1.0);
    }
    for (int i = 0; i < ColorLut::kEntries; ++i) {
        const double in[3] = {linear[i & 31], linear[(i >> 5) & 31], linear[(i >> 10) & 31]};
        for (int c = 0; c < 3; ++c) {
            double v = to_target[c * 3] * in[0] + to_target[c * 3 + 1] * in[1] + to_target[c * 3 + 2] * in[2];
            v = std::clamp(v, 0.0, 1.0);
            v = v * (1.0 - model.black_level) + model.black_level;
            table[i * 3 + c] = to_byte(srgb_encode(v));
        }
    }
}

inline u32 pack(u32 r, u32 g, u32 b, bool bgr) {
    return bgr ? 0xFF000000u | b << 16 | g << 8 | r : 0xFF000000u | r << 16 | g << 8 | b;
}

inline u32 index_of(const u8* rgb) { return u32{rgb[0]} >> 3 | (u32{rgb[1]} >> 3) << 5 | (u32{rgb[2]} >> 3) << 10; }

}  // namespace

ColorLut::ColorLut(const ColorSettings& settings, UploadPixelOrder order) {
    if (settings.kind == ScreenKind::Raw) {
        identity = true;
        return;
    }
    rgb_table = std::make_unique<u8[]>(kEntries * 3);
    if (settings.kind == ScreenKind::Classic) {
        fill_classic(rgb_table.get());
    } else {
        fill_screen_model(rgb_table.get(), settings);
    }
    build_upload_table(order);
}

void ColorLut::build_upload_table(UploadPixelOrder order) {
    if (!rgb_table || order == UploadPixelOrder::None) return;
    packed_table = std::make_unique<u32[]>(kEntries);
    packed_order = order;
    const bool bgr = order == UploadPixelOrder::Abgr8888;
    for (int i = 0; i < kEntries; ++i) {
        const u8* rgb = &rgb_table[i * 3];
        packed_table[i] = pack(rgb[0], rgb[1], rgb[2], bgr);
    }
}

void ColorLut::map_rgb888(const u8* src, u8* dst, i32 w, i32 h) const {
    if (w <= 0 || h <= 0) return;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (identity) {
        if (src != dst) std::memmove(dst, src, count * 3);
        return;
    }
    const u8* table = rgb_table.get();
    for (size_t p = 0; p < count; ++p, src += 3, dst += 3) {
        const u8* out = table + index_of(src) * 3;
        dst[0] = out[0];
        dst[1] = out[1];
        dst[2] = out[2];
    }
}

void ColorLut::map_packed8888(const u8* src, u32* dst, i32 w, i32 h, bool bgr) const {
    if (w <= 0 || h <= 0) return;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    const UploadPixelOrder wanted = bgr ? UploadPixelOrder::Abgr8888 : UploadPixelOrder::Argb8888;
    if (packed_table && packed_order == wanted) {
        const u32* table = packed_table.get();
        for (size_t p = 0; p < count; ++p, src += 3) dst[p] = table[index_of(src)];
    } else if (rgb_table) {
        const u8* table = rgb_table.get();
        for (size_t p = 0; p < count; ++p, src += 3) {
            const u8* out = table + index_of(src) * 3;
            dst[p] = pack(out[0], out[1], out[2], bgr);
        }
    } else {
        for (size_t p = 0; p < count; ++p, src += 3) dst[p] = pack(src[0], src[1], src[2], bgr);
    }
}

const char* ColorLut::upload_implementation() { return "HLE (fused native texture packing; RGB24 capability fallback)"; }

// The kinds are numbered as the screen names are listed.
static_assert(korvane_seam::kScreenTokenCount == static_cast<size_t>(ScreenKind::Classic) + 1);

bool screen_kind_from_name(std::string_view name, ScreenKind& kind) {
    for (size_t i = 0; i < korvane_seam::kScreenTokenCount; ++i) {
        if (name == korvane_seam::kScreenTokens[i]) {
            kind = static_cast<ScreenKind>(i);
            return true;
        }
    }
    return false;
}

ColorSettings resolve_color_settings(const char* name) {
    ColorSettings settings;
    if (name != nullptr) screen_kind_from_name(name, settings.kind);
    if (const char* forced = platform::env_raw("KORVANE_SCREEN")) screen_kind_from_name(forced, settings.kind);
    return settings;
}

}  // namespace korvane::runtime
