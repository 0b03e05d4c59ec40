// rom: TITLE=RUNHALTWAKE CODE=KRHW
// Halts (the BIOS Halt call) until each HBlank interrupt and reads the
// free-running timer 0 once it is awake. The CPU wakes at the HBlank itself,
// so with the same path from each wake to the read, the reads lie exactly one
// line (1232 cycles) apart, however long the path from the read to the next
// Halt was. EWRAM words: 0 the wakes, 1 the intervals that were not one line,
// 2 the first of those.
#include "runner_rom.h"

#define TM0CNT_L REG16(0x04000100)
#define TM0CNT_H REG16(0x04000102)

static void hblank_irq(void) {
    u16 flags = IF;
    IF = flags;
    BIOS_IRQ_FLAGS = (u16)(BIOS_IRQ_FLAGS | flags);
}

int main(void) {
    EWRAM32[0] = 0;
    EWRAM32[1] = 0;
    EWRAM32[2] = 0;
    BIOS_IRQ_HANDLER = (u32)hblank_irq;
    TM0CNT_L = 0;
    TM0CNT_H = 0x80;  // running, one count per cycle
    DISPSTAT = 1 << 4;
    IE = 2;
    IME = 1;
    u32 previous = 0;
    for (u32 n = 0;; ++n) {
        __asm__ volatile("swi 0x020000" ::: "r0", "r1", "r2", "r3", "r12", "memory", "cc");
        const u32 now = TM0CNT_L;
        const u32 interval = (now - previous) & 0xFFFF;
        previous = now;
        if (n != 0 && interval != 1232) {
            if (EWRAM32[1] == 0) EWRAM32[2] = interval;
            EWRAM32[1] = EWRAM32[1] + 1;
        }
        EWRAM32[0] = n + 1;
    }
}
