// rom: TITLE=RUNMOSAIC CODE=KRMZ
// Mosaic in mode 1: a text BG0 on the left half (WIN0) and a rotated affine
// BG2 on the right, both in blocks of 6 across and 4 down; three 32x32
// sprites: a regular one with mosaic (5 across, 7 down), the same without,
// and a rotated double-size affine one with mosaic.
#include "runner_rom.h"

#define MOSAIC REG16(0x0400004C)

// OBJ `index` as a 32x32 4bpp sprite; `a0` adds the attribute 0 bits above
// the y coordinate, `a1` those of attribute 1 above x.
static void sprite32(u32 index, u32 x, u32 y, u32 a0, u32 a1, u32 palette_bank) {
    OAM16[index * 4 + 0] = (u16)((y & 255) | a0);
    OAM16[index * 4 + 1] = (u16)((x & 511) | (2u << 14) | a1);
    OAM16[index * 4 + 2] = (u16)(palette_bank << 12);
}

int main(void) {
    runner_palette(0);
    runner_palette(256);
    runner_tiles_8bpp(VRAM16, 16);            // char base 0: affine tiles
    runner_tiles_4bpp(VRAM16 + 0x4000, 16);   // char base 2: text tiles
    runner_tiles_4bpp(VRAM16 + 0x8000, 16);   // OBJ tiles
    volatile u16* affine_map = VRAM16 + 0x2000;  // screen base 8, 16x16 bytes
    for (u32 i = 0; i < 128; ++i) affine_map[i] = (u16)((i % 16) | (((i * 5) % 16) << 8));
    volatile u16* text_map = VRAM16 + 0x7C00;  // screen base 31
    for (u32 i = 0; i < 1024; ++i) text_map[i] = (u16)(((i * 7) % 16) | ((i % 5) << 12));

    BGCNT(0) = (31 << 8) | (2 << 2) | (1 << 6);
    BGCNT(2) = (8 << 8) | (1 << 13) | (1 << 6) | 1;  // 128x128, wrap, mosaic
    BGHOFS(0) = 3;
    BGVOFS(0) = 2;
    BGPA(2) = 0xDD;
    BGPB(2) = 0x80;
    BGPC(2) = (u16)-0x80;
    BGPD(2) = 0xDD;
    BGX(2) = 20 << 8;
    BGY(2) = (u32)(-10 << 8);
    MOSAIC = 0x5 | (0x3 << 4) | (0x4 << 8) | (0x6 << 12);

    runner_hide_sprites();
    sprite32(0, 30, 100, 1 << 12, 0, 1);                       // regular, mosaic
    sprite32(1, 160, 100, 0, 0, 1);                            // regular, none
    sprite32(2, 72, 10, (1 << 8) | (1 << 9) | (1 << 12), 0, 2);  // affine, double size, mosaic
    OAM16[3] = 0xB5;   // group 0: about 45 degrees, scale 1
    OAM16[7] = 0xB5;
    OAM16[11] = (u16)-0xB5;
    OAM16[15] = 0xB5;

    WIN0H = 120;
    WIN0V = 160;
    WININ = (1 << 0) | (1 << 4);
    WINOUT = (1 << 2) | (1 << 4);
    DISPCNT = 1 | (1 << 6) | (1 << 8) | (1 << 10) | (1 << 12) | (1 << 13);
    runner_enable_vblank_irq();
    for (;;) runner_vblank_wait();
}
