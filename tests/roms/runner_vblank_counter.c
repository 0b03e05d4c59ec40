// rom: TITLE=RUNVBLANK CODE=KRVB
// Counts VBlank interrupts (EWRAM word 1) and the frames its main loop saw
// (EWRAM word 0), and draws one mode-3 row per frame in a colour of its own.
#include "runner_rom.h"

int main(void) {
    DISPCNT = 3 | (1 << 10);
    runner_enable_vblank_irq();
    EWRAM32[0] = 0;
    for (;;) {
        runner_vblank_wait();
        u32 frame = EWRAM32[0] + 1;
        EWRAM32[0] = frame;
        u32 row = frame % 160;
        u16 colour = rgb(frame, frame >> 2, 31 - (frame & 31));
        for (u32 x = 0; x < 240; ++x) VRAM16[row * 240 + x] = colour;
    }
}
