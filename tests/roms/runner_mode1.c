// rom: TITLE=RUNMODE1 CODE=KRM1
// Mode 1: a text BG0 and a rotated, scaled affine BG2 with wrap-around.
#include "runner_rom.h"

int main(void) {
    runner_palette(0);
    runner_tiles_8bpp(VRAM16, 16);            // char base 0: affine tiles
    runner_tiles_4bpp(VRAM16 + 0x4000, 16);   // char base 2: text tiles
    volatile u16* affine_map = VRAM16 + 0x2000;  // screen base 8, 16x16 bytes
    for (u32 i = 0; i < 128; ++i) affine_map[i] = (u16)((i % 16) | (((i * 5) % 16) << 8));
    volatile u16* text_map = VRAM16 + 0x7C00;
    for (u32 i = 0; i < 1024; ++i) text_map[i] = (u16)((i % 3) ? 0 : (i % 16));
    BGCNT(0) = (31 << 8) | (2 << 2);
    BGCNT(2) = (8 << 8) | (1 << 13) | 1;     // 128x128, wrap
    BGPA(2) = 0xDD;                          // ~cos 30 / 0.83
    BGPB(2) = 0x80;
    BGPC(2) = (u16)-0x80;
    BGPD(2) = 0xDD;
    BGX(2) = 20 << 8;
    BGY(2) = (u32)(-10 << 8);
    DISPCNT = 1 | (1 << 8) | (1 << 10);
    runner_enable_vblank_irq();
    for (;;) runner_vblank_wait();
}
