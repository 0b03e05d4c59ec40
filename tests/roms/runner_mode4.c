// rom: TITLE=RUNMODE4 CODE=KRM4
// Mode 4: two 8-bit pages; page 1 is shown.
#include "runner_rom.h"

int main(void) {
    runner_palette(0);
    volatile u16* page0 = VRAM16;
    volatile u16* page1 = VRAM16 + 0x5000;  // 0x0600A000
    for (u32 y = 0; y < 160; ++y) {
        for (u32 x = 0; x < 240; x += 2) {
            page0[(y * 240 + x) / 2] = 0x0101;
            u32 a = (x * y / 16 + x) & 255, b = ((x + 1) * y / 16 + x + 1) & 255;
            page1[(y * 240 + x) / 2] = (u16)(a | (b << 8));
        }
    }
    DISPCNT = 4 | (1 << 4) | (1 << 10);
    runner_enable_vblank_irq();
    for (;;) runner_vblank_wait();
}
