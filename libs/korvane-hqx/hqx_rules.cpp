#include "libs/korvane-hqx/hqx_rules.h"

#include <algorithm>
#include <cmath>

namespace korvane::hqx {

// The rules follow one picture of the source pixel. Each of its four corners
// is read on its own, as if it were the top-left one:
// - Neighbours alike to the centre are blended in smoothly: an output pixel
//   mixes the centre with the alike neighbours of its corner by bilinear
//   weights taken at the output pixel's middle, so gradients stay gradients.
// - A neighbour that differs never bleeds along a straight edge, which stays
//   sharp.
// - Where both edge neighbours of a corner differ and are alike to each
//   other, their colour may cut a triangle off the corner: half a source
//   pixel deep on a 45-degree staircase, which turns the steps into a
//   straight line, as long as the run along a 2:1 slope, and a quarter deep
//   on a lone corner (a dot, the corner of a box), which only rounds it. When the diagonal neighbour is alike to the centre,
//   two lines cross at the corner: the cut goes to the thinner one, so a
//   one-pixel diagonal line stays joined, and a checkerboard, where neither
//   is thinner, is kept as it is.
// The triangles are measured as areas, so every scale draws the same shape.

namespace {

RuleTables tables;

// The slots a corner reads, named as for the top-left corner.
struct CornerSlots {
    int horizontal;           // the edge neighbour beside the corner (left)
    int vertical;             // the edge neighbour above the corner
    int diagonal;             // the neighbour across the corner
    int opposite_horizontal;  // the neighbour across the pixel from `horizontal`
    int opposite_vertical;
    int beyond_vertical;      // the diagonal at the far end of the corner's top edge
    int beyond_horizontal;    // the diagonal at the far end of its left edge
    bool right, bottom;       // where the corner is
};

// Indexed by corner: top-left, top-right, bottom-left, bottom-right, as the
// corner bits of a key.
constexpr CornerSlots kCorners[4] = {
    {3, 1, 0, 5, 7, 2, 6, false, false},
    {5, 1, 2, 3, 7, 0, 8, true, false},
    {3, 7, 6, 5, 1, 8, 0, false, true},
    {5, 7, 8, 3, 1, 6, 2, true, true},
};

// The triangles a corner can lose, by their legs along the corner's top
// edge and along its side edge, in source pixels.
enum Cut { kNoCut, kQuarterCut, kHalfCut, kLongTopCut, kLongSideCut, kCutKinds };
constexpr double kCutLegs[kCutKinds][2] = {{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {1, 0.5}, {0.5, 1}};

struct CornerRule {
    Cut cut;
    bool blend_horizontal, blend_vertical, blend_diagonal;
};

CornerRule corner_rule(unsigned key, int corner) {
    const CornerSlots& c = kCorners[corner];
    auto differs = [key](int slot) { return ((key >> pattern_bit(slot)) & 1u) != 0; };
    const bool h = differs(c.horizontal), v = differs(c.vertical), d = differs(c.diagonal);
    CornerRule rule{kNoCut, !h, !v, !d && (!h || !v)};
    const bool edges_alike = ((key >> (kPatternBits + corner)) & 1u) != 0;
    if (!h || !v || !edges_alike) return rule;
    if (d) {
        // The outside wraps the corner. A far diagonal alike to the centre
        // means the boundary steps on past that edge; one that differs means
        // the outside runs on flat along it. Both step on a 45-degree
        // staircase; one of each is a 2:1 slope, whose long run lies along
        // the flat edge; neither steps at a lone corner.
        const bool top_runs_on = differs(c.beyond_vertical), side_runs_on = differs(c.beyond_horizontal);
        rule.cut = !top_runs_on && !side_runs_on ? kHalfCut
                   : !side_runs_on             ? kLongTopCut
                   : !top_runs_on              ? kLongSideCut
                                               : kQuarterCut;
    } else {
        // Crossing lines: the centre's line is wide when the pixel continues
        // on both far sides, thin when it continues on neither.
        const bool far_h = differs(c.opposite_horizontal), far_v = differs(c.opposite_vertical);
        rule.cut = !far_h && !far_v ? kHalfCut : far_h && far_v ? kNoCut : kQuarterCut;
    }
    return rule;
}

// The share of output pixel (i, j) of `scale` covered by the triangle that
// `cut` takes off `corner`, measured on a grid of sample points.
double cut_coverage(int scale, int i, int j, int corner, Cut cut) {
    constexpr int kSamples = 64;  // per output pixel side
    // In units of half a sample step, so every comparison is exact: a sample
    // at u lies at 2u + 1 of 2 x side.
    const int side = scale * kSamples;
    const long top_leg = std::lround(kCutLegs[cut][0] * 2 * side), side_leg = std::lround(kCutLegs[cut][1] * 2 * side);
    const CornerSlots& c = kCorners[corner];
    double inside = 0;
    for (int l = 0; l < kSamples; ++l) {
        const int y0 = 2 * (j * kSamples + l) + 1;
        const long y = c.bottom ? 2 * side - y0 : y0;
        for (int k = 0; k < kSamples; ++k) {
            const int x0 = 2 * (i * kSamples + k) + 1;
            const long x = c.right ? 2 * side - x0 : x0;
            // x / top_leg + y / side_leg against 1.
            const long at = x * side_leg + y * top_leg, edge = top_leg * side_leg;
            if (at < edge) inside += 1;
            else if (at == edge) inside += 0.5;
        }
    }
    return inside / (kSamples * kSamples);
}

// Quantises the weights of one output pixel to 256ths, keeping the three
// largest neighbours (no rule uses more) and giving the rest to the centre.
Blend quantise(const double (&weights)[9]) {
    int slots[8], quanta[8], count = 0;
    for (int slot = 0; slot < 9; ++slot) {
        const int q = static_cast<int>(std::lround(weights[slot] * 256));
        if (slot != kCentreSlot && q > 0) {
            slots[count] = slot;
            quanta[count++] = q;
        }
    }
    Blend blend{};
    int total = 0;
    for (int n = 0; n < 3 && count > 0; ++n) {
        const int best = static_cast<int>(std::max_element(quanta, quanta + count) - quanta);
        const int q = std::min(quanta[best], 256 - total);
        blend.slot[n] = static_cast<uint8_t>(slots[best]);
        blend.weight[n] = static_cast<uint8_t>(std::min(q, 255));
        total += blend.weight[n];
        slots[best] = slots[count - 1];
        quanta[best] = quanta[--count];
    }
    return blend;
}

template <int Scale>
void build_scale(ScaleRules<Scale>& rules) {
    constexpr int kPixels = Scale * Scale;
    // Triangle coverage depends only on where the output pixel and corner
    // are, and on the cut.
    double coverage[kPixels][4][kCutKinds] = {};
    for (int p = 0; p < kPixels; ++p) {
        for (int corner = 0; corner < 4; ++corner) {
            for (int cut = kQuarterCut; cut < kCutKinds; ++cut) {
                coverage[p][corner][cut] = cut_coverage(Scale, p % Scale, p / Scale, corner, static_cast<Cut>(cut));
            }
        }
    }
    for (unsigned key = 0; key < kKeys; ++key) {
        CornerRule corner_rules[4];
        for (int corner = 0; corner < 4; ++corner) corner_rules[corner] = corner_rule(key, corner);
        bool centre_only = true;
        for (int p = 0; p < kPixels; ++p) {
            double shares[4], cut_share = 0;
            for (int corner = 0; corner < 4; ++corner) {
                shares[corner] = coverage[p][corner][corner_rules[corner].cut];
                cut_share += shares[corner];
            }
            // Long cuts of two corners may overlap: they then share the pixel.
            const double overlap = cut_share > 1 ? 1 / cut_share : 1;
            double weights[9] = {};
            for (int corner = 0; corner < 4; ++corner) {
                weights[kCorners[corner].horizontal] += shares[corner] * overlap / 2;
                weights[kCorners[corner].vertical] += shares[corner] * overlap / 2;
            }
            cut_share *= overlap;
            // Bilinear weights at the output pixel's middle, in the frame of
            // the corner whose quarter holds it; x and y run from the corner.
            // Counted from the nearer side, so mirrored pixels get equal weights.
            const int i = p % Scale, j = p / Scale;
            const int corner = (2 * i + 1 > Scale ? 1 : 0) + (2 * j + 1 > Scale ? 2 : 0);
            const double x = (2 * std::min(i, Scale - 1 - i) + 1) / (2.0 * Scale);
            const double y = (2 * std::min(j, Scale - 1 - j) + 1) / (2.0 * Scale);
            const CornerRule& rule = corner_rules[corner];
            const CornerSlots& slots = kCorners[corner];
            const double rest = 1 - cut_share;
            double centre = (0.5 + x) * (0.5 + y);
            const double horizontal = (0.5 - x) * (0.5 + y), vertical = (0.5 + x) * (0.5 - y),
                         diagonal = (0.5 - x) * (0.5 - y);
            (rule.blend_horizontal ? weights[slots.horizontal] : centre) += rest * horizontal;
            (rule.blend_vertical ? weights[slots.vertical] : centre) += rest * vertical;
            (rule.blend_diagonal ? weights[slots.diagonal] : centre) += rest * diagonal;
            weights[kCentreSlot] += rest * centre;
            const Blend blend = quantise(weights);
            rules.blends[key][p] = blend;
            centre_only = centre_only && blend.weight[0] == 0;
        }
        rules.centre_only[key] = centre_only;
    }
}

}  // namespace

RuleTables& rule_tables() { return tables; }

void build_rule_tables() {
    build_scale(tables.hq2x);
    build_scale(tables.hq3x);
    build_scale(tables.hq4x);
}

}  // namespace korvane::hqx
