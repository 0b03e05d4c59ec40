// rom: TITLE=RUNAFFRASTER CODE=KRAR
// Affine backgrounds on some bands of lines only: an HBlank DMA writes the
// next line's DISPCNT on every visible line, giving bands of 16 lines in
// mode 1 (BG2), in mode 0 with nothing enabled (the backdrop alone) and in
// mode 2 (BG2 and BG3). The reference points step on every line, shown or
// not: the main loop writes BG2X on line 20 and BG2PD on line 120, both in
// backdrop bands, so that the next affine band starts from what the hardware
// kept. The backdrop colour changes every frame.
#include "runner_rom.h"

// DISPCNT for lines 0..160.
#define DISPCNT_OF_LINE ((volatile u16*)0x02000100)

static u16 dispcnt_of(u32 line) {
    switch ((line / 16) % 3) {
        case 0: return 1 | (1 << 10);
        case 1: return 0;
        default: return 2 | (1 << 10) | (1 << 11);
    }
}

static void wait_line(u32 line) {
    while (VCOUNT != line) {
    }
}

int main(void) {
    runner_palette(0);
    runner_tiles_8bpp(VRAM16, 16);
    volatile u16* map2 = VRAM16 + 0x2000;  // screen base 8
    volatile u16* map3 = VRAM16 + 0x2400;  // screen base 9
    for (u32 i = 0; i < 512; ++i) {
        map2[i] = (u16)((i % 16) | (((i + 5) % 16) << 8));
        map3[i] = (u16)(((i * 7) % 16) | (((i * 3) % 16) << 8));
    }
    BGCNT(2) = (8 << 8) | (1 << 14) | (1 << 13) | 1;  // 256x256, wrap
    BGCNT(3) = (9 << 8) | (1 << 14);                  // 256x256, no wrap
    for (u32 l = 0; l <= 160; ++l) DISPCNT_OF_LINE[l] = dispcnt_of(l);
    runner_enable_vblank_irq();
    for (u32 frame = 0;; ++frame) {
        runner_vblank_wait();
        PALETTE[0] = rgb(frame % 32, 10, 31 - frame % 32);
        BGPA(2) = 0x100;
        BGPB(2) = 0x30;
        BGPC(2) = 0;
        BGPD(2) = 0x110;
        BGX(2) = 0;
        BGY(2) = (u32)(frame * 3) << 8;
        BGPA(3) = 0xE0;
        BGPB(3) = (u16)-0x20;
        BGPC(3) = 0x18;
        BGPD(3) = 0xF0;
        BGX(3) = 16 << 8;
        BGY(3) = (u32)-(8 << 8) & 0x0FFFFFFF;
        DMA_CNT(0) = 0;
        DISPCNT = DISPCNT_OF_LINE[0];
        DMA_SAD(0) = (u32)(DISPCNT_OF_LINE + 1);
        DMA_DAD(0) = 0x04000000;
        DMA_CNT(0) = DMA_ENABLE | DMA_HBLANK | DMA_REPEAT | DMA_DEST_FIXED | 1;
        wait_line(20);
        BGX(2) = (u32)(frame * 40 + 100) << 8;
        wait_line(120);
        BGPD(2) = 0x0C0;
    }
}
