// rom: TITLE=RUNWAITDMA CODE=KRWD
// The wait states changed under a running loop: an HBlank DMA 0 writes
// WAITCNT from a table once per visible line (WS0's first access at 4, 3, 2
// and 8 wait states, its second at 2 or 1, GamePak prefetch on in one of
// them), while a loop of register work in ROM runs across a few hundred
// lines; timers 0 and 1, cascaded, count its cycles. Every path must count
// the same cycles as the wait states of each stretch give.
//   EWRAM word 0  0x600DF00D when done
//   word 1  the loop's result
//   word 2  the loop's cycles
#include "runner_rom.h"

#define WAITCNT REG16(0x04000204)
#define TM0CNT_L REG16(0x04000100)
#define TM0CNT_H REG16(0x04000102)
#define TM1CNT_L REG16(0x04000104)
#define TM1CNT_H REG16(0x04000106)
#define DMA0SAD REG32(0x040000B0)
#define DMA0DAD REG32(0x040000B4)
#define DMA0CNT_L REG16(0x040000B8)
#define DMA0CNT_H REG16(0x040000BA)

#define WAIT_TABLE ((volatile u16*)0x02001000)
#define WAIT_ENTRIES 2048u

static const u16 kWaits[4] = {0x0000, 0x0014, 0x4008, 0x000C};

static u32 mix[16];

// Register work, a multiply and a load from work RAM (whose cycles follow
// GamePak prefetch): the loop is one straight run closed on its head.
static u32 __attribute__((noinline)) churn(u32 n, u32 x) {
    u32 y = 0x1234u;
    do {
        x = x * 5u + 7u;
        y ^= x >> 3;
        y = y * (x | 1u) + mix[x & 15u];
    } while (--n);
    return x ^ y;
}

int main(void) {
    for (u32 i = 0; i < 4; ++i) EWRAM32[i] = 0;
    for (u32 i = 0; i < WAIT_ENTRIES; ++i) WAIT_TABLE[i] = kWaits[i & 3u];
    for (u32 i = 0; i < 16; ++i) mix[i] = i * 0x9E3779B9u;
    TM0CNT_L = 0;
    TM1CNT_L = 0;
    TM1CNT_H = 0x84;  // on, counting timer 0's overflows
    DMA0SAD = (u32)WAIT_TABLE;
    DMA0DAD = 0x04000204u;
    DMA0CNT_L = 1;
    DMA0CNT_H = 0xA240;  // on, HBlank, repeat, 16-bit, source up, destination fixed
    TM0CNT_H = 0x80;     // on, one count per cycle
    const u32 result = churn(20000u, 1u);
    TM0CNT_H = 0;
    DMA0CNT_H = 0;
    EWRAM32[1] = result;
    EWRAM32[2] = ((u32)TM1CNT_L << 16) | TM0CNT_L;
    WAITCNT = 0;
    EWRAM32[0] = 0x600DF00Du;
    for (;;) {
    }
}
