// rom: TITLE=RUNSHIFTS CODE=KRSH
// Shifts by a register over every kind of count (0, 1 to 31, 32, more than
// 32, and counts whose low byte is one of those), some with flags nobody
// reads before the next flag-setting instruction overwrites them, some whose
// flags are read by a carry-in, in straight code that runs many times a
// frame. Every result and the flags of each pass go to EWRAM, a checksum of
// them to the palette.
#include "runner_rom.h"

static const u32 kCounts[] = {0u, 1u, 7u, 31u, 32u, 33u, 255u, 256u, 0x120u, 0xFFFFFF1Fu, 0x21u, 0x40u};
#define COUNTS (sizeof kCounts / sizeof kCounts[0])

int main(void) {
    // The counts are read from EWRAM: a load from the cartridge would leave
    // the straight code before the shifts.
    for (u32 k = 0; k < COUNTS; ++k) EWRAM32[128 + k] = kCounts[k];
    u32 sum = 0;
    for (u32 n = 0;; ++n) {
        for (u32 k = 0; k < COUNTS; ++k) {
            const u32 value = (0x80000001u ^ (n * 0x9E3779B9u)) | (k << 12);
            const u32 count = EWRAM32[128 + k];
            u32 lsl, lsr, asr, ror, carry;
            __asm__ volatile(
                // No flags: the shifts' carry-outs are read by nothing.
                "mov %0, %5, lsl %6\n\t"
                "mov %1, %5, lsr %6\n\t"
                "mov %2, %5, asr %6\n\t"
                "mov %3, %5, ror %6\n\t"
                // Flags written again before anything reads them.
                "movs %4, %5, lsl %6\n\t"
                "eors %4, %4, %5, lsr %6\n\t"
                "adds %0, %0, %4\n\t"
                "movs %4, %5, asr %6\n\t"
                "subs %1, %1, %4\n\t"
                // Flags read: the carry of an arithmetic shift, then of a
                // logical one, each by an add with carry.
                "movs %4, %5, asr %6\n\t"
                "adc %2, %2, #0\n\t"
                "movs %4, %5, lsr %6\n\t"
                "adcs %3, %3, %4\n\t"
                "mov %4, #0\n\t"
                "adc %4, %4, #0\n\t"
                : "=&r"(lsl), "=&r"(lsr), "=&r"(asr), "=&r"(ror), "=&r"(carry)
                : "r"(value), "r"(count)
                : "cc");
            EWRAM32[16 + 5 * k] = lsl;
            EWRAM32[17 + 5 * k] = lsr;
            EWRAM32[18 + 5 * k] = asr;
            EWRAM32[19 + 5 * k] = ror;
            EWRAM32[20 + 5 * k] = carry;
            sum += lsl ^ (lsr << 1) ^ (asr << 2) ^ (ror << 3) ^ carry;
        }
        EWRAM32[2] = n;
        PALETTE[0] = (u16)(sum & 0x7FFF);
    }
}
