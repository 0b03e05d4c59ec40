// rom: TITLE=WLTIMERPOLL CODE=KWTP
// A timer demo that paces itself by polling the timer counters: timer 0
// runs free at 1/64 of the clock with timer 1 counting its overflows, and
// the Thumb main loop in the cartridge waits for timer 0 to pass each step
// of 256 counts, then moves a colour bar; after the last step it waits for
// the counter to wrap. EWRAM word 0 counts the steps, word 1 the wraps.
#include "runner_rom.h"

#define TM0CNT_L REG16(0x04000100)
#define TM0CNT_H REG16(0x04000102)
#define TM1CNT_L REG16(0x04000104)
#define TM1CNT_H REG16(0x04000106)

#pragma GCC push_options
#pragma GCC target("thumb")

int main(void) {
    DISPCNT = 0x0003 | (1 << 10);  // mode 3, BG2
    TM1CNT_H = 0x80 | 0x04;        // counts timer 0's overflows
    TM0CNT_L = 0;
    TM0CNT_H = 0x80 | 0x01;  // 1/64
    u32 steps = 0;
    for (;;) {
        for (u32 target = 0x100; target < 0x10000; target += 0x100) {
            while (TM0CNT_L < target) {
            }
            const u32 line = (steps * 3) % 160;
            volatile u16* row = VRAM16 + line * 240;
            for (u32 x = 0; x < 240; x += 8) row[x] = (u16)(steps + x);
            EWRAM32[0] = ++steps;
        }
        // Timer 0 wraps (timer 1 counts the overflow).
        while (TM0CNT_L > 0xFF) {
        }
        EWRAM32[1] = TM1CNT_L;
    }
}

#pragma GCC pop_options
