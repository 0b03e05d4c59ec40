// rom: TITLE=RUNMODE5 CODE=KRM5
// Mode 5: a 160x128 15-bit bitmap, scaled up by the BG2 matrix.
#include "runner_rom.h"

int main(void) {
    for (u32 y = 0; y < 128; ++y) {
        for (u32 x = 0; x < 160; ++x) VRAM16[y * 160 + x] = rgb(x / 5, (x ^ y) / 8, y / 4);
    }
    BGPA(2) = 0xAB;  // 240 -> 160 across
    BGPD(2) = 0xCD;  // 160 -> 128 down
    DISPCNT = 5 | (1 << 10);
    runner_enable_vblank_irq();
    for (;;) runner_vblank_wait();
}
