// rom: TITLE=RUNSPINWAKE CODE=KRSW
// Waits in `b .` for the overflow interrupt of timer 0, 32 times for each of
// three waits (ARM in the cartridge, Thumb in the cartridge, ARM in IWRAM),
// each time entered another number of cycles after the timer's start; the
// handler reads timer 0 first thing, which counts on from its reload after
// the overflow, and returns past the `b .`. The CPU takes the interrupt at
// the end of the round of the `b .` in which it arrives, so the 32 reads of
// one wait spread over exactly one round: as many different values as the
// round has cycles.
// EWRAM words: 0 done; per wait w (0 ARM cartridge, 1 Thumb cartridge, 2
// ARM IWRAM) 1 + 3w the largest read less the smallest, 2 + 3w how many
// different values were read, 3 + 3w the smallest (cycles from the overflow).
#include "runner_rom.h"

#define WAITCNT REG16(0x04000204)
#define TM0CNT_L REG16(0x04000100)
#define TM0CNT_H REG16(0x04000102)
#define RELOAD 0xF830u  // overflows 2000 cycles after the start

// What the handler moves the interrupted return address from and to.
volatile u32 wait_from, wait_to, wake_read;

void spin_irq(void);
void arm_wait(void);
void thumb_wait(void);
void iwram_wait(void);
void start_delay_wait(u32 delay, void (*wait)(void));
extern const char arm_spin[], thumb_spin[], iwram_spin[];

__asm__(
    "        .text\n"
    "        .arm\n"
    // IRQ mode, sp at the BIOS's saved r0-r3, r12 and lr (the interrupted
    // instruction + 4).
    "        .global spin_irq\n"
    "spin_irq:\n"
    "        mov     r3, #0x04000000\n"
    "        add     r2, r3, #0x100\n"
    "        ldrh    r0, [r2]\n"  // timer 0, first thing
    "        mov     r1, #0\n"
    "        strh    r1, [r2, #2]\n"  // and stopped
    "        ldr     r1, =wake_read\n"
    "        str     r0, [r1]\n"
    "        add     r3, r3, #0x200\n"
    "        ldrh    r1, [r3, #2]\n"
    "        strh    r1, [r3, #2]\n"  // IF acknowledged
    "        ldr     r2, =0x03007FF8\n"
    "        ldrh    r0, [r2]\n"
    "        orr     r0, r0, r1\n"
    "        strh    r0, [r2]\n"
    "        ldr     r0, [sp, #20]\n"
    "        ldr     r1, =wait_from\n"
    "        ldr     r1, [r1]\n"
    "        cmp     r0, r1\n"
    "        ldreq   r1, =wait_to\n"
    "        ldreq   r1, [r1]\n"
    "        streq   r1, [sp, #20]\n"
    "        bx      lr\n"
    "        .pool\n"
    "        .global arm_wait\n"
    "        .global arm_spin\n"
    "arm_wait:\n"
    "arm_spin:\n"
    "        b       arm_spin\n"
    "        bx      lr\n"
    "        .thumb\n"
    "        .global thumb_wait\n"
    "        .global thumb_spin\n"
    "        .type   thumb_wait, %function\n"
    "        .thumb_func\n"
    "thumb_wait:\n"
    "thumb_spin:\n"
    "        b       thumb_spin\n"
    "        bx      lr\n"
    "        .align  2\n"
    "        .arm\n"
    "        .section .iwram, \"ax\"\n"
    "        .global iwram_wait\n"
    "        .global iwram_spin\n"
    "iwram_wait:\n"
    "iwram_spin:\n"
    "        b       iwram_spin\n"
    "        bx      lr\n"
    // start_delay_wait(r0 = delay 0 .. 31, r1 = the wait): starts timer 0,
    // runs delay / 4 + 1 rounds of a loop of 4 cycles and delay % 4 + 1 of
    // one of 5 (IWRAM: 1 cycle an instruction, 3 a taken branch), then calls
    // the wait. Its 32 delays cover every cycle of a round of 3, 11 or 20.
    "        .global start_delay_wait\n"
    "start_delay_wait:\n"
    "        stmfd   sp!, {r4, lr}\n"
    "        mov     r4, r1\n"
    "        and     r1, r0, #3\n"
    "        add     r1, r1, #1\n"
    "        mov     r0, r0, lsr #2\n"
    "        add     r0, r0, #1\n"
    "        mov     r2, #0x04000000\n"
    "        add     r2, r2, #0x100\n"
    "        mov     r3, #0xC0\n"
    "        strh    r3, [r2, #2]\n"  // timer 0 on, interrupt at overflow, 1 count a cycle
    "1:      subs    r0, r0, #1\n"
    "        bne     1b\n"
    "2:      subs    r1, r1, #1\n"
    "        mov     r0, r0\n"
    "        bne     2b\n"
    "        mov     lr, pc\n"
    "        bx      r4\n"
    "        ldmfd   sp!, {r4, lr}\n"
    "        bx      lr\n"
    "        .text\n");

struct Wait {
    void (*enter)(void);
    const char* spin;
    u32 size;  // of the `b .`
};

int main(void) {
    for (u32 i = 0; i < 16; ++i) EWRAM32[i] = 0;
    WAITCNT = 0;
    BIOS_IRQ_HANDLER = (u32)spin_irq;
    IE = 1 << 3;  // timer 0
    IME = 1;
    void (*volatile start)(u32, void (*)(void)) = start_delay_wait;
    const struct Wait waits[3] = {
        {arm_wait, arm_spin, 4}, {thumb_wait, thumb_spin, 2}, {iwram_wait, iwram_spin, 4}};
    for (u32 w = 0; w < 3; ++w) {
        u32 reads[32];
        for (u32 delay = 0; delay < 32; ++delay) {
            TM0CNT_H = 0;
            TM0CNT_L = RELOAD;
            wait_from = (u32)waits[w].spin + 4;
            wait_to = (u32)waits[w].spin + 4 + waits[w].size;
            start(delay, waits[w].enter);
            reads[delay] = (wake_read - RELOAD) & 0xFFFF;
        }
        u32 lo = reads[0], hi = reads[0], distinct = 0;
        for (u32 i = 0; i < 32; ++i) {
            if (reads[i] < lo) lo = reads[i];
            if (reads[i] > hi) hi = reads[i];
            u32 seen = 0;
            for (u32 j = 0; j < i; ++j) seen |= reads[j] == reads[i];
            distinct += !seen;
        }
        EWRAM32[1 + 3 * w] = hi - lo;
        EWRAM32[2 + 3 * w] = distinct;
        EWRAM32[3 + 3 * w] = lo;
    }
    EWRAM32[0] = 0x600DF00D;
    for (;;) runner_vblank_wait();
}
