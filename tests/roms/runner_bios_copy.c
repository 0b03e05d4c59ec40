// rom: TITLE=RUNBIOSCOPY CODE=KRBC
// CpuSet and CpuFastSet as the BIOS does them (GBATEK, "BIOS Memory Copy"):
// r2 bits 0-20 the count, bit 24 fill with the first source unit, CpuSet's
// bit 26 32-bit units; the addresses align down to the unit; CpuFastSet
// moves whole blocks of eight words; a source that starts or ends in the
// BIOS area (or the unused area up to EWRAM, or wraps round into it)
// copies nothing. Results as in hw_check.h.
#include "hw_check.h"

#define DST ((volatile u32*)0x02020000)
#define DST16 ((volatile u16*)0x02020000)
#define SENTINEL 0xDEADDEADu

static const u32 kWords[16] = {
    0x10101010u, 0x21212121u, 0x32323232u, 0x43434343u, 0x54545454u, 0x65656565u, 0x76767676u, 0x87878787u,
    0x98989898u, 0xA9A9A9A9u, 0xBABABABAu, 0xCBCBCBCBu, 0xDCDCDCDCu, 0xEDEDEDEDu, 0xFEFEFEFEu, 0x0F0F0F0Fu,
};

static void cpu_set(u32 src, u32 dst, u32 control) {
    register u32 r0 __asm__("r0") = src;
    register u32 r1 __asm__("r1") = dst;
    register u32 r2 __asm__("r2") = control;
    __asm__ volatile("swi 0x0B0000" : "+r"(r0), "+r"(r1), "+r"(r2) : : "r3", "r12", "lr", "memory", "cc");
}

static void cpu_fast_set(u32 src, u32 dst, u32 control) {
    register u32 r0 __asm__("r0") = src;
    register u32 r1 __asm__("r1") = dst;
    register u32 r2 __asm__("r2") = control;
    __asm__ volatile("swi 0x0C0000" : "+r"(r0), "+r"(r1), "+r"(r2) : : "r3", "r12", "lr", "memory", "cc");
}

static void clear(void) {
    for (u32 i = 0; i < 24; ++i) DST[i] = SENTINEL;
}

int main(void) {
    checks_begin();
    const u32 src = (u32)kWords;

    // CpuSet, halfwords: both addresses align down to 2.
    clear();
    cpu_set(src + 1, (u32)DST + 1, 3);
    check(DST[0], 0x10101010u);
    check(DST[1], 0xDEAD2121u);
    // Words: both align down to 4.
    clear();
    cpu_set(src + 6, (u32)DST + 7, (1u << 26) | 2);
    check(DST[1], 0x21212121u);
    check(DST[2], 0x32323232u);
    check(DST[3], SENTINEL);
    // Bits 21-23 are not part of the count; fill repeats the first unit.
    clear();
    cpu_set(src + 8, (u32)DST, (1u << 26) | (1u << 24) | (7u << 21) | 3);
    check(DST[0], 0x32323232u);
    check(DST[2], 0x32323232u);
    check(DST[3], SENTINEL);
    clear();
    cpu_set(src + 2, (u32)DST, (1u << 24) | 3);
    check(DST[0], 0x10101010u);
    check(DST[1], 0xDEAD1010u);
    // A source in the BIOS area, or wrapping round into it: nothing moves.
    clear();
    cpu_set(0x00000000, (u32)DST, (1u << 26) | 4);
    cpu_set(0x01FF0000, (u32)DST, 4);
    cpu_set(0xFFFFFFF0u, (u32)DST, (1u << 26) | 8);
    cpu_set(0x00000000, (u32)DST, (1u << 26) | (1u << 24) | 4);
    check(DST[0], SENTINEL);
    check(DST[3], SENTINEL);
    // A source just past the BIOS area copies.
    EWRAM32[64] = 0x5EED5EEDu;
    cpu_set(0x02000100, (u32)DST, (1u << 26) | 1);
    check(DST[0], 0x5EED5EEDu);

    // CpuFastSet: whole blocks of eight words.
    clear();
    cpu_fast_set(src, (u32)DST, 1);
    check(DST[0], 0x10101010u);
    check(DST[7], 0x87878787u);
    check(DST[8], SENTINEL);
    clear();
    cpu_fast_set(src, (u32)DST, 9);
    check(DST[15], 0x0F0F0F0Fu);
    check(DST[16], SENTINEL);
    clear();
    cpu_fast_set(src + 4, (u32)DST, (1u << 24) | 8);
    check(DST[0], 0x21212121u);
    check(DST[7], 0x21212121u);
    check(DST[8], SENTINEL);
    clear();
    cpu_fast_set(0x00000100, (u32)DST, 8);
    cpu_fast_set(0xFFFFFFE0u, (u32)DST, 16);
    cpu_fast_set(0x00000000, (u32)DST, (1u << 24) | 8);
    check(DST[0], SENTINEL);
    check(DST[15], SENTINEL);
    checks_end();
}
