// rom: TITLE=RUNTIMERVAL CODE=KRTV
// What the timers' registers read (GBATEK, "GBA Timers"): the counter at
// the cycle of the read; a start (enable going from 0 to 1) loads the
// reload value, a control write while running does not; the reload value
// written while running waits for the next overflow or start; a stopped
// timer holds its count; TM0 ignores the count-up bit; a count-up timer
// counts the overflows of the one below it and nothing while that one is
// stopped; the interrupt request flag is set at the overflow; prescalers
// 64, 256 and 1024 divide the clock. The exact cycles between a start and
// the first count are left to the timing images: the checks here give a
// range a few instructions wide. Results as in hw_check.h.
#include "hw_check.h"

#define TMCNT_L(t) REG16(0x04000100 + 4 * (t))
#define TMCNT_H(t) REG16(0x04000102 + 4 * (t))
#define TM_ON 0x80u
#define TM_IRQ 0x40u
#define TM_CASCADE 0x04u

static void stop_all(void) {
    for (u32 t = 0; t < 4; ++t) TMCNT_H(t) = 0;
}

static u32 in_range(u32 v, u32 lo, u32 hi) { return v >= lo && v <= hi; }

int main(void) {
    checks_begin();
    stop_all();

    // A start loads the reload value; a read a few instructions later sees
    // it counted on by those cycles, a second read further still.
    static const u16 kReloads[] = {0x0000, 0x1234, 0x8000, 0xFF80};
    for (u32 i = 0; i < 4; ++i) {
        TMCNT_L(0) = kReloads[i];
        TMCNT_H(0) = TM_ON;
        const u32 a = TMCNT_L(0);
        const u32 b = TMCNT_L(0);
        TMCNT_H(0) = 0;
        check(in_range(a, kReloads[i], kReloads[i] + 0x0F), 1);
        check(in_range((b - a) & 0xFFFF, 1, 0x0F), 1);
    }

    // Stopped, the count holds; a restart reloads.
    TMCNT_L(1) = 0x4000;
    TMCNT_H(1) = TM_ON | 3;  // 1024 cycles a count
    TMCNT_H(1) = 0;
    const u32 held = TMCNT_L(1);
    check(held, 0x4000);
    for (volatile u32 spin = 0; spin < 50; ++spin) {
    }
    check(TMCNT_L(1), held);
    // A new reload value while running takes effect only at a start.
    TMCNT_H(1) = TM_ON | 3;
    TMCNT_L(1) = 0x8000;
    check(TMCNT_L(1), 0x4000);
    TMCNT_H(1) = TM_ON | TM_IRQ | 3;  // a control write while running: no reload
    check(TMCNT_L(1), 0x4000);
    TMCNT_H(1) = 0;
    TMCNT_H(1) = TM_ON | 3;
    check(TMCNT_L(1), 0x8000);
    TMCNT_H(1) = 0;

    // The reload value is taken at the overflow.
    TMCNT_L(0) = 0xFF80;
    TMCNT_H(0) = TM_ON;
    TMCNT_L(0) = 0xF000;
    u32 last = TMCNT_L(0), now;
    while ((now = TMCNT_L(0)) >= last) last = now;
    TMCNT_H(0) = 0;
    check(in_range(now, 0xF000, 0xF040), 1);

    // TM0 counts cycles with the count-up bit set.
    TMCNT_L(0) = 0;
    TMCNT_H(0) = TM_ON | TM_CASCADE;
    for (volatile u32 spin = 0; spin < 4; ++spin) {
    }
    check(TMCNT_L(0) > 8, 1);
    TMCNT_H(0) = 0;

    // Count-up: TM1 counts TM0's overflows (one each 256 cycles), TM2 counts
    // TM1's (TM1 overflows at its every count) and TM3 TM2's.
    TMCNT_L(1) = 0xFFFF;
    TMCNT_H(1) = TM_ON | TM_CASCADE;
    TMCNT_L(2) = 0;
    TMCNT_H(2) = TM_ON | TM_CASCADE;
    TMCNT_L(3) = 0;
    TMCNT_H(3) = TM_ON | TM_CASCADE;
    for (volatile u32 spin = 0; spin < 10; ++spin) {
    }
    check(TMCNT_L(2), 0);  // TM0 stopped: nothing counts
    TMCNT_L(0) = 0xFF00;
    TMCNT_H(0) = TM_ON;
    while (TMCNT_L(2) < 5) {
    }
    TMCNT_H(0) = 0;
    const u32 counted = TMCNT_L(2);
    check(in_range(counted, 5, 6), 1);
    check(TMCNT_L(1), 0xFFFF);  // reloaded at each overflow
    check(TMCNT_L(3), 0);       // TM2 has not overflowed
    for (volatile u32 spin = 0; spin < 10; ++spin) {
    }
    check(TMCNT_L(2), counted);  // frozen with TM0
    // TM2 from 0xFFFF: its next overflow is TM3's first count.
    TMCNT_H(2) = 0;
    TMCNT_L(2) = 0xFFFF;
    TMCNT_H(2) = TM_ON | TM_CASCADE;
    TMCNT_H(0) = TM_ON;
    while (TMCNT_L(3) == 0) {
    }
    TMCNT_H(0) = 0;
    check(TMCNT_L(3), 1);
    check(TMCNT_L(2), 0xFFFF);
    stop_all();

    // The interrupt flag rises at the overflow: clear before it, set by
    // the read that sees the count wrapped.
    IME = 0;
    IF = 0xFFFF;
    TMCNT_L(0) = 0xFF00;
    TMCNT_H(0) = TM_ON | TM_IRQ;
    check(IF & 8, 0);
    last = TMCNT_L(0);
    u32 flag_before = 0;
    for (;;) {
        const u32 flag = IF & 8;
        now = TMCNT_L(0);
        if (now < last) break;
        flag_before |= flag;
        last = now;
    }
    check(flag_before, 0);
    check(IF & 8, 8);
    TMCNT_H(0) = 0;
    IF = 8;
    check(IF & 8, 0);

    // Prescalers: started one after the other and stopped by one block
    // store, the slower ones count the faster one's count divided.
    TMCNT_L(0) = 0;
    TMCNT_L(1) = 0;
    TMCNT_L(2) = 0;
    TMCNT_L(3) = 0;
    REG32(0x04000100) = TM_ON << 16;
    REG32(0x04000104) = (TM_ON | 1) << 16;
    REG32(0x04000108) = (TM_ON | 2) << 16;
    REG32(0x0400010C) = (TM_ON | 3) << 16;
    for (volatile u32 spin = 0; spin < 800; ++spin) {
    }
    {
        register u32 r0 __asm__("r0") = 0x04000100;
        register u32 r1 __asm__("r1") = 0;
        register u32 r2 __asm__("r2") = 0;
        register u32 r3 __asm__("r3") = 0;
        register u32 r4 __asm__("r4") = 0;
        __asm__ volatile("stmia r0, {r1, r2, r3, r4}" : : "r"(r0), "r"(r1), "r"(r2), "r"(r3), "r"(r4) : "memory");
    }
    const u32 c0 = TMCNT_L(0), c1 = TMCNT_L(1), c2 = TMCNT_L(2), c3 = TMCNT_L(3);
    check(c0 > 2048, 1);
    check(in_range(c1, (c0 >> 6) - 1, (c0 >> 6) + 1), 1);
    check(in_range(c2, (c0 >> 8) - 1, (c0 >> 8) + 1), 1);
    check(in_range(c3, (c0 >> 10) - 1, (c0 >> 10) + 1), 1);
    checks_end();
}
