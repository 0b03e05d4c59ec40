// rom: TITLE=RUNIOCYCLE CODE=KRIC
// The cycle within a load or store at which its I/O access happens, timed
// by timers 0 and 1 at one count a cycle, as hardware tests time it: a
// timer started by a store counts from that store's write, a load reads
// the counter at its read.
//
// The ARM7TDMI data sheet (ARM DDI 0029E, Instruction Cycle Timings): every
// instruction fetches an opcode in its first cycle; a load reads in its
// second (LDR: fetch, read, internal), a store writes in its second (STR:
// fetch, write), a block transfer moves its registers one a cycle after
// the other from its second (LDM: fetch, then the reads; STM: fetch, then
// the writes), a swap reads in its second cycle and writes in its third. Its cycle counts (LDR 1S+1N+1I, STR 2N, LDM nS+1N+1I, STM
// (n-1)S+2N) are those of its later cycles and of the fetch after it: a
// store's second N, a load's S, is the next instruction's opcode fetch.
// GBATEK, memory timings: I/O 1 cycle for any width; the cartridge at
// WAITCNT 0 (WS0 4 and 2 waits) 5 cycles for a first 16-bit access and 3
// for a second, so an ARM opcode fetch there is N+S = 8 cycles, or 2S = 6.
//
// So from the write of a STRH in the cartridge (ARM) to the read of the
// LDRH after it: the write (1) and the LDRH's fetch after a store (N, 8):
// 9. An LDM reads its second register 1 cycle after its first; an STM
// writes its second register 1 cycle after its first. GBATEK gives no
// figure for a delay between a timer's start and its first count; these
// counts take none. Results as in hw_check.h.
#include "hw_check.h"

#define TMCNT_L(t) REG16(0x04000100 + 4 * (t))
#define TMCNT_H(t) REG16(0x04000102 + 4 * (t))
#define WAITCNT REG16(0x04000204)

// Both timers stopped, reload 0.
static void timers_stopped(void) {
    for (u32 t = 0; t < 2; ++t) {
        TMCNT_H(t) = 0;
        TMCNT_L(t) = 0;
    }
}

int main(void) {
    checks_begin();
    WAITCNT = 0;  // prefetch off
    const u32 on = 0x80;  // enable, one count a cycle

    // STRH starts timer 0; the next instruction, an LDRH, reads it.
    timers_stopped();
    {
        u32 count;
        __asm__ volatile(
            "strh %[on], [%[tm], #2]\n\t"
            "ldrh %[count], [%[tm]]\n\t"
            : [count] "=&r"(count)
            : [tm] "r"(0x04000100), [on] "r"(on)
            : "memory");
        check(count, 1 + 8);  // the write, the LDRH's fetch (N)
    }

    // Two STRH start timer 0, then timer 1 (9 cycles apart, as above); an
    // LDM reads both counters, timer 1's 1 cycle after timer 0's.
    timers_stopped();
    {
        u32 first, second;
        __asm__ volatile(
            "strh %[on], [%[tm], #2]\n\t"
            "strh %[on], [%[tm], #6]\n\t"
            "ldmia %[tm], {r0, r1}\n\t"
            "mov %[first], r0\n\t"
            "mov %[second], r1\n\t"
            : [first] "=&r"(first), [second] "=&r"(second)
            : [tm] "r"(0x04000100), [on] "r"(on)
            : "r0", "r1", "memory");
        check(first & 0xFFFF, 2 * (1 + 8));        // two STRH
        check(second & 0xFFFF, (1 + 8) + 1);       // the second STRH, then the LDM's first read
    }

    // One STM starts timer 0 and, 1 cycle later, timer 1 (reload 0 and
    // control 0x80 in each word); two LDRH read them.
    timers_stopped();
    {
        u32 count0, count1;
        __asm__ volatile(
            "mov r2, %[word]\n\t"
            "mov r3, %[word]\n\t"
            "stmia %[tm], {r2, r3}\n\t"
            "ldrh %[c0], [%[tm]]\n\t"
            "ldrh %[c1], [%[tm], #4]\n\t"
            : [c0] "=&r"(count0), [c1] "=&r"(count1)
            : [tm] "r"(0x04000100), [word] "r"(on << 16)
            : "r2", "r3", "memory");
        // STM's writes (2) and the fetch after them (N, 8) up to the first
        // LDRH's read; that LDRH's read, internal cycle and fetch (S, 6).
        check(count0, 2 + 8);
        check(count1, (2 + 8) + (1 + 1 + 6) - 1);
    }

    // SWP reads TM0CNT and then writes it, starting timer 0 (reload 0) 1
    // cycle after its read; an LDRH reads the counter. SWP is 1S+2N+1I: its
    // read, its write, an internal cycle and the fetch after it (S, 6).
    timers_stopped();
    {
        u32 old, count;
        __asm__ volatile(
            "swp %[old], %[word], [%[tm]]\n\t"
            "ldrh %[count], [%[tm]]\n\t"
            : [old] "=&r"(old), [count] "=&r"(count)
            : [tm] "r"(0x04000100), [word] "r"(on << 16)
            : "memory");
        check(old >> 16, 0);  // the control read before the write: stopped
        check(count, (1 + 1 + 1 + 6) - 1);  // from the write: the write, I, fetch
    }
    timers_stopped();
    checks_end();
}
