// rom: TITLE=RUNDMARULES CODE=KRDR
// What DMA transfers read and write and leave in their registers (GBATEK,
// "GBA DMA Transfers"): channel 0's addresses have 27 bits (internal memory
// only), so a cartridge source is out of its reach; a source in the BIOS
// area, in unused memory or in an I/O word with no readable register (a
// write-only or unused one) reads the channel's own latch, the last value it
// moved ("GBA Memory Map", Unused Memory Area), never the CPU's open bus; a
// cartridge source increments whatever the source control says;
// addresses align down to the unit; a count of 0 moves 0x4000 units on
// channels 0-2; after a transfer without repeat the enable bit reads 0,
// while SAD, DAD and the count are write-only ("GBA I/O Map"). Results as
// in hw_check.h.
#include "hw_check.h"

static const u32 kRomWords[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};

#define BUF ((volatile u32*)0x02020000)
#define BUF16 ((volatile u16*)0x02020000)

static void run(int ch, u32 src, u32 dst, u32 count, u32 control) {
    DMA_SAD(ch) = src;
    DMA_DAD(ch) = dst;
    DMA_CNT(ch) = count | control | DMA_ENABLE;
}

int main(void) {
    checks_begin();
    for (u32 i = 0; i < 18; ++i) BUF[i] = 0;
    EWRAM32[64] = 0xCAFEF00Du;
    EWRAM32[65] = 0x0BADBEEFu;

    // Channel 0: a word from EWRAM, then from the cartridge and the BIOS:
    // both give back that word.
    run(0, 0x02000100, (u32)&BUF[0], 1, DMA_WORDS);
    run(0, (u32)kRomWords, (u32)&BUF[1], 1, DMA_WORDS);
    run(0, 0x00000100, (u32)&BUF[2], 1, DMA_WORDS);
    check(BUF[0], 0xCAFEF00Du);
    check(BUF[1], 0xCAFEF00Du);
    check(BUF[2], 0xCAFEF00Du);
    // Channel 3 reads the cartridge; its latch is its own.
    run(3, (u32)&kRomWords[2], (u32)&BUF[3], 1, DMA_WORDS);
    run(3, 0x00000000, (u32)&BUF[4], 1, DMA_WORDS);
    run(0, 0x00003FFC, (u32)&BUF[5], 1, DMA_WORDS);
    check(BUF[3], 0x33333333u);
    check(BUF[4], 0x33333333u);
    check(BUF[5], 0xCAFEF00Du);
    // A halfword unit latches in both halves.
    run(1, 0x02000104, (u32)&BUF16[12], 1, 0);
    run(1, 0x01000000, (u32)&BUF[7], 1, DMA_WORDS);
    check(BUF16[12], 0xBEEFu);
    check(BUF[7], 0xBEEFBEEFu);
    // A write-only I/O word (DMA3SAD) and an unused one (0x04000400): the
    // latch, a halfword its lane.
    run(0, 0x040000D4, (u32)&BUF[16], 1, DMA_WORDS);
    run(1, 0x04000402, (u32)&BUF16[34], 1, 0);
    check(BUF[16], 0xCAFEF00Du);
    check(BUF16[34], 0xBEEFu);

    // A cartridge source increments with the source control at decrement
    // or fixed.
    run(2, (u32)kRomWords, (u32)&BUF[8], 4, DMA_WORDS | (1u << 23));
    check(BUF[8], 0x11111111u);
    check(BUF[11], 0x44444444u);
    run(1, (u32)kRomWords, (u32)&BUF[12], 2, DMA_WORDS | (2u << 23));
    check(BUF[13], 0x22222222u);
    // Unaligned addresses align down to the unit.
    run(3, (u32)kRomWords + 6, (u32)&BUF[14] + 3, 1, DMA_WORDS);
    check(BUF[14], 0x22222222u);

    // The registers after a transfer: enable clear, the rest as written
    // but for the write-only words; a repeat bit on an immediate transfer
    // stays, with the enable bit.
    check(DMA_CNT_H(3), (u16)((DMA_WORDS) >> 16));
    check(DMA_CNT(3), DMA_WORDS);
    run(3, 0x02000100, (u32)&BUF[15], 1, DMA_WORDS | DMA_IRQ);
    check(DMA_CNT_H(3), (u16)((DMA_WORDS | DMA_IRQ) >> 16));
    check(IF & (1u << 11), 1u << 11);
    IF = 1u << 11;
    check(via(rom_arm_ld32, 0x040000D4), PROBE_ARM_MARK);  // DMA3SAD
    check(via(rom_arm_ld32, 0x040000D8), PROBE_ARM_MARK);  // DMA3DAD
    // Channel 0 with a count of 0: 0x4000 halfwords.
    for (u32 i = 0; i < 0x2002; ++i) ((volatile u32*)0x02030000)[i] = 0;
    EWRAM32[66] = 0x5A5A5A5Au;
    run(0, 0x02000108, 0x02030000, 0, 2u << 23);  // source fixed
    check(((volatile u16*)0x02030000)[0x3FFF], 0x5A5Au);
    check(((volatile u16*)0x02030000)[0x4000], 0);
    checks_end();
}
