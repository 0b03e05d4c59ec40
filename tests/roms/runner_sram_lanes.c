// rom: TITLE=RUNSRLANE CODE=KRSL SAVE=SRAM_V113
// Halfword and word stores to SRAM at unaligned addresses: the byte lane the
// address selects lands at that address. Reads repeat the byte of the
// aligned-down address.
//   SRAM 0x00-0x07 as stored; EWRAM word 0  halfword read at 0x0E000002
//   EWRAM word 1  0x600DF00D when done
#include "runner_rom.h"

static inline void store16(u32 address, u16 value) {
    __asm__ volatile("strh %0, [%1]" ::"r"(value), "r"(address) : "memory");
}
static inline void store32(u32 address, u32 value) {
    __asm__ volatile("str %0, [%1]" ::"r"(value), "r"(address) : "memory");
}
static inline u16 load16(u32 address) {
    u32 value;
    __asm__ volatile("ldrh %0, [%1]" : "=r"(value) : "r"(address) : "memory");
    return (u16)value;
}

int main(void) {
    for (u32 i = 0; i < 8; ++i) ((volatile u8*)0x0E000000)[i] = 0;
    store16(0x0E000000, 0xAABB);      // lane 0: 0xBB at 0
    store16(0x0E000001, 0xAABB);      // lane 1: 0xAA at 1
    store32(0x0E000002, 0x11223344u); // lane 2: 0x22 at 2
    store32(0x0E000007, 0x11223344u); // lane 3: 0x11 at 7
    store32(0x0E000004, 0x55667788u); // lane 0: 0x88 at 4
    EWRAM32[0] = load16(0x0E000002);  // byte at 2, repeated
    EWRAM32[1] = 0x600DF00Du;
    DISPCNT = 3 | (1 << 10);
    for (;;) {
    }
}
