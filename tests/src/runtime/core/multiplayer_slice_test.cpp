// The multiplayer slice check: which instructions may run inside a slice,
// judged from guest memory and the register file, and its decode caches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "machine/core/gba_bus.h"
#include "src/runtime/core/multiplayer_slice.h"
#include "src/runtime/core/runtime_arm.h"

namespace {

class SliceSafety : public ::testing::Test {
protected:
    SliceSafety() {
        bus->rom = rom.data();
        bus->rom_size = rom.size();
    }

    // Places an instruction of `size` bytes at pc in work RAM or the ROM image.
    void place(u32 pc, u32 code, u32 size) {
        u8* p = nullptr;
        if (pc >> 24 == 0x02) p = bus->ewram + (pc & (gba::GbaBus::kEwramSize - 1));
        if (pc >> 24 == 0x03) p = bus->iwram + (pc & (gba::GbaBus::kIwramSize - 1));
        if (pc >> 24 == 0x08 && (pc & 0x1FFFFFF) + size <= rom.size()) p = rom.data() + (pc & 0x1FFFFFF);
        if (p != nullptr) std::memcpy(p, &code, size);
    }

    bool safe(bool thumb, u32 pc, const ArmCpuState& regs) {
        ArmCpuState cpu = regs;
        cpu.cpsr = ARM_MODE_SYS | (thumb ? CPSR_T_BIT : 0u);
        cpu.R[15] = pc;
        return korvane::multiplayer_slice_safe(*bus, cpu);
    }

    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::vector<u8> rom = std::vector<u8>(0x2000, 0);
};

struct Case {
    const char* what;
    bool thumb;
    u32 pc;
    u32 code;
    u32 r1, r2, sp;
    bool safe;
};

constexpr bool T = true, A = false;

const Case kCases[] = {
    // Register operations, branches, multiplies, status moves.
    {"thumb mov r0, #1", T, 0x03000000, 0x2001, 0, 0, 0, true},
    {"thumb bx lr", T, 0x03000000, 0x4770, 0, 0, 0, true},
    {"thumb b .", T, 0x03000000, 0xE7FE, 0, 0, 0, true},
    {"thumb bl, first half", T, 0x03000000, 0xF000, 0, 0, 0, true},
    {"arm muls r0, r1, r2", A, 0x03000000, 0xE0100291, 0, 0, 0, true},
    {"arm mrs r0, cpsr", A, 0x03000000, 0xE10F0000, 0, 0, 0, true},
    {"arm msr cpsr_c, r0", A, 0x03000000, 0xE121F000, 0, 0, 0, true},
    // What a slice must never run past.
    {"thumb swi 0", T, 0x03000000, 0xDF00, 0, 0, 0, false},
    {"arm swi 0", A, 0x03000000, 0xEF000000, 0, 0, 0, false},
    {"arm swp r0, r0, [r1] to work RAM", A, 0x03000000, 0xE1010090, 0x03000100, 0, 0, false},
    {"arm undefined", A, 0x03000000, 0xE7F000F0, 0, 0, 0, false},
    {"thumb undefined", T, 0x03000000, 0xE800, 0, 0, 0, false},
    // Single loads and stores, by address.
    {"thumb ldrh r0, [r1] from KEYINPUT", T, 0x03000000, 0x8808, 0x04000130, 0, 0, false},
    {"thumb ldr r0, [r1] from IWRAM", T, 0x03000000, 0x6808, 0x03007FF0, 0, 0, true},
    {"thumb str r0, [r1] to EWRAM", T, 0x03000000, 0x6008, 0x0203FFFC, 0, 0, true},
    {"thumb strh r0, [r1] to VRAM", T, 0x03000000, 0x8008, 0x06000000, 0, 0, true},
    {"thumb ldr r0, [r1, r2] into I/O", T, 0x03000000, 0x5888, 0x03FFFFF0, 0x10, 0, false},
    {"thumb ldr r0, [sp, #4] from IWRAM", T, 0x03000000, 0x9801, 0, 0, 0x03007F00, true},
    {"arm str r0, [r1] to ROM", A, 0x03000000, 0xE5810000, 0x08000200, 0, 0, false},
    {"arm ldr r0, [r1] from ROM", A, 0x03000000, 0xE5910000, 0x08000200, 0, 0, true},
    {"arm ldr r0, [r1] from the GPIO port", A, 0x03000000, 0xE5910000, 0x080000C4, 0, 0, false},
    {"arm ldr r0, [r1] from SRAM", A, 0x03000000, 0xE5910000, 0x0E000000, 0, 0, false},
    {"arm ldr r0, [r1, #-4] below EWRAM", A, 0x03000000, 0xE5110004, 0x02000000, 0, 0, false},
    {"arm ldr r0, [r1], #0x100 uses the base alone", A, 0x03000000, 0xE4910100, 0x03FFFFFC, 0, 0, true},
    {"arm ldrh r0, [r1, #2] past IWRAM", A, 0x03000000, 0xE1D100B2, 0x03FFFFFE, 0, 0, false},
    {"arm ldr r0, [r1, r2, lsl #5]", A, 0x03000000, 0xE7910282, 0x03000000, 0, 0, false},
    {"arm ldr r0, [r1, r2, lsl #4] in IWRAM", A, 0x03000000, 0xE7910202, 0x03000000, 0x10, 0, true},
    {"arm ldr r0, [r1, r2, lsl #4] into I/O", A, 0x03000000, 0xE7910202, 0x03000000, 0x100000, 0, false},
    {"arm ldr r0, [r1, r2, lsr #1]", A, 0x03000000, 0xE79100A2, 0x03000000, 0, 0, false},
    // PC-relative bases: the word-aligned pc + 4 in Thumb state, pc + 8 in ARM.
    {"thumb ldr r0, [pc] reaching 0x080000FC", T, 0x080000FA, 0x4800, 0, 0, 0, false},
    {"thumb ldr r0, [pc] reaching 0x08000100", T, 0x080000FC, 0x4800, 0, 0, 0, true},
    {"thumb ldr r0, [pc] at 0x03000102", T, 0x03000102, 0x4800, 0, 0, 0, true},
    {"arm ldr r0, [pc] reaching 0x08000100", A, 0x080000F8, 0xE59F0000, 0, 0, 0, true},
    {"arm ldr r0, [pc, #-4] reaching 0x080000FC", A, 0x080000F8, 0xE51F0004, 0, 0, 0, false},
    {"arm ldr r0, [pc, #-0x108] reaching 0x02000000", A, 0x02000100, 0xE51F0108, 0, 0, 0, true},
    {"arm ldr r0, [pc, #-0x10C] reaching below EWRAM", A, 0x02000100, 0xE51F010C, 0, 0, 0, false},
    // Block transfers, by the window 64 bytes either side of the base.
    {"arm stmia r1, {r0} at 0x03007FC0", A, 0x03000000, 0xE8810001, 0x03007FC0, 0, 0, true},
    {"arm stmia r1, {r0} at 0x02000020", A, 0x03000000, 0xE8810001, 0x02000020, 0, 0, false},
    {"arm stmia r1, {r0} near the end of IWRAM", A, 0x03000000, 0xE8810001, 0x03FFFFC0, 0, 0, false},
    {"arm ldmia r1, {r0} from ROM", A, 0x03000000, 0xE8910001, 0x08001000, 0, 0, true},
    {"arm stmia r1, {r0} to ROM", A, 0x03000000, 0xE8810001, 0x08001000, 0, 0, false},
    {"arm ldmia r1, {r0} at a base of 63", A, 0x03000000, 0xE8910001, 63, 0, 0, false},
    {"arm ldmia r1, {r0} where base + 64 overflows", A, 0x03000000, 0xE8910001, 0xFFFFFFF0, 0, 0, false},
    {"thumb push {r0} to IWRAM", T, 0x03000000, 0xB401, 0, 0, 0x03007F00, true},
    {"thumb push {r0} to I/O", T, 0x03000000, 0xB401, 0, 0, 0x04000100, false},
    // Where no instruction can be read.
    {"pc in I/O", A, 0x04000000, 0xE1A00000, 0, 0, 0, false},
    {"pc in SRAM", T, 0x0E000000, 0x2001, 0, 0, 0, false},
    {"odd pc in ARM state", A, 0x03000102, 0xE1A00000, 0, 0, 0, false},
    {"odd pc in Thumb state", T, 0x03000101, 0x2001, 0, 0, 0, false},
    {"pc past the ROM image", A, 0x08002000, 0xE1A00000, 0, 0, 0, false},
    {"pc in the ROM's last word", A, 0x08001FFC, 0xE1A00000, 0, 0, 0, true},
    {"pc in the BIOS without an image", A, 0x00000100, 0, 0, 0, 0, false},
};

TEST_F(SliceSafety, JudgesEachInstructionByItsEncodingAndAddress) {
    for (const Case& c : kCases) {
        place(c.pc, c.code, c.thumb ? 2 : 4);
        ArmCpuState regs{};
        regs.R[1] = c.r1;
        regs.R[2] = c.r2;
        regs.R[13] = c.sp;
        EXPECT_EQ(safe(c.thumb, c.pc, regs), c.safe) << c.what;
    }
}

TEST_F(SliceSafety, ReadsTheBiosThroughItsImage) {
    std::vector<u8> image(gba::GbaBios::kSize, 0);
    const u32 swi = 0xEF000000, nop = 0xE1A00000;
    std::memcpy(&image[0x100], &swi, 4);
    std::memcpy(&image[0x3FFC], &nop, 4);
    gba::GbaBios bios;
    ASSERT_TRUE(bios.load_from_bytes(image.data(), image.size(), "", nullptr));
    bus->bios = &bios;
    const ArmCpuState regs{};
    EXPECT_FALSE(safe(A, 0x100, regs));
    EXPECT_TRUE(safe(A, 0x3FFC, regs));
    EXPECT_TRUE(safe(T, 0x3FFE, regs)) << "the last halfword, 0xE1A0, is a branch";
    EXPECT_FALSE(safe(A, 0x3FFE, regs)) << "a word that runs past the BIOS";
    EXPECT_FALSE(safe(T, 0x3FFF, regs)) << "a halfword that runs past the BIOS";
    bus->bios = nullptr;
}

TEST_F(SliceSafety, ThumbRegisterOperationsNeedNoDecodeAndNoWordIsDecodedTwice) {
    const ArmCpuState regs{};
    place(0x03000000, 0x2001, 2);
    u64 before = korvane::multiplayer_slice::decode_count();
    EXPECT_TRUE(safe(T, 0x03000000, regs));
    EXPECT_EQ(korvane::multiplayer_slice::decode_count(), before) << "mov r0, #1 is judged by its encoding";

    // A word decoded once is judged from the cache wherever it lies.
    place(0x03000010, 0xDF07, 2);
    place(0x08000010, 0xDF07, 2);
    place(0x03000020, 0xE1A0B00B, 4);
    place(0x08000020, 0xE1A0B00B, 4);
    before = korvane::multiplayer_slice::decode_count();
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_FALSE(safe(T, 0x03000010, regs));
        EXPECT_FALSE(safe(T, 0x08000010, regs));
        EXPECT_TRUE(safe(A, 0x03000020, regs));
        EXPECT_TRUE(safe(A, 0x08000020, regs));
    }
    EXPECT_LE(korvane::multiplayer_slice::decode_count() - before, 2u);
}

TEST_F(SliceSafety, TheArmCacheEmptiesPastItsLimit) {
    const ArmCpuState regs{};
    size_t largest = 0;
    int emptied = 0;
    // mov rd, #imm under condition GT: 65,536 distinct, always safe words.
    for (u32 i = 0; i < 20000; ++i) {
        const u32 word = 0xC3A00000u | ((i >> 12) << 12) | (i & 0xFFF);
        place(0x03000000, word, 4);
        const size_t size_before = korvane::multiplayer_slice::arm_cache_size();
        const u64 decodes_before = korvane::multiplayer_slice::decode_count();
        ASSERT_TRUE(safe(A, 0x03000000, regs));
        const u64 decoded = korvane::multiplayer_slice::decode_count() - decodes_before;
        ASSERT_LE(decoded, 1u);
        const size_t size = korvane::multiplayer_slice::arm_cache_size();
        if (decoded == 0) {
            ASSERT_EQ(size, size_before);
            continue;
        }
        if (size_before > 16384) {
            ASSERT_EQ(size, 1u) << "the map is emptied before the new word goes in";
            ++emptied;
        } else {
            ASSERT_EQ(size, size_before + 1);
        }
        largest = std::max(largest, size);
        // The word is cached now: asking again decodes nothing.
        ASSERT_TRUE(safe(A, 0x03000000, regs));
        ASSERT_EQ(korvane::multiplayer_slice::decode_count() - decodes_before, 1u);
    }
    EXPECT_EQ(largest, 16385u);
    EXPECT_GE(emptied, 1);
}

}  // namespace
