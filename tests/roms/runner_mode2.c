// rom: TITLE=RUNMODE2 CODE=KRM2
// Mode 2: two affine backgrounds, BG3 shown only inside window 0.
#include "runner_rom.h"

int main(void) {
    runner_palette(0);
    runner_tiles_8bpp(VRAM16, 16);
    volatile u16* map2 = VRAM16 + 0x2000;  // screen base 8
    volatile u16* map3 = VRAM16 + 0x2400;  // screen base 9
    for (u32 i = 0; i < 128; ++i) {
        map2[i] = (u16)((i % 16) | (((i + 3) % 16) << 8));
        map3[i] = (u16)(((i * 7) % 16) | (((i * 3) % 16) << 8));
    }
    BGCNT(2) = (8 << 8) | (1 << 13) | 1 | (1 << 14);  // 256x256, wrap
    BGCNT(3) = (9 << 8) | (1 << 13);
    BGPA(2) = 0x100;
    BGPD(2) = 0x100;
    BGPA(3) = 0x60;
    BGPB(3) = 0x40;
    BGPC(3) = (u16)-0x40;
    BGPD(3) = 0x60;
    BGX(3) = 64 << 8;
    WIN0H = (60 << 8) | 180;
    WIN0V = (40 << 8) | 120;
    WININ = (1 << 3) | (1 << 2);
    WINOUT = 1 << 2;
    DISPCNT = 2 | (1 << 10) | (1 << 11) | (1 << 13);
    runner_enable_vblank_irq();
    for (;;) runner_vblank_wait();
}
