// rom: TITLE=RUNBGENA CODE=KRBE
// A background switched on in the middle of the frame: every frame BG0 (one
// colour over the whole screen) is switched on at the start of line 80 and
// off at the start of line 120. It shows from line 83 (the enable takes three
// lines) to line 119 (switched off, it is gone at once).
//   EWRAM word 0  frames      word 2  0x600DF00D once the layer is set
#include "runner_rom.h"

int main(void) {
    PALETTE[0] = rgb(2, 2, 6);
    PALETTE[1] = rgb(31, 24, 0);
    for (u32 i = 0; i < 16; ++i) VRAM32[i] = 0x11111111u;  // tile 0: colour 1
    for (u32 i = 0; i < 1024; ++i) VRAM16[0x4000 + i] = 0;  // screen base 16
    BGCNT(0) = 16 << 8;
    DISPCNT = 0;
    EWRAM32[0] = 0;
    EWRAM32[2] = 0x600DF00Du;
    for (;;) {
        while (VCOUNT != 80) {
        }
        DISPCNT = 1 << 8;
        while (VCOUNT != 120) {
        }
        DISPCNT = 0;
        EWRAM32[0] = EWRAM32[0] + 1;
    }
}
