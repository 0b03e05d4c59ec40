// rom: TITLE=RUNDMA CODE=KRDM
// DMA as a guest sees it. An immediate DMA 3 fills the mode-3 picture; a
// VBlank DMA 1 copies one row into VRAM each frame; an HBlank DMA 0 writes
// one halfword per visible line; a timer-paced sound FIFO DMA 2 raises its
// interrupt; a video-capture DMA 3 ends by itself while the guest waits on
// its enable bit, after one unit at line 2 without the repeat bit and one
// unit per line 2-161 with it; DMA 0 with start timing 3 moves nothing.
//   EWRAM word 0  frames        word 1  FIFO DMA interrupts
//   word 2  capture completions  word 3  capture interrupts
//   word 4  capture units moved in the repeating run (destination words changed)
//   word 5  1 when DMA 0 with timing 3 left its destination alone and stayed enabled
//   word 6  lines the HBlank DMA wrote in the last whole frame
//   word 7  capture units moved in the single run
#include "runner_rom.h"

#define TM0CNT_L REG16(0x04000100)
#define TM0CNT_H REG16(0x04000102)
#define SOUNDCNT_H REG16(0x04000082)
#define SOUNDCNT_X REG16(0x04000084)
#define FIFO_B 0x040000A4u

#define HBLANK_LOG ((volatile u16*)0x06012C00)  // below the picture: lines of the HBlank DMA
#define CAPTURE_DEST ((volatile u32*)0x02001000)

static u32 fill_word;
static u16 row_source[240];
static u16 hblank_value;
static u32 fifo_source[64];
static u32 capture_source[4];
static u32 dummy_dest;

static void dma_irq(void) {
    u16 flags = IF;
    if (flags & (1 << 10)) EWRAM32[1] = EWRAM32[1] + 1;  // DMA 2
    if (flags & (1 << 11)) EWRAM32[3] = EWRAM32[3] + 1;  // DMA 3
    IF = flags;
    BIOS_IRQ_FLAGS = (u16)(BIOS_IRQ_FLAGS | flags);
}

static void wait_vblank_start(void) {
    while (DISPSTAT & 1) {
    }
    while ((DISPSTAT & 1) == 0) {
    }
}

int main(void) {
    for (u32 i = 0; i < 8; ++i) EWRAM32[i] = 0;
    DISPCNT = 3 | (1 << 10);
    BIOS_IRQ_HANDLER = (u32)dma_irq;
    IE = (1 << 10) | (1 << 11);
    IME = 1;

    fill_word = rgb(4, 8, 20) * 0x10001u;
    DMA_SAD(3) = (u32)&fill_word;
    DMA_DAD(3) = 0x06000000;
    DMA_CNT(3) = DMA_ENABLE | DMA_WORDS | (2u << 23) | (240 * 160 / 2);  // source fixed

    for (u32 x = 0; x < 240; ++x) row_source[x] = rgb(x, 31 - x / 8, 16);
    hblank_value = rgb(31, 0, 31);

    // DMA 0 with timing 3 (no capture on this channel) must never move.
    dummy_dest = 0x12345678;
    DMA_SAD(0) = (u32)&fill_word;
    DMA_DAD(0) = (u32)&dummy_dest;
    DMA_CNT(0) = DMA_ENABLE | DMA_TIMING(3) | DMA_WORDS | 1;

    // Sound FIFO B from timer 0, with its interrupt.
    for (u32 i = 0; i < 64; ++i) fifo_source[i] = i * 0x01010101u;
    SOUNDCNT_X = 0x80;
    SOUNDCNT_H = (1 << 13) | (1 << 12);  // FIFO B right and left, timer 0
    DMA_SAD(2) = (u32)fifo_source;
    DMA_DAD(2) = FIFO_B;
    DMA_CNT(2) = DMA_ENABLE | DMA_IRQ | DMA_REPEAT | DMA_WORDS | DMA_TIMING(3) | 4;
    TM0CNT_L = 65536 - 512;
    TM0CNT_H = 0x80;

    for (;;) {
        wait_vblank_start();
        const u32 frame = EWRAM32[0];
        EWRAM32[0] = frame + 1;
        if (frame == 2) {
            // VBlank DMA 1: one row at line 150, at the next VBlank.
            DMA_SAD(1) = (u32)row_source;
            DMA_DAD(1) = 0x06000000 + 150 * 480;
            DMA_CNT(1) = DMA_ENABLE | DMA_TIMING(1) | 240;
            EWRAM32[5] = dummy_dest == 0x12345678 && (DMA_CNT_H(0) & 0x8000) != 0;
        }
        if (frame >= 2) {
            // HBlank DMA 0: one halfword per visible line into a log below
            // the picture, re-armed at each VBlank.
            if (frame >= 3) {
                u32 lines = 0;
                for (u32 i = 0; i < 170; ++i) lines += HBLANK_LOG[i] == hblank_value;
                EWRAM32[6] = lines;
            }
            DMA_CNT(0) = 0;
            for (u32 i = 0; i < 170; ++i) HBLANK_LOG[i] = 0;
            DMA_SAD(0) = (u32)&hblank_value;
            DMA_DAD(0) = (u32)HBLANK_LOG;
            DMA_CNT(0) = DMA_ENABLE | DMA_REPEAT | DMA_TIMING(2) | (2u << 23) | 1;  // source fixed
        }
        if (frame == 5 || frame == 9) {
            // Video capture: one word per line into a buffer, source fixed,
            // started on line 0; at frame 5 a single transfer, at frame 9
            // repeating over a whole frame's lines 2-161.
            for (u32 i = 0; i < 200; ++i) CAPTURE_DEST[i] = 0;
            while (REG16(0x04000006) != 0) {
            }
            capture_source[0] = 0xC0FFEE00u + frame;
            DMA_SAD(3) = (u32)capture_source;
            DMA_DAD(3) = (u32)CAPTURE_DEST;
            const u32 repeat = frame == 9 ? DMA_REPEAT : 0;
            DMA_CNT(3) = DMA_ENABLE | DMA_IRQ | repeat | DMA_WORDS | DMA_TIMING(3) | (2u << 23) | 1;
            while (DMA_CNT_H(3) & 0x8000) {
            }
            u32 moved = 0;
            for (u32 i = 0; i < 200; ++i) moved += CAPTURE_DEST[i] == 0xC0FFEE00u + frame;
            EWRAM32[repeat ? 4 : 7] = moved;
            EWRAM32[2] = EWRAM32[2] + 1;
        }
    }
}
