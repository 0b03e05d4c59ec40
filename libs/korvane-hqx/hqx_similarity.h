// The similarity test: two pixels are alike unless their colours differ by
// more than 48 in luma (Y), 7 in blue difference (U) or 6 in red difference
// (V), with the BT.601 weights on 0..255 channels. Alpha is not compared.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace korvane::hqx {

inline bool differs(uint32_t a, uint32_t b) {
    if (((a ^ b) & 0x00FFFFFFu) == 0) return false;
    const int dr = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
    const int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
    const int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
    // Each difference in thousandths, so the thresholds compare exactly.
    const int y = 299 * dr + 587 * dg + 114 * db;
    const int u = -169 * dr - 331 * dg + 500 * db;
    const int v = 500 * dr - 419 * dg - 81 * db;
    return std::abs(y) > 48000 || std::abs(u) > 7000 || std::abs(v) > 6000;
}

}  // namespace korvane::hqx
