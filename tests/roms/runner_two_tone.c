// rom: TITLE=RUNTWOTONE CODE=KRTT
// Two steady tones for measuring pitch at the host: a square wave of
// 131072 / (2048 - 1750) = 439.83 Hz on PSG channel 2, and a 512 Hz sawtooth
// on Direct Sound A, fed from a 32-sample table in ROM by DMA 1 on timer 0 at
// 16384 Hz. Each FIFO refill takes 16 samples, so every second refill ends
// the table; the DMA 1 interrupt then points the channel at its start again.
// No BIOS calls: the main loop halts through HALTCNT. EWRAM word 0 counts
// the refills.
#include "runner_rom.h"

#define SOUND2CNT_L REG16(0x04000068)
#define SOUND2CNT_H REG16(0x0400006C)
#define SOUNDCNT_L REG16(0x04000080)
#define SOUNDCNT_H REG16(0x04000082)
#define SOUNDCNT_X REG16(0x04000084)
#define FIFO_A 0x040000A0u
#define SOUNDBIAS REG16(0x04000088)
#define TM0CNT_L REG16(0x04000100)
#define TM0CNT_H REG16(0x04000102)
#define HALTCNT (*(volatile u8*)0x04000301)

#define IRQ_DMA1 (1u << 9)
#define FIFO_DMA (DMA_ENABLE | DMA_IRQ | DMA_TIMING(3) | DMA_WORDS | DMA_REPEAT | DMA_DEST_FIXED)

// One period of the sawtooth: 32 samples from -64 up to +60.
static const signed char kSaw[32] __attribute__((aligned(4))) = {
    -64, -60, -56, -52, -48, -44, -40, -36, -32, -28, -24, -20, -16, -12, -8, -4,
    0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,  56, 60};

static void start_fifo_dma(void) {
    DMA_CNT_H(1) = 0;
    DMA_SAD(1) = (u32)kSaw;
    DMA_DAD(1) = FIFO_A;
    DMA_CNT(1) = FIFO_DMA;
}

static void sound_irq(void) {
    u16 flags = IF;
    if (flags & IRQ_DMA1) {
        const u32 refills = EWRAM32[0] + 1;
        EWRAM32[0] = refills;
        if ((refills & 1) == 0) start_fifo_dma();
    }
    IF = flags;
    BIOS_IRQ_FLAGS = (u16)(BIOS_IRQ_FLAGS | flags);
}

int main(void) {
    EWRAM32[0] = 0;
    DISPCNT = 0;
    SOUNDCNT_X = 0x80;                          // master enable
    SOUNDCNT_L = 0x77 | (1u << 9) | (1u << 13);  // PSG full volume, channel 2 both sides
    SOUNDCNT_H = 2 | (1u << 2) | (3u << 8) | (1u << 11);  // PSG 100%, A 100% both sides on timer 0, A reset
    SOUNDBIAS = 0x4200;                         // 65536 Hz output, bias 0x200
    SOUND2CNT_L = (2u << 6) | (8u << 12);       // 50% duty, volume 8, no envelope
    SOUND2CNT_H = 1750 | (1u << 15);            // 439.83 Hz, restart, no length
    BIOS_IRQ_HANDLER = (u32)sound_irq;
    start_fifo_dma();
    IE = IRQ_DMA1;
    IME = 1;
    TM0CNT_L = 0xFC00;  // 1024 cycles a sample
    TM0CNT_H = 0x80;
    for (;;) HALTCNT = 0;
}
