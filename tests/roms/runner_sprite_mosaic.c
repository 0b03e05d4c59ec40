// rom: TITLE=RUNOBJMOS CODE=KROM
// Horizontal sprite mosaic over the line's sprite pixels: three 16x16 mosaic
// sprites side by side on a dark backdrop in blocks of 5 across and 3 down,
// none of them starting on a block, the first two overlapping, and a plain
// sprite over the second's right edge. No mosaic sprite shows a gap inside its
// box; where one begins inside a block it takes over the pixel before it.
//   EWRAM word 0  0x600DF00D once the sprites are set
#include "runner_rom.h"

#define MOSAIC REG16(0x0400004C)

static void sprite(u32 index, u32 x, u32 y, u32 tile, u32 mosaic) {
    runner_sprite(index, x, y, tile, 1);
    OAM16[index * 4] = (u16)(OAM16[index * 4] | (mosaic ? 1u << 12 : 0));
}

int main(void) {
    PALETTE[0] = rgb(2, 2, 6);
    runner_palette(256);
    runner_tiles_4bpp(VRAM16 + 0x8000, 16);  // OBJ tiles
    runner_hide_sprites();
    sprite(0, 41, 40, 0, 1);
    sprite(1, 50, 46, 4, 1);   // over the first one's right columns
    sprite(2, 61, 52, 8, 0);   // plain, over the second one's right edge
    sprite(3, 102, 40, 12, 1);
    MOSAIC = (4u << 8) | (2u << 12);
    DISPCNT = (1 << 6) | (1 << 12);
    EWRAM32[0] = 0x600DF00Du;
    runner_enable_vblank_irq();
    for (;;) runner_vblank_wait();
}
