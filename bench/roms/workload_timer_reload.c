// rom: TITLE=WLTIMERRLD CODE=KWTR
// Tight loops in IWRAM reading and restarting timers, the way a timer
// hardware test measures its counters: for each prescaler and a series of
// reload values, timer 2 is stopped, given the reload, started, and polled
// until it has counted a few steps; timer 3 runs free with its overflow
// interrupt, and the handler counts the overflows. The counts read go into
// a checksum; EWRAM word 0 counts the rounds, word 1 holds the checksum and
// word 2 the overflows.
#include "runner_rom.h"

#define TM2CNT_L REG16(0x04000108)
#define TM2CNT_H REG16(0x0400010A)
#define TM3CNT_L REG16(0x0400010C)
#define TM3CNT_H REG16(0x0400010E)

static volatile u32 overflows;

__attribute__((target("arm"))) static void timer_irq(void) {
    const u16 flags = IF;
    if (flags & (1 << 6)) ++overflows;
    IF = flags;
    BIOS_IRQ_FLAGS = (u16)(BIOS_IRQ_FLAGS | flags);
}

__attribute__((section(".iwram"), noinline, long_call, target("arm"))) u32 measure_round(u32 round) {
    u32 sum = 0;
    for (u32 prescaler = 0; prescaler < 2; ++prescaler) {
        for (u32 i = 0; i < 16; ++i) {
            const u32 reload = 0xFF00u - i * 0x40u - (round & 7u);
            TM2CNT_H = 0;
            TM2CNT_L = (u16)reload;
            TM2CNT_H = (u16)(0x80 | prescaler);
            const u32 until = reload + 8 + i;
            while (TM2CNT_L < until) {
            }
            sum = sum * 31 + TM2CNT_L + TM3CNT_L;
        }
    }
    TM2CNT_H = 0;
    return sum;
}

#pragma GCC push_options
#pragma GCC target("thumb")

int main(void) {
    BIOS_IRQ_HANDLER = (u32)timer_irq;
    TM3CNT_L = 0;
    TM3CNT_H = 0x80 | 0x40;  // every 65536 cycles, with its interrupt
    IE = 1 << 6;
    IME = 1;
    for (u32 round = 0;; ++round) {
        EWRAM32[1] = measure_round(round) ^ EWRAM32[1];
        EWRAM32[2] = overflows;
        EWRAM32[0] = round + 1;
    }
}

#pragma GCC pop_options
