// rom: TITLE=RUNSERIALREG CODE=KRSR
// The serial port's registers with no cable, no transfer started (GBATEK,
// "GBA Communication Ports": SIO Normal, Multi-Player and UART modes,
// General Purpose and JOY Bus modes, and the I/O map): SIOCNT keeps its
// read-only bits whatever is written (the SI line in normal mode, the
// terminals, ID and error flag in multi-player mode, the FIFO and error
// flags in UART mode), reads bits 4-6 as 0 in normal mode and bit 15 as 0
// always; RCNT shows bits 0-8 and 14-15; the data registers read back;
// JOYCNT's interrupt flags clear when written with 1 and its bit 6 holds;
// JOYSTAT holds bits 4-5 only; the unused halfwords beside them read 0 and
// the unused words between them read as the open bus. Results as in
// hw_check.h.
#include "hw_check.h"

#define SIOCNT REG16(0x04000128)
#define RCNT REG16(0x04000134)
#define START 0x0080u

int main(void) {
    checks_begin();
    RCNT = 0;
    // Normal mode, the start bit left clear: what a write sets, and the SI
    // line as it was.
    SIOCNT = 0;
    u32 line = SIOCNT & 0x0004;
    SIOCNT = 0xFFFF & ~(0x2000u | START);
    check(SIOCNT & ~0x0004u, 0x5F0B);
    check(SIOCNT & 0x0004u, line);
    // Multi-player: bits 2-6 are the port's.
    SIOCNT = 0x2000;
    line = SIOCNT & 0x007C;
    SIOCNT = 0x6F7F;
    check(SIOCNT & ~0x007Cu, 0x6F03);
    check(SIOCNT & 0x007Cu, line);
    SIOCNT = 0x2000 | 0x007C;
    check(SIOCNT & 0x007Cu, line);
    // UART: bits 4-6 are the port's; bit 7 is the data length, and no
    // transfer starts.
    SIOCNT = 0x3000;
    line = SIOCNT & 0x0070;
    SIOCNT = 0xFFFF & ~START;
    check(SIOCNT & ~0x0070u, 0x7F0F);
    check(SIOCNT & 0x0070u, line);
    *(volatile u8*)0x04000128 = 0xFF;  // a byte write follows the same rules
    check(SIOCNT & ~0x0070u, 0x7F8F);
    for (volatile u32 spin = 0; spin < 200; ++spin) {
    }
    check(SIOCNT & ~0x0070u, 0x7F8F);
    check(IF & 0x80, 0);
    SIOCNT = 0;
    RCNT = 0xFFFF;
    check(RCNT, 0xC1FF);
    RCNT = 0;
    // Data registers.
    REG32(0x04000120) = 0x89ABCDEFu;
    check(REG32(0x04000120), 0x89ABCDEFu);
    REG32(0x04000124) = 0x01234567u;
    check(REG32(0x04000124), 0x01234567u);
    REG16(0x0400012A) = 0xA55Au;
    check(REG16(0x0400012A), 0xA55Au);
    // JOY bus registers.
    REG16(0x04000140) = 0xFFFF;
    check(REG16(0x04000140), 0x0040);
    *(volatile u8*)0x04000141 = 0xFF;
    check(REG16(0x04000140), 0x0040);
    REG16(0x04000140) = 0;
    check(REG32(0x04000140), 0);
    REG32(0x04000150) = 0x13572468u;
    check(REG32(0x04000150), 0x13572468u);
    REG32(0x04000154) = 0x24681357u;
    check(REG32(0x04000154), 0x24681357u);
    REG16(0x04000158) = 0xFFFF;
    check(REG32(0x04000158), 0x0030);
    REG16(0x04000158) = 0;
    // Unused halves and words.
    REG16(0x04000136) = 0xFFFF;
    check(REG32(0x04000134), 0);
    check(via(rom_arm_ld32, 0x0400012C), PROBE_ARM_MARK);
    check(via(rom_arm_ld32, 0x04000138), PROBE_ARM_MARK);
    check(via(rom_arm_ld32, 0x04000144), PROBE_ARM_MARK);
    check(via(rom_arm_ld32, 0x0400014C), PROBE_ARM_MARK);
    check(via(rom_arm_ld32, 0x0400015C), PROBE_ARM_MARK);
    checks_end();
}
