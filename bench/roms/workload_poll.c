// rom: TITLE=WLPOLL CODE=KWPL
// Waits for VBlank the way many homebrew programs do, by polling VCOUNT
// (halfword reads) and then DISPSTAT (word reads, which see VCOUNT in the
// upper half), then redraws four moving rectangles in mode 3. EWRAM word 0
// counts the frames drawn.
#include "runner_rom.h"

#define DISPSTAT_WORD REG32(0x04000004)

static void wait_vblank(void) {
    while (VCOUNT >= 160) {}             // leave the VBlank we may be in
    while (VCOUNT < 160) {}              // ldrh
    while ((DISPSTAT_WORD & 1) == 0) {}  // ldr: the VBlank flag
}

static void rect(u32 x, u32 y, u32 w, u32 h, u16 colour) {
    for (u32 j = 0; j < h; ++j) {
        volatile u16* row = VRAM16 + (y + j) * 240 + x;
        for (u32 i = 0; i < w; ++i) row[i] = colour;
    }
}

int main(void) {
    DISPCNT = 3 | (1 << 10);
    for (u32 frame = 0;; ++frame) {
        wait_vblank();
        for (u32 k = 0; k < 4; ++k) {
            const u32 x = (frame * (k + 1) * 3 + k * 50) % 208, y = (frame * (k + 2) + k * 30) % 136;
            rect(x, y, 32, 24, rgb(frame + k * 8, k * 9 + frame / 4, 31 - k * 5));
        }
        EWRAM32[0] = frame;
    }
}
