// rom: TITLE=RUNRASTER CODE=KRRS
// Raster status seen by a busy guest that never halts: frames counted by
// polling DISPSTAT's VBlank bit (even frames with a halfword load, odd ones
// with a word load that also returns VCOUNT), the VCOUNT read at each VBlank,
// HBlanks seen on line 40, and the VCOUNT-match interrupt on line 100.
//   EWRAM word 0  frames polled          word 1  VCOUNT-match interrupts
//   word 2  VCOUNT at the last VBlank    word 3  VCOUNT in the last match handler
//   word 4  frames whose word load showed VCOUNT 160 in its upper half
//   word 5  HBlank flags seen on line 40  word 6  POSTFLG at start
#include "runner_rom.h"

#define DISPSTAT_VCOUNT REG32(0x04000004)
#define POSTFLG (*(volatile u8*)0x04000300)

static void raster_irq(void) {
    u16 flags = IF;
    if (flags & 4) {
        EWRAM32[1] = EWRAM32[1] + 1;
        EWRAM32[3] = VCOUNT;
    }
    IF = flags;
}

int main(void) {
    for (u32 i = 0; i < 8; ++i) EWRAM32[i] = 0;
    EWRAM32[6] = POSTFLG;
    DISPCNT = 3 | (1 << 10);
    BIOS_IRQ_HANDLER = (u32)raster_irq;
    DISPSTAT = (1 << 5) | (100 << 8);  // VCOUNT match on line 100, its interrupt on
    IE = 4;
    IME = 1;
    for (;;) {
        const u32 frame = EWRAM32[0];
        if (frame & 1) {
            while (DISPSTAT_VCOUNT & 1) {
            }
            u32 both;
            while (((both = DISPSTAT_VCOUNT) & 1) == 0) {
            }
            if ((both >> 16) == 160) EWRAM32[4] = EWRAM32[4] + 1;
        } else {
            while (DISPSTAT & 1) {
            }
            while ((DISPSTAT & 1) == 0) {
            }
        }
        EWRAM32[2] = VCOUNT;
        EWRAM32[0] = frame + 1;
        while (VCOUNT != 40) {
        }
        while ((DISPSTAT & 2) == 0) {
        }
        EWRAM32[5] = EWRAM32[5] + 1;
        VRAM16[(frame % 160) * 240] = rgb(frame, 31, 0);
    }
}
