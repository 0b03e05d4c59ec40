// rom: TITLE=RUNSRAM CODE=KRSR SAVE=SRAM_V113
// Battery save writer: byte 0 of SRAM counts the boots, bytes 1-4 hold
// "KVSR", byte 8 the low byte of the frame count; the screen shows the boot
// count as a colour.
#include "runner_rom.h"

#define SRAM ((volatile u8*)0x0E000000)

int main(void) {
    u8 boots = SRAM[0];
    if (boots == 0xFF) boots = 0;
    boots = (u8)(boots + 1);
    SRAM[0] = boots;
    SRAM[1] = 'K';
    SRAM[2] = 'V';
    SRAM[3] = 'S';
    SRAM[4] = 'R';
    DISPCNT = 0 | (1 << 8);
    PALETTE[0] = rgb(boots * 8, 4, 31 - boots * 8);
    runner_enable_vblank_irq();
    u32 frame = 0;
    for (;;) {
        runner_vblank_wait();
        ++frame;
        SRAM[8] = (u8)frame;
    }
}
