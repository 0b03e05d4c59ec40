// The exported scalers: one pass over the source image; each pixel's
// neighbourhood (borders clamped) gives a key, and the key's rule writes its
// scale x scale block of the output.
#include <cstddef>
#include <mutex>

#include "libs/korvane-hqx/hqx.h"
#include "libs/korvane-hqx/hqx_rules.h"
#include "libs/korvane-hqx/hqx_similarity.h"

namespace korvane::hqx {
namespace {

// The slots whose pattern bits are 0..7, and the edge-neighbour pairs of the
// four corners in the order of the corner bits.
constexpr int kNeighbourSlots[8] = {0, 1, 2, 3, 5, 6, 7, 8};
constexpr int kCornerEdges[4][2] = {{3, 1}, {5, 1}, {3, 7}, {5, 7}};

// The key of a neighbourhood, or -1 when all nine pixels are the same.
inline int neighbourhood_key(const uint32_t (&p)[9]) {
    const uint32_t centre = p[kCentreSlot];
    unsigned key = 0;
    bool same = true;
    for (int bit = 0; bit < 8; ++bit) {
        const uint32_t neighbour = p[kNeighbourSlots[bit]];
        if (neighbour == centre) continue;
        same = false;
        if (differs(centre, neighbour)) key |= 1u << bit;
    }
    if (same) return -1;
    for (int corner = 0; corner < 4; ++corner) {
        const int a = kCornerEdges[corner][0], b = kCornerEdges[corner][1];
        const unsigned both = (1u << pattern_bit(a)) | (1u << pattern_bit(b));
        if ((key & both) == both && !differs(p[a], p[b])) key |= 1u << (kPatternBits + corner);
    }
    return static_cast<int>(key);
}

// The four channels are mixed two at a time in 16-bit lanes: weights total
// 256, so a lane never exceeds 255 x 256 plus the rounding half.
inline uint32_t mix(const uint32_t (&p)[9], const Blend& blend) {
    const uint32_t centre = p[kCentreSlot];
    const uint32_t centre_weight = 256u - blend.weight[0] - blend.weight[1] - blend.weight[2];
    uint32_t rb = 0x00800080u + (centre & 0x00FF00FFu) * centre_weight;
    uint32_t ag = 0x00800080u + ((centre >> 8) & 0x00FF00FFu) * centre_weight;
    for (int n = 0; n < 3; ++n) {
        const uint32_t pixel = p[blend.slot[n]], weight = blend.weight[n];
        rb += (pixel & 0x00FF00FFu) * weight;
        ag += ((pixel >> 8) & 0x00FF00FFu) * weight;
    }
    return ((rb >> 8) & 0x00FF00FFu) | (ag & 0xFF00FF00u);
}

template <int Scale>
void scale_image(const ScaleRules<Scale>& rules, const uint32_t* src, uint32_t* dst, int width, int height) {
    if (src == nullptr || dst == nullptr || width <= 0 || height <= 0) return;
    const size_t w = static_cast<size_t>(width), out_width = w * Scale;
    for (int y = 0; y < height; ++y) {
        const uint32_t* above = src + w * static_cast<size_t>(y > 0 ? y - 1 : 0);
        const uint32_t* row = src + w * static_cast<size_t>(y);
        const uint32_t* below = src + w * static_cast<size_t>(y + 1 < height ? y + 1 : y);
        uint32_t* out = dst + out_width * Scale * static_cast<size_t>(y);
        for (size_t x = 0; x < w; ++x, out += Scale) {
            const size_t left = x > 0 ? x - 1 : 0, right = x + 1 < w ? x + 1 : x;
            const uint32_t p[9] = {above[left], above[x], above[right], row[left],  row[x],
                                   row[right],  below[left], below[x], below[right]};
            const int key = neighbourhood_key(p);
            if (key < 0 || rules.centre_only[key]) {
                for (int j = 0; j < Scale; ++j) {
                    for (int i = 0; i < Scale; ++i) out[out_width * j + i] = p[kCentreSlot];
                }
                continue;
            }
            const Blend* blends = rules.blends[key];
            for (int j = 0; j < Scale; ++j) {
                for (int i = 0; i < Scale; ++i) out[out_width * j + i] = mix(p, blends[j * Scale + i]);
            }
        }
    }
}

std::once_flag tables_built;

}  // namespace
}  // namespace korvane::hqx

using korvane::hqx::rule_tables;
using korvane::hqx::scale_image;

extern "C" {

void hqxInit(void) { std::call_once(korvane::hqx::tables_built, korvane::hqx::build_rule_tables); }

void hq2x_32(const uint32_t* src, uint32_t* dst, int width, int height) {
    scale_image(rule_tables().hq2x, src, dst, width, height);
}

void hq3x_32(const uint32_t* src, uint32_t* dst, int width, int height) {
    scale_image(rule_tables().hq3x, src, dst, width, height);
}

void hq4x_32(const uint32_t* src, uint32_t* dst, int width, int height) {
    scale_image(rule_tables().hq4x, src, dst, width, height);
}

}  // extern "C"
