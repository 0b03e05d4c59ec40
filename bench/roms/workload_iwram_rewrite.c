// rom: TITLE=WLIWRAM_REWR CODE=KWIR
// A timing test harness: before each test it copies a small ARM routine
// from the cartridge into IWRAM and patches the test's count into the
// routine's first instruction, then starts timer 0, calls the routine, stops
// the timer and keeps what it counted. Four routines take turns and the
// count changes from test to test, so the routine's bytes are new before
// almost every call. After every 64 tests a helper that the start-up code
// copied to IWRAM once (and that nothing rewrites) folds the results of the
// round into a checksum. It never waits.
//   EWRAM word 0  rounds done
//   EWRAM word 1  sum of the timer counts
//   EWRAM word 2  checksum of the routines' results
#include "runner_rom.h"

#define TM0CNT_L REG16(0x04000100)
#define TM0CNT_H REG16(0x04000102)

enum { kRoutineWords = 8, kRoutines = 4, kRound = 64 };
#define ROUTINE ((volatile u32*)0x03006000)

// Each routine: r0 the argument, r1 the count (the first instruction, mov
// r1, #count, is patched), the result in r0; eight words apiece.
extern const u32 test_routines[kRoutines * kRoutineWords];
__asm__(
    "    .section .rodata\n"
    "    .balign 4\n"
    "    .arm\n"
    "    .global test_routines\n"
    "test_routines:\n"
    // an add loop
    "    mov r1, #1\n"
    "1:  add r0, r0, r1\n"
    "    subs r1, r1, #1\n"
    "    bne 1b\n"
    "    bx lr\n"
    "    nop\n    nop\n    nop\n"
    // a multiply-accumulate loop
    "    mov r1, #1\n"
    "1:  mla r0, r1, r0, r1\n"
    "    subs r1, r1, #1\n"
    "    bne 1b\n"
    "    bx lr\n"
    "    nop\n    nop\n    nop\n"
    // loads from the stack
    "    mov r1, #1\n"
    "1:  ldr r2, [sp]\n"
    "    add r0, r0, r2, ror #3\n"
    "    subs r1, r1, #1\n"
    "    bne 1b\n"
    "    bx lr\n"
    "    nop\n    nop\n"
    // rotates and a conditional
    "    mov r1, #1\n"
    "1:  eor r0, r1, r0, ror #7\n"
    "    tst r0, #4\n"
    "    addne r0, r0, #0x11\n"
    "    subs r1, r1, #1\n"
    "    bne 1b\n"
    "    bx lr\n"
    "    nop\n"
    "    .text\n");

static u32 results[kRound];

// Copied to IWRAM at start and never written again.
__attribute__((section(".iwram"), noinline, long_call)) u32 fold_round(const u32* values, u32 n, u32 sum) {
    for (u32 i = 0; i < n; ++i) sum = (sum ^ values[i]) * 16777619u + (values[i] >> 5);
    return sum;
}

int main(void) {
    EWRAM32[0] = 0;
    EWRAM32[1] = 0;
    EWRAM32[2] = 2166136261u;
    for (u32 test = 0;; ++test) {
        const u32* from = &test_routines[(test % kRoutines) * kRoutineWords];
        for (u32 i = 0; i < kRoutineWords; ++i) ROUTINE[i] = from[i];
        ROUTINE[0] = 0xE3A01000u | (1 + test % 61);  // mov r1, #count
        __asm__ volatile("" ::: "memory");
        TM0CNT_H = 0;
        TM0CNT_L = 0;
        TM0CNT_H = 0x80;
        const u32 r = ((u32(*)(u32))ROUTINE)(test);
        TM0CNT_H = 0;
        EWRAM32[1] += TM0CNT_L;
        results[test % kRound] = r;
        if (test % kRound == kRound - 1) {
            EWRAM32[2] = fold_round(results, kRound, EWRAM32[2]);
            EWRAM32[0] += 1;
        }
    }
}
