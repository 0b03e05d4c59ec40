// The code image of the discovery and body emission benchmarks: small ARM
// and Thumb routines as a compiler lays them out.
//
// Two binary call trees of 2,048 routines each, ARM and Thumb, every routine
// in a 64-byte slot: a push, a load from its literal pool, calls to its two
// children (leaves: none), a pop. The ARM root hands on to the Thumb root
// through BX; every 256th leaf of each tree is a switch through a jump table
// instead (ARM: a bounded word table; Thumb: byte offsets added to pc).
#pragma once

#include <vector>

#include "src/platform/types.h"

namespace kvbench::finder_image {

constexpr u32 kBase = 0x08000000;
constexpr u32 kPerTree = 2048;
constexpr u32 kSlot = 64;
constexpr u32 kThumbBase = kBase + kPerTree * kSlot;
constexpr u32 kSwitchEvery = 256;

struct Image {
    std::vector<u8> bytes;

    void put32(u32 address, u32 word) {
        const u32 at = address - kBase;
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<u8>(word >> (8 * i));
    }
    void put16(u32 address, u16 half) {
        const u32 at = address - kBase;
        bytes[at] = static_cast<u8>(half);
        bytes[at + 1] = static_cast<u8>(half >> 8);
    }
};

inline u32 arm_bl(u32 pc, u32 target) { return 0xEB000000u | (((target - (pc + 8)) >> 2) & 0xFFFFFFu); }
inline u32 arm_ldr_pc(u32 pc, u32 rd, u32 literal) { return 0xE59F0000u | (rd << 12) | (literal - (pc + 8)); }

inline void thumb_bl(Image& image, u32 pc, u32 target) {
    const u32 offset = target - (pc + 4);
    image.put16(pc, static_cast<u16>(0xF000u | ((offset >> 12) & 0x7FFu)));
    image.put16(pc + 2, static_cast<u16>(0xF800u | ((offset >> 1) & 0x7FFu)));
}
inline u16 thumb_ldr_pc(u32 pc, u32 rd, u32 literal) {
    return static_cast<u16>(0x4800u | (rd << 8) | ((literal - ((pc + 4) & ~3u)) / 4));
}

inline bool is_leaf(u32 i) { return 2 * i + 1 >= kPerTree; }
inline bool is_switch(u32 i) { return is_leaf(i) && i % kSwitchEvery == 0; }

inline void arm_routine(Image& image, u32 i) {
    const u32 s = kBase + i * kSlot;
    if (is_switch(i)) {
        // CMP r2, #2; BHI case0; ADR r1, table; LDR r0, [r1, r2, LSL #2]; MOV pc, r0
        image.put32(s, 0xE3520002);
        image.put32(s + 4, 0x8A000005);
        image.put32(s + 8, 0xE28F1004);
        image.put32(s + 12, 0xE7910102);
        image.put32(s + 16, 0xE1A0F000);
        for (u32 k = 0; k < 3; ++k) {
            const u32 c = s + 32 + 8 * k;
            image.put32(s + 20 + 4 * k, c);
            image.put32(c, 0xE3A00000 | k);  // MOV r0, #k
            image.put32(c + 4, 0xE12FFF1E);  // BX lr
        }
        return;
    }
    u32 pc = s;
    const u32 pool = s + 48;
    image.put32(pc, 0xE92D4010);  // STMDB sp!, {r4, lr}
    pc += 4;
    image.put32(pc, arm_ldr_pc(pc, 4, pool));
    pc += 4;
    if (!is_leaf(i)) {
        image.put32(pc, arm_bl(pc, kBase + (2 * i + 1) * kSlot));
        pc += 4;
        if (2 * i + 2 < kPerTree) {
            image.put32(pc, arm_bl(pc, kBase + (2 * i + 2) * kSlot));
            pc += 4;
        }
    }
    image.put32(pc, 0xE2840001);  // ADD r0, r4, #1
    pc += 4;
    if (i == 0) {
        image.put32(pc, 0xE8BD4010);  // LDMIA sp!, {r4, lr}
        pc += 4;
        image.put32(pc, arm_ldr_pc(pc, 0, pool + 4));
        pc += 4;
        image.put32(pc, 0xE12FFF10);  // BX r0: on to the Thumb root
        image.put32(pool + 4, kThumbBase | 1);
    } else {
        image.put32(pc, 0xE8BD8010);  // LDMIA sp!, {r4, pc}
    }
    image.put32(pool, 0x5A5A0000 | i);
}

inline void thumb_routine(Image& image, u32 i) {
    const u32 s = kThumbBase + i * kSlot;
    if (is_switch(i)) {
        image.put16(s, 0x2803);       // CMP r0, #3
        image.put16(s + 2, 0xD80D);   // BHI default
        image.put16(s + 4, 0xA101);   // ADR r1, table
        image.put16(s + 6, 0x5C08);   // LDRB r0, [r1, r0]
        image.put16(s + 8, 0x0040);   // LSLS r0, r0, #1
        image.put16(s + 10, 0x4487);  // ADD pc, r0
        for (u32 k = 0; k < 4; ++k) {
            image.bytes[s + 12 + k - kBase] = static_cast<u8>(1 + 2 * k);
            image.put16(s + 16 + 4 * k, static_cast<u16>(0x2000 | k));  // MOVS r0, #k
            image.put16(s + 18 + 4 * k, 0x4770);                         // BX lr
        }
        image.put16(s + 32, 0x4770);  // default: BX lr
        return;
    }
    u32 pc = s;
    const u32 pool = s + 32;
    image.put16(pc, 0xB510);  // PUSH {r4, lr}
    pc += 2;
    image.put16(pc, thumb_ldr_pc(pc, 4, pool));
    pc += 2;
    if (!is_leaf(i)) {
        thumb_bl(image, pc, kThumbBase + (2 * i + 1) * kSlot);
        pc += 4;
        if (2 * i + 2 < kPerTree) {
            thumb_bl(image, pc, kThumbBase + (2 * i + 2) * kSlot);
            pc += 4;
        }
    }
    image.put16(pc, 0x1C20);  // MOVS r0, r4
    image.put16(pc + 2, 0xBD10);  // POP {r4, pc}
    image.put32(pool, 0xA5A50000 | i);
}

inline Image generate() {
    Image image;
    image.bytes.assign(2 * kPerTree * kSlot, 0);
    for (u32 i = 0; i < kPerTree; ++i) {
        arm_routine(image, i);
        thumb_routine(image, i);
    }
    return image;
}

}  // namespace kvbench::finder_image
