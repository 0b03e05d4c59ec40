// rom: TITLE=RUNOPENBUS CODE=KROB
// Reads nothing answers return the last fetched opcode (GBATEK, "GBA
// Unpredictable Things", unused memory area): for ARM code the word at
// [$+8]; for Thumb code in the cartridge (16-bit bus) the halfword at [$+4]
// in both halves; for Thumb code in IWRAM at a 4-byte aligned $+4 the
// halfword at [$+4] below and, above, the one at [$+2] the bus held from
// the fetch before. The BIOS read from outside it returns the BIOS's last
// fetched opcode: the same on every read while no BIOS code ran between,
// and not its bytes. Results as in hw_check.h.
#include "hw_check.h"

static const u32 kUnmapped[] = {
    0x00004000, 0x00FFFFFC, 0x01000000, 0x01FFFFFC, 0x04000400, 0x0400A000,
    0x10000000, 0x80000000, 0xFFFFFFFC,
};

int main(void) {
    checks_begin();
    const u32 thumb_rom = PROBE_THUMB_MARK * 0x10001u;
    const u32 thumb_iwram = PROBE_THUMB_MARK | 0x4770u << 16;
    for (u32 i = 0; i < sizeof kUnmapped / sizeof kUnmapped[0]; ++i) {
        const u32 a = kUnmapped[i];
        check(via(rom_arm_ld32, a), PROBE_ARM_MARK);
        check(via(rom_arm_ld16, a + 2), PROBE_ARM_MARK >> 16);
        check(via(rom_arm_ld8, a + 3), PROBE_ARM_MARK >> 24);
        check(via(rom_thumb_ld32, a), thumb_rom);
        check(via(iwram_arm_ld32, a), PROBE_ARM_MARK);
        check(via(iwram_thumb_ld32, a), thumb_iwram);
    }
    // An open-bus I/O word from Thumb code.
    check(via(rom_thumb_ld32, 0x04000010), thumb_rom);
    check(via(iwram_thumb_ld32, 0x040000B0), thumb_iwram);
    // The protected BIOS: one latched word, whatever the address.
    const u32 latch = via(rom_arm_ld32, 0x00000000);
    check(via(rom_arm_ld32, 0x00000100), latch);
    check(via(iwram_arm_ld32, 0x00003FFC), latch);
    check(via(rom_arm_ld16, 0x00000002), latch >> 16);
    check(via(rom_arm_ld8, 0x00000001), (latch >> 8) & 0xFF);
    check(latch != PROBE_ARM_MARK, 1);  // not the open bus
    checks_end();
}
