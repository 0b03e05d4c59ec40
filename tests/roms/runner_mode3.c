// rom: TITLE=RUNMODE3 CODE=KRM3
// Mode 3: a 15-bit colour gradient with one sprite over it.
#include "runner_rom.h"

int main(void) {
    for (u32 y = 0; y < 160; ++y) {
        for (u32 x = 0; x < 240; ++x) VRAM16[y * 240 + x] = rgb(x / 8, y / 5, (x + y) / 13);
    }
    runner_palette(256);
    runner_tiles_4bpp(VRAM16 + 0xA000, 8);  // bitmap modes: OBJ tiles from 512
    runner_hide_sprites();
    runner_sprite(0, 100, 70, 512, 3);
    DISPCNT = 3 | (1 << 6) | (1 << 10) | (1 << 12);
    runner_enable_vblank_irq();
    for (;;) runner_vblank_wait();
}
