// rom: TITLE=RUNKEYS CODE=KRKE
// Echoes the key input: EWRAM word 0 counts frames, halfword 0x02000010 + 2f
// holds KEYINPUT as read at frame f (a ring: frame f + 256 takes f's place),
// and the backdrop colour shows the keys.
#include "runner_rom.h"

#define KEY_LOG ((volatile u16*)0x02000010)

int main(void) {
    DISPCNT = 0 | (1 << 8);
    runner_enable_vblank_irq();
    EWRAM32[0] = 0;
    for (;;) {
        runner_vblank_wait();
        u32 frame = EWRAM32[0] + 1;
        EWRAM32[0] = frame;
        u16 keys = (u16)(KEYINPUT & 0x3FF);
        KEY_LOG[frame & 255] = keys;
        PALETTE[0] = (u16)(keys ^ 0x3FF) << 5;
    }
}
