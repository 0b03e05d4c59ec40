// rom: TITLE=RUNBACKDROP CODE=KRBD
// Nothing but the backdrop, from a busy guest that never waits: no
// background is enabled, palette entry 0 is written on every pass of the
// loop, the darkening of the backdrop (BLDY) follows VCOUNT, WIN0 keeps the
// effect to a box that moves every frame and is switched off on every other
// band of 16 lines, and from line 120 on a 16x16 sprite shows over the
// backdrop.
#include "runner_rom.h"

#define WIN1H REG16(0x04000042)
#define BLDY REG16(0x04000054)

int main(void) {
    runner_palette(256);
    runner_tiles_4bpp(VRAM16 + 0x8000, 4);  // OBJ tiles
    runner_hide_sprites();
    runner_sprite(0, 60, 130, 0, 2);
    BLDCNT = (1 << 5) | (3 << 6);  // backdrop first target, brightness down
    WIN0V = (20 << 8) | 140;
    WININ = 1 << 5;                // inside WIN0: effects only
    WINOUT = 0;
    u32 last = 0, frame = 0;
    for (u32 n = 0;; ++n) {
        PALETTE[0] = (u16)(n & 0x7FFF);
        const u32 v = VCOUNT;
        if (v == last) continue;
        last = v;
        if (v == 0) ++frame;
        BLDY = (u16)(v / 10);
        WIN0H = (u16)((((frame * 9) % 200) << 8) | ((frame * 9) % 200 + 40));
        DISPCNT = (u16)((1 << 6) | (((v / 16) & 1) ? 0 : (1 << 13)) | (v >= 120 ? (1 << 12) : 0));
    }
}
