// rom: TITLE=RUNMODE0 CODE=KRM0
// Mode 0: two text backgrounds (4bpp with flips and palette banks; 8bpp
// scrolled), two sprites, alpha blending of BG1 over BG0.
#include "runner_rom.h"

int main(void) {
    runner_palette(0);
    runner_palette(256);
    runner_tiles_4bpp(VRAM16, 16);
    runner_tiles_8bpp(VRAM16 + 0x2000, 8);  // char base 1 (0x06004000)
    volatile u16* map0 = VRAM16 + 0x7C00;   // screen base 31
    volatile u16* map1 = VRAM16 + 0x7800;   // screen base 30
    for (u32 i = 0; i < 1024; ++i) {
        map0[i] = (u16)((i % 16) | ((i / 7 % 4) << 10) | ((i % 5) << 12));
        map1[i] = (u16)((i / 3) % 8);
    }
    BGCNT(0) = (31 << 8) | 1;
    BGCNT(1) = (30 << 8) | (1 << 2) | (1 << 7);
    BGHOFS(1) = 13;
    BGVOFS(1) = 5;
    runner_tiles_4bpp(VRAM16 + 0x8000, 16);  // OBJ tiles
    runner_hide_sprites();
    runner_sprite(0, 40, 30, 0, 1);
    runner_sprite(1, 180, 100, 4, 2);
    BLDCNT = (1 << 1) | (1 << 6) | (1 << 8);
    BLDALPHA = 8 | (8 << 8);
    DISPCNT = 0 | (1 << 6) | (1 << 8) | (1 << 9) | (1 << 12);
    runner_enable_vblank_irq();
    for (;;) runner_vblank_wait();
}
