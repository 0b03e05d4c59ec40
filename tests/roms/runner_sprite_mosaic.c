// rom: TITLE=RUNOBJMOS CODE=KROM
// Horizontal sprite mosaic, 5 columns a block and no vertical mosaic, on
// line 40, the top row of three 16x16 sprites on a dark backdrop. Each
// block of a mosaic sprite shows the sprite's own pixel on the block's first
// screen column ("the upper-left covered pixel" of the block), so:
//   sprite 0 (mosaic, x 40): its first texel is transparent, and the whole
//     block 40-44 shows the backdrop; block 45-49 shows texel 5 throughout
//   sprite 1 (plain, x 70..85) and sprite 2 (mosaic, x 86): the block 85-89
//     starts on sprite 1's last column, so sprite 2 shows nothing at 86-89
//     (and sprite 1 does not spread into it); block 90-94 shows texel 4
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
    runner_tiles_4bpp(VRAM16 + 0x8000, 16);  // OBJ tiles: texel (x, y) of tile t is ((x ^ y) + t) & 15
    runner_hide_sprites();
    sprite(0, 40, 40, 0, 1);
    sprite(1, 70, 40, 4, 0);
    sprite(2, 86, 40, 9, 1);
    MOSAIC = 4u << 8;
    DISPCNT = (1 << 6) | (1 << 12);
    EWRAM32[0] = 0x600DF00Du;
    runner_enable_vblank_irq();
    for (;;) runner_vblank_wait();
}
