// rom: TITLE=WLFIFODECODE CODE=KWFD
// A sound decoder in IWRAM feeding FIFO A: an ARM routine decodes a 4-bit
// delta stream from the cartridge into one half of a double buffer, while
// timer 0 at 13379 Hz (224 samples a frame) drives DMA 1 from the other
// half. The Thumb main loop paces itself by the samples played: timer 1
// counts timer 0's overflows, and the loop waits until it has counted a
// frame's worth before it swaps the halves, restarts the DMA and decodes the
// next block. EWRAM word 0 counts the blocks decoded.
#include "runner_rom.h"

#define SOUNDCNT_H REG16(0x04000082)
#define SOUNDCNT_X REG16(0x04000084)
#define TM0CNT_L REG16(0x04000100)
#define TM0CNT_H REG16(0x04000102)
#define TM1CNT_L REG16(0x04000104)
#define TM1CNT_H REG16(0x04000106)
#define FIFO_A 0x040000A0u

#define CHUNK 224
#define STREAM 4096

static signed char buffer[2 * CHUNK] __attribute__((aligned(4)));
static u8 stream[STREAM];
static const signed char kDeltas[16] = {0, 1, 2, 4, 8, 13, 21, 34, 0, -1, -2, -4, -8, -13, -21, -34};
static u32 position;
static int level;

__attribute__((section(".iwram"), noinline, long_call, target("arm"))) void decode_block(signed char* out) {
    u32 at = position;
    int value = level;
    for (u32 n = 0; n < CHUNK; n += 2) {
        const u32 byte = stream[at];
        at = (at + 1) & (STREAM - 1);
        value += kDeltas[byte & 15];
        if (value > 127) value = 127;
        if (value < -128) value = -128;
        out[n] = (signed char)value;
        value += kDeltas[byte >> 4];
        if (value > 127) value = 127;
        if (value < -128) value = -128;
        out[n + 1] = (signed char)value;
    }
    position = at;
    level = value;
}

#pragma GCC push_options
#pragma GCC target("thumb")

int main(void) {
    u32 seed = 12345;
    for (u32 i = 0; i < STREAM; ++i) {
        seed = seed * 1103515245u + 12345u;
        stream[i] = (u8)(seed >> 16);
    }
    SOUNDCNT_X = 0x80;
    SOUNDCNT_H = (1 << 2) | (1 << 8) | (1 << 9) | (1 << 11);  // FIFO A, full, both sides, timer 0, reset
    TM1CNT_H = 0x80 | 0x04;                                    // counts the samples
    TM0CNT_L = (u16)(65536 - 1254);
    TM0CNT_H = 0x80;
    u32 half = 0;
    u16 played = TM1CNT_L;
    for (u32 block = 0;; ++block) {
        DMA_CNT_H(1) = 0;
        DMA_SAD(1) = (u32)(buffer + (half ^ 1) * CHUNK);
        DMA_DAD(1) = FIFO_A;
        DMA_CNT_H(1) = (u16)((DMA_DEST_FIXED | DMA_REPEAT | DMA_WORDS | DMA_TIMING(3) | DMA_ENABLE) >> 16);
        decode_block(buffer + half * CHUNK);
        half ^= 1;
        EWRAM32[0] = block + 1;
        played = (u16)(played + CHUNK);
        while (TM1CNT_L != played) {
        }
    }
}

#pragma GCC pop_options
