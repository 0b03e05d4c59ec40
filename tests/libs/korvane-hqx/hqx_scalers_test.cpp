// The scalers as the presentation calls them: output sizes and borders on
// tiny images, the similarity thresholds, symmetry, and small patterns
// against images reviewed by eye.
#include "libs/korvane-hqx/hqx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "machine/core/crc32.h"

namespace {

using Scaler = void (*)(const uint32_t*, uint32_t*, int, int);

struct Scale {
    int factor;
    Scaler scaler;
};
const Scale kScales[] = {{2, hq2x_32}, {3, hq3x_32}, {4, hq4x_32}};

struct Image {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * w + x]; }
    bool operator==(const Image&) const = default;
};

// The source is held in a vector of exactly its size, so a read past it is
// caught by the sanitizers; the output gets a guard zone that must stay as
// it was.
constexpr uint32_t kGuard = 0x5A5A5A5Au;
constexpr size_t kGuardPixels = 64;

Image scale_image(const Scale& scale, const Image& source) {
    hqxInit();
    Image out{source.w * scale.factor, source.h * scale.factor, {}};
    std::vector<uint32_t> dst(static_cast<size_t>(out.w) * out.h + kGuardPixels, kGuard);
    scale.scaler(source.pixels.data(), dst.data(), source.w, source.h);
    for (size_t i = dst.size() - kGuardPixels; i < dst.size(); ++i) {
        EXPECT_EQ(dst[i], kGuard) << "written past the output at " << i;
    }
    dst.resize(dst.size() - kGuardPixels);
    out.pixels = std::move(dst);
    return out;
}

template <typename Paint>
Image paint(int w, int h, Paint paint) {
    Image image{w, h, {}};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) image.pixels.push_back(paint(x, y));
    }
    return image;
}

// The image as text, one letter per colour in order of appearance.
std::string picture(const Image& image) {
    std::map<uint32_t, char> letters;
    std::string text;
    for (int y = 0; y < image.h; ++y) {
        for (int x = 0; x < image.w; ++x) {
            auto [it, added] = letters.emplace(image.at(x, y), static_cast<char>('a' + letters.size() % 26));
            text += it->second;
        }
        text += '\n';
    }
    return text;
}

TEST(HqxScalers, FlatImagesOfAnySizeStayFlatAndFillExactlyTheirOutput) {
    struct Size {
        int w, h;
    };
    const uint32_t colour = 0x80A0B0C0u;  // alpha is carried as a channel
    for (const Scale& scale : kScales) {
        for (Size size : {Size{1, 1}, {1, 7}, {7, 1}, {2, 2}, {9, 4}}) {
            SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " at " + std::to_string(scale.factor));
            const Image out = scale_image(scale, paint(size.w, size.h, [&](int, int) { return colour; }));
            EXPECT_EQ(out, paint(size.w * scale.factor, size.h * scale.factor, [&](int, int) { return colour; }));
        }
    }
}

TEST(HqxScalers, ThinImagesWithDetailStayInsideTheirBuffers) {
    // Noisy images one or two pixels across: every pixel reads clamped
    // neighbours. The sanitizers and the guard zone watch the buffers.
    const uint32_t palette[4] = {0xFF000000u, 0xFFFFFFFFu, 0xFF808080u, 0xFF7C8080u};
    auto noise = [&](int x, int y) { return palette[(x * 7 + y * 5 + x * y) % 4]; };
    struct Size {
        int w, h;
    };
    for (const Scale& scale : kScales) {
        for (Size size : {Size{1, 1}, {1, 9}, {9, 1}, {2, 9}, {9, 2}}) {
            SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " at " + std::to_string(scale.factor));
            const Image source = paint(size.w, size.h, noise);
            const Image out = scale_image(scale, source);
            ASSERT_EQ(out.pixels.size(), source.pixels.size() * scale.factor * scale.factor);
        }
    }
}

TEST(HqxScalers, NothingIsWrittenForAnEmptyOrNegativeSize) {
    const uint32_t pixel = 0xFF102030u;
    uint32_t dst[16];
    for (const Scale& scale : kScales) {
        for (auto [w, h] : {std::pair{0, 1}, {1, 0}, {-1, 1}, {1, -5}}) {
            std::fill(std::begin(dst), std::end(dst), kGuard);
            scale.scaler(&pixel, dst, w, h);
            EXPECT_EQ(std::count(std::begin(dst), std::end(dst), kGuard), 16) << w << "x" << h;
        }
    }
}

// Two colours side by side, 4 x 4 each half: alike colours blend at the
// boundary; colours the similarity test tells apart keep a sharp edge exactly
// on it. Each pair sits just on one side of a threshold (Y 48, U 7, V 6).
TEST(HqxScalers, AlikeColoursBlendAndDifferentColoursKeepASharpEdge) {
    struct Case {
        const char* name;
        uint32_t left, right;
        bool alike;
    };
    const Case cases[] = {
        {"grey 48 apart", 0xFF646464u, 0xFF949494u, true},
        {"grey 49 apart", 0xFF646464u, 0xFF959595u, false},
        {"blue 14 apart", 0xFF404040u, 0xFF40404Eu, true},
        {"blue 15 apart", 0xFF404040u, 0xFF40404Fu, false},
        {"red 12 apart", 0xFF404040u, 0xFF4C4040u, true},
        {"red 13 apart", 0xFF404040u, 0xFF4D4040u, false},
    };
    for (const Case& c : cases) {
        const Image source = paint(8, 4, [&](int x, int) { return x < 4 ? c.left : c.right; });
        for (const Scale& scale : kScales) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale.factor));
            const Image out = scale_image(scale, source);
            const int boundary = 4 * scale.factor;
            int blended = 0;
            for (int y = 0; y < out.h; ++y) {
                for (int x = 0; x < out.w; ++x) {
                    const uint32_t p = out.at(x, y);
                    if (p != c.left && p != c.right) {
                        ++blended;
                        // A blend lies between the two, next to the boundary.
                        EXPECT_GE(p & 0xFF, std::min(c.left & 0xFF, c.right & 0xFF));
                        EXPECT_LE(p & 0xFF, std::max(c.left & 0xFF, c.right & 0xFF));
                        EXPECT_GE((p >> 16) & 0xFF, std::min((c.left >> 16) & 0xFF, (c.right >> 16) & 0xFF));
                        EXPECT_LE((p >> 16) & 0xFF, std::max((c.left >> 16) & 0xFF, (c.right >> 16) & 0xFF));
                        EXPECT_LT(std::abs(x - boundary), scale.factor) << x;
                    } else {
                        EXPECT_EQ(p, x < boundary ? c.left : c.right) << x << "," << y;
                    }
                }
            }
            if (c.alike) {
                EXPECT_GT(blended, 0);
            } else {
                EXPECT_EQ(blended, 0) << picture(out);
            }
        }
    }
}

template <typename Map>
Image remap(const Image& image, int w, int h, Map map) {
    return paint(w, h, [&](int x, int y) {
        const auto [sx, sy] = map(x, y);
        return image.at(sx, sy);
    });
}

// Mirroring or transposing the source mirrors or transposes the output: every
// corner and edge is handled by the same rules.
TEST(HqxScalers, MirroredAndTransposedSourcesGiveMirroredAndTransposedOutput) {
    // Three colours with blocks, diagonals, a lone dot and alike shades.
    const uint32_t palette[5] = {0xFF102040u, 0xFFE0D090u, 0xFF902020u, 0xFF122242u, 0xFF142444u};
    const Image source = paint(11, 9, [&](int x, int y) {
        if (x == 8 && y == 1) return palette[2];
        if ((x + 2 * y) % 7 < 2 || (x > 2 && x < 6 && y > 4)) return palette[1];
        if (x == y || x / 3 + y == 9) return palette[2];
        return palette[(x * 3 + y) % 3 == 0 ? 3 + (x + y) % 2 : 0];
    });
    struct Transform {
        const char* name;
        bool mirror_x, mirror_y, transpose;
    };
    for (Transform t : {Transform{"left-right", true, false, false}, {"up-down", false, true, false},
                        {"transposed", false, false, true}}) {
        auto transform = [&](const Image& image) {
            const int w = t.transpose ? image.h : image.w, h = t.transpose ? image.w : image.h;
            return remap(image, w, h, [&](int x, int y) {
                if (t.transpose) return std::pair{y, x};
                return std::pair{t.mirror_x ? image.w - 1 - x : x, t.mirror_y ? image.h - 1 - y : y};
            });
        };
        for (const Scale& scale : kScales) {
            SCOPED_TRACE(std::string(t.name) + " at " + std::to_string(scale.factor));
            EXPECT_EQ(scale_image(scale, transform(source)), transform(scale_image(scale, source)));
        }
    }
}

// Small patterns, reviewed once by eye at every scale and pinned by CRC-32
// of their output pixels. On a mismatch the output is printed as letters.
TEST(HqxScalers, SmallPatternsMatchTheirReviewedImages) {
    const uint32_t ground = 0xFF203040u, ink = 0xFFF0E0A0u;
    struct Case {
        const char* name;
        Image source;
        uint32_t crc[3];  // at scale 2, 3, 4
    };
    auto pattern = [&](int w, int h, auto inked) {
        return paint(w, h, [&](int x, int y) { return inked(x, y) ? ink : ground; });
    };
    const Case cases[] = {
        {"dot", pattern(5, 5, [](int x, int y) { return x == 2 && y == 2; }), {0x09D61E74u, 0x733CD011u, 0xDDB2EE03u}},
        {"line", pattern(6, 5, [](int, int y) { return y == 2; }), {0x5B31F3C0u, 0x4DBBAE96u, 0x71B79619u}},
        {"diagonal", pattern(6, 6, [](int x, int y) { return x == y; }), {0x050045A7u, 0xB166DAB1u, 0xBE856DC4u}},
        {"checkerboard", pattern(6, 6, [](int x, int y) { return (x + y) % 2 == 1; }), {0xB1DB8F63u, 0x7381E361u, 0xB093A03Bu}},
        {"2:1 slope", pattern(12, 8, [](int x, int y) { return x / 2 <= y; }), {0x3D2D4F83u, 0x49E72994u, 0x7423DA0Au}},
    };
    for (const Case& c : cases) {
        for (int s = 0; s < 3; ++s) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(kScales[s].factor));
            const Image out = scale_image(kScales[s], c.source);
            const uint32_t crc = gba::crc32(out.pixels.data(), out.pixels.size() * sizeof(uint32_t));
            EXPECT_EQ(crc, c.crc[s]) << std::hex << crc << "\n" << picture(out);
        }
    }
}

}  // namespace
