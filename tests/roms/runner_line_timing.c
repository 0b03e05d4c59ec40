// rom: TITLE=RUNLINETIME CODE=KRLT
// The cycles of a line at which DISPSTAT's H-Blank flag and VCOUNT change,
// measured with timer 0 (one count a cycle). GBATEK, "LCD Dimensions and
// Timings": a line is 308 dots of 4 cycles, 1232 cycles; "Although the
// drawing time is only 960 cycles (240*4), the H-Blank flag is "0" for a
// total of 1006 cycles"; VCOUNT moves on to the next line as the flag falls.
//
// A loop in the cartridge reads DISPSTAT and VCOUNT (one 32-bit read) and
// then the timer, over and over, for some 80 lines. Each change it sees
// lies between two of its reads: the change at cycle c of line n happened
// after the earlier read and no later than the later one. The loop's
// length shares no factor with 1232, so from line to line its reads fall at
// every cycle of the line: the bounds of all lines together leave one
// cycle for each change. That cycle is on the timer's clock, less the fixed
// distance from the status read to the timer read, which the same read
// puts on every change alike, so the distances between changes are exact:
//   the flag's rise after its fall (1006), the next fall after a fall
//   (1232, in that the bounds of every line agree on one cycle), VCOUNT's
//   change against the flag's fall (0).
// Results as in hw_check.h.
#include "hw_check.h"

#define TM0CNT_L REG16(0x04000100)
#define TM0CNT_H REG16(0x04000102)
#define SAMPLES 3000u
#define SAMPLE_BUFFER ((volatile u32*)0x02010000)

// r0: buffer, r1: samples. Each sample: DISPSTAT | VCOUNT << 16, then the
// timer's count.
void sample_line_status(volatile u32* buffer, u32 samples);
__asm__(
    "  .text\n"
    "  .arm\n"
    "  .align 2\n"
    "  .global sample_line_status\n"
    "sample_line_status:\n"
    "  push {r4, r5}\n"
    "  ldr r4, =0x04000004\n"
    "  ldr r5, =0x04000100\n"
    "1:\n"
    "  ldr r2, [r4]\n"
    "  ldrh r3, [r5]\n"
    "  stmia r0!, {r2, r3}\n"
    "  mov r12, r12, lsl r12\n"  // one internal cycle: the loop's length odd
    "  subs r1, r1, #1\n"
    "  bne 1b\n"
    "  pop {r4, r5}\n"
    "  bx lr\n"
    "  .ltorg\n");

// The bounds of one kind of change: its cycle (on the timer's clock, at
// line 0 of the run) is above `lo` - 1 and at most `hi`.
struct Bounds {
    i32 lo, hi;
    u32 seen;
};

static void bound(struct Bounds* b, i32 before, i32 after, u32 line) {
    const i32 base = (i32)(1232u * line);
    if (before - base + 1 > b->lo) b->lo = before - base + 1;
    if (after - base < b->hi) b->hi = after - base;
    ++b->seen;
}

int main(void) {
    checks_begin();
    REG16(0x04000208) = 0;  // IME off: nothing runs between the reads
    DISPCNT = 0x0080;
    TM0CNT_H = 0;
    TM0CNT_L = 0;
    TM0CNT_H = 0x80;
    sample_line_status(SAMPLE_BUFFER, SAMPLES);
    TM0CNT_H = 0;

    struct Bounds fall = {-0x7FFFFFFF, 0x7FFFFFFF, 0}, rise = fall, vcount = fall;
    i32 previous_time = 0;
    u32 previous_status = SAMPLE_BUFFER[0];
    u32 previous_count = SAMPLE_BUFFER[1] & 0xFFFF;
    u32 falls = 0, rises = 0, vcounts = 0;
    for (u32 i = 1; i < SAMPLES; ++i) {
        const u32 status = SAMPLE_BUFFER[2 * i];
        const u32 count = SAMPLE_BUFFER[2 * i + 1] & 0xFFFF;
        const i32 time = previous_time + (i32)((count - previous_count) & 0xFFFF);
        const u32 was = (previous_status >> 1) & 1, is = (status >> 1) & 1;
        if (was && !is) bound(&fall, previous_time, time, falls++);
        // Rises and VCOUNT changes counted from the first fall on (its own
        // VCOUNT change is line 0's).
        if (!was && is && falls != 0) bound(&rise, previous_time, time, rises++);
        if ((status >> 16) != (previous_status >> 16) && falls != 0) bound(&vcount, previous_time, time, vcounts++);
        previous_time = time;
        previous_status = status;
        previous_count = count;
    }

    check(falls >= 60, 1);
    check(rises >= 60, 1);
    // One cycle left for each change.
    check((u32)(fall.hi - fall.lo), 0);
    check((u32)(rise.hi - rise.lo), 0);
    check((u32)(vcount.hi - vcount.lo), 0);
    // The flag is 0 for 1006 cycles of the line; VCOUNT changes with its fall.
    check((u32)(rise.hi - fall.hi), 1006);
    check((u32)(vcount.hi - fall.hi), 0);
    checks_end();
    return 0;
}
