// rom: TITLE=RUNOBJRASTER CODE=KROR
// OAM changed while the picture is drawn, as games move sprites: an HBlank
// DMA writes sprite 0's x for the next line on every visible line (a 64x64
// sprite drawn as a slanted band), the main loop hides sprite 2 from line
// 100 on by a CPU write in the middle of the frame, and moves sprite 1 and
// shows sprite 2 again in every VBlank. Mode 0, sprites only, 1D mapping,
// sprite 1 semi-transparent over the others.
#include "runner_rom.h"

// Sprite 0's attribute 1 for lines 0..160: x, 64x64.
#define X_OF_LINE ((volatile u16*)0x02000100)

// OBJ `index`: 4bpp, `size` 0-3 of the square shape, at (x, y).
static void sprite(u32 index, u32 x, u32 y, u32 size, u32 a0, u32 tile, u32 palette_bank) {
    OAM16[index * 4 + 0] = (u16)((y & 255) | a0);
    OAM16[index * 4 + 1] = (u16)((x & 511) | (size << 14));
    OAM16[index * 4 + 2] = (u16)(tile | (palette_bank << 12));
}

int main(void) {
    runner_palette(256);
    PALETTE[0] = rgb(4, 6, 10);
    runner_tiles_4bpp(VRAM16 + 0x8000, 64);  // OBJ tiles
    runner_hide_sprites();
    for (u32 l = 0; l <= 160; ++l) X_OF_LINE[l] = (u16)(((10 + l + (l / 16) * 6) & 511) | (3u << 14));
    sprite(0, 10, 40, 3, 0, 0, 1);
    sprite(2, 20, 92, 1, 0, 4, 3);
    BLDCNT = (1 << 12) | (1 << 13);
    BLDALPHA = 9 | (7 << 8);
    DISPCNT = (1 << 6) | (1 << 12);
    runner_enable_vblank_irq();
    for (u32 frame = 0;; ++frame) {
        runner_vblank_wait();
        // In VBlank: line 0's x, the DMA for lines 1..160 armed anew, sprite
        // 1 moved, sprite 2 shown.
        DMA_CNT(0) = 0;
        OAM16[1] = X_OF_LINE[0];
        DMA_SAD(0) = (u32)(X_OF_LINE + 1);
        DMA_DAD(0) = 0x07000002;
        DMA_CNT(0) = DMA_ENABLE | DMA_HBLANK | DMA_REPEAT | DMA_DEST_FIXED | 1;
        sprite(1, (frame * 7) % 200, 60 + frame % 50, 2, 1u << 10, 8, 2);
        OAM16[2 * 4] = (u16)(92 & 255);
        while (VCOUNT != 100) {
        }
        OAM16[2 * 4] = 1 << 9;  // hidden from line 100 on
    }
}
