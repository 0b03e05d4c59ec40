// A busy picture for compositor tests that compare two ways of drawing the
// same scene: VRAM of a chosen transparency, a random palette, four text
// layers and 128 sprites of every size, depth and kind.
#pragma once

#include "tests/machine/ppu/ppu_fixture.h"

namespace ppu_test {

// A linear congruential sequence: the same seed gives the same scenes.
struct Rng {
    u32 state;
    u32 next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    u32 below(u32 n) { return next() % n; }
    bool chance(u32 percent) { return below(100) < percent; }
};

// VRAM filled with tiles, maps and bitmaps of a given transparency, and a
// random palette.
inline void fill_memories(Video& v, Rng& r, unsigned opaque_percent) {
    for (size_t i = 0; i < v.vram.size(); ++i) {
        u8 b = static_cast<u8>(r.next());
        if (!r.chance(opaque_percent)) b &= r.chance(50) ? 0xF0 : 0x0F;
        if (!r.chance(opaque_percent)) b = 0;
        v.vram[i] = b;
    }
    for (unsigned i = 0; i < 512; ++i) Video::put16(v.palette, i * 2, static_cast<u16>(r.next()));
}

// The scene every fixture starts from: busy VRAM, four text layers set up,
// 128 sprites of every size in both colour depths, identity affine layers.
inline Video busy_scene(u32 seed) {
    Video v;
    Rng r{seed};
    fill_memories(v, r, 70);
    for (unsigned n = 0; n < 4; ++n) {
        const u16 cnt = static_cast<u16>((n ^ 1) | ((n & 1) << 2) | ((n == 2) ? 0x80 : 0) | ((24 + 2 * n) << 8) |
                                         (n << 14));
        v.reg(0x08 + 2 * n, cnt);
        v.reg(0x10 + 4 * n, static_cast<u16>(37 * n + 3));
        v.reg(0x12 + 4 * n, static_cast<u16>(19 * n + 250));
    }
    for (unsigned i = 0; i < 128; ++i) {
        u16 a0 = static_cast<u16>(r.below(230) | (r.below(3) << 14));
        if (i % 3 == 0) a0 |= 0x2000;  // 256 colours
        if (i % 7 == 0) a0 |= 0x0100;  // affine
        if (i % 14 == 0) a0 |= 0x0200; // double size
        if (i % 5 == 0) a0 |= 0x0400;  // semi-transparent
        const u16 a1 = static_cast<u16>(r.below(512) | (r.below(4) << 14) | (r.below(4) << 12));
        const u16 a2 = static_cast<u16>(r.below(1024) | (r.below(4) << 10) | (r.below(16) << 12));
        v.sprite(i, a0, a1, a2);
    }
    for (unsigned g = 0; g < 32; ++g)
        v.affine_group(g, static_cast<i16>(256 - 9 * g), static_cast<i16>(7 * g), static_cast<i16>(-5 * g),
                       static_cast<i16>(200 + 3 * g));
    v.identity_affine();
    return v;
}

}  // namespace ppu_test
