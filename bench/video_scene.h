// The memories of a picture-processor benchmark scene and the helpers that
// fill them.
#pragma once

#include <vector>

#include "src/platform/types.h"

namespace kvbench {

struct VideoScene {
    std::vector<u8> io = std::vector<u8>(1024, 0);
    std::vector<u8> vram = std::vector<u8>(0x18000, 0);
    std::vector<u8> oam = std::vector<u8>(1024, 0);
    std::vector<u8> palette = std::vector<u8>(1024, 0);
    u32 seed;

    explicit VideoScene(u32 s) : seed(s) {}

    static void put16(std::vector<u8>& m, size_t at, u16 v) {
        m[at] = static_cast<u8>(v);
        m[at + 1] = static_cast<u8>(v >> 8);
    }
    // The next 16-bit value of a linear congruential sequence.
    u32 rnd() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    }
};

}  // namespace kvbench
