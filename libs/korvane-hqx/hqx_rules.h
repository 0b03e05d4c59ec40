// The interpolation rules: for every neighbourhood key, how each output
// pixel of the enlarged source pixel mixes the source pixel with its
// neighbours. Built once by build_rule_tables.
//
// The neighbourhood is numbered row by row, 0 1 2 / 3 4 5 / 6 7 8, with the
// source pixel in slot 4. A key has one bit per neighbour that differs from
// the centre (bits 0..7 for slots 0, 1, 2, 3, 5, 6, 7, 8) and one bit per
// corner (bit 8 top-left, 9 top-right, 10 bottom-left, 11 bottom-right) set
// when the corner's two edge neighbours both differ from the centre but are
// alike to each other.
#pragma once

#include <cstdint>

namespace korvane::hqx {

constexpr int kCentreSlot = 4;
constexpr int kPatternBits = 8;
constexpr int kKeys = 1 << (kPatternBits + 4);

// The pattern bit of a neighbour slot (not the centre).
constexpr int pattern_bit(int slot) { return slot < kCentreSlot ? slot : slot - 1; }

// One output pixel: the centre weighs 256 minus the three others' weights.
// Unused entries have weight 0.
struct Blend {
    uint8_t slot[3];
    uint8_t weight[3];
};

// The rules of one scale: `blends[key]` holds the scale x scale output
// pixels row by row; `centre_only[key]` says that every one is the centre.
template <int Scale>
struct ScaleRules {
    Blend blends[kKeys][Scale * Scale];
    bool centre_only[kKeys];
};

struct RuleTables {
    ScaleRules<2> hq2x;
    ScaleRules<3> hq3x;
    ScaleRules<4> hq4x;
};

// The tables of this library: all centre until build_rule_tables has run.
RuleTables& rule_tables();
void build_rule_tables();

}  // namespace korvane::hqx
