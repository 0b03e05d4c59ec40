// rom: TITLE=RUNLOADSTOR CODE=KRLS
// Loads and stores of every width and alignment in every memory and its
// mirrors (GBATEK, "GBA Memory Map" and "ARM CPU Memory Alignments"): a word
// load from an unaligned address reads the aligned word rotated right by 8
// times the low bits; a halfword load from an odd address reads the aligned
// halfword rotated right by 8 (the byte above in bits 0-7, the byte below in
// bits 24-31); a signed halfword load from an odd address is the signed byte
// there; stores align down. EWRAM repeats every 256 KiB, IWRAM every 32 KiB,
// palette RAM and OAM every 1 KiB, VRAM every 128 KiB with its upper 32 KiB
// repeated at 0x06018000; a byte store to palette RAM or background VRAM
// writes the byte to both halves of its halfword, one to OAM or to sprite
// VRAM is ignored; past the cartridge image a read returns the halfword
// address (offset / 2). Results as in hw_check.h.
#include "hw_check.h"

static inline u32 ld32(u32 a) {
    u32 v;
    __asm__ volatile("ldr %0, [%1]" : "=r"(v) : "r"(a) : "memory");
    return v;
}
static inline u32 ld16(u32 a) {
    u32 v;
    __asm__ volatile("ldrh %0, [%1]" : "=r"(v) : "r"(a) : "memory");
    return v;
}
static inline u32 lds16(u32 a) {
    u32 v;
    __asm__ volatile("ldrsh %0, [%1]" : "=r"(v) : "r"(a) : "memory");
    return v;
}
static inline u32 ld8(u32 a) {
    u32 v;
    __asm__ volatile("ldrb %0, [%1]" : "=r"(v) : "r"(a) : "memory");
    return v;
}
static inline u32 lds8(u32 a) {
    u32 v;
    __asm__ volatile("ldrsb %0, [%1]" : "=r"(v) : "r"(a) : "memory");
    return v;
}
static inline void st32(u32 a, u32 v) { __asm__ volatile("str %0, [%1]" ::"r"(v), "r"(a) : "memory"); }
static inline void st16(u32 a, u32 v) { __asm__ volatile("strh %0, [%1]" ::"r"(v), "r"(a) : "memory"); }
static inline void st8(u32 a, u32 v) { __asm__ volatile("strb %0, [%1]" ::"r"(v), "r"(a) : "memory"); }

struct Memory {
    u32 base;    // where the pattern is stored
    u32 mirror;  // an address of the same bytes
    u32 bytes_16;  // a byte store writes its halfword's both halves (1), is dropped (2) or lands (0)
};

static const struct Memory kMemories[] = {
    {0x02010000, 0x02050000, 0},  // EWRAM
    {0x02010000, 0x02FD0000, 0},
    {0x03004000, 0x0300C000, 0},  // IWRAM
    {0x03004000, 0x03FFC000, 0},
    {0x05000200, 0x05000600, 1},  // palette RAM
    {0x05000200, 0x05FFFE00, 1},
    {0x06004000, 0x06024000, 1},  // background VRAM
    {0x06010000, 0x06018000, 2},  // sprite VRAM and its repeat
    {0x06014000, 0x0603C000, 2},
    {0x07000100, 0x07000500, 2},  // OAM
};

static void check_memory(const struct Memory* m) {
    const u32 b = m->base, r = m->mirror;
    st32(b, 0x87654321u);
    st32(b + 4, 0xFEDCBA98u);
    check(ld32(r), 0x87654321u);
    check(ld32(r + 1), 0x21876543u);  // rotated
    check(ld32(r + 2), 0x43218765u);
    check(ld32(r + 3), 0x65432187u);
    check(ld16(r + 2), 0x8765u);
    check(ld16(r + 3), 0x65000087u);  // odd: rotated by 8
    check(lds16(r + 2), 0xFFFF8765u);
    check(lds16(r + 1), 0x00000043u);  // odd: the signed byte
    check(lds16(r + 3), 0xFFFFFF87u);
    check(ld8(r + 5), 0xBAu);
    check(lds8(r + 7), 0xFFFFFFFEu);
    st32(r + 6, 0x11223344u);  // aligned down to +4
    check(ld32(b + 4), 0x11223344u);
    st16(r + 1, 0xAABBu);  // aligned down to +0
    check(ld32(b), 0x8765AABBu);
    st8(r + 3, 0x5Au);
    if (m->bytes_16 == 0) check(ld32(b), 0x5A65AABBu);
    if (m->bytes_16 == 1) check(ld32(b), 0x5A5AAABBu);
    if (m->bytes_16 == 2) check(ld32(b), 0x8765AABBu);
}

static const u8 kRomBytes[8] __attribute__((aligned(4))) = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};

int main(void) {
    checks_begin();
    for (u32 i = 0; i < sizeof kMemories / sizeof kMemories[0]; ++i) check_memory(&kMemories[i]);

    // The cartridge and its wait-state mirrors.
    const u32 rom = (u32)kRomBytes;
    for (u32 mirror = 0; mirror < 3; ++mirror) {
        const u32 a = rom + mirror * 0x02000000u;
        check(ld32(a + 1), 0x10765432u);
        check(ld16(a + 5), 0x980000BAu);
        check(lds16(a + 6), 0xFFFFFEDCu);
        check(lds16(a + 7), 0xFFFFFFFEu);
    }
    // Past the image: the halfword address.
    check(ld16(0x09FFFFF0), 0xFFF8u);
    check(ld32(0x09FFFFF0), 0xFFF9FFF8u);
    check(ld8(0x09FFFFF1), 0xFFu);
    check(ld8(0x09FFFFF0), 0xF8u);
    check(ld16(0x08F00002), 0x0001u);  // offset 0xF00002 / 2, low half
    check(ld32(0x0AF00000), 0x00010000u);
    checks_end();
}
