// rom: TITLE=WLFIFOSTEREO CODE=KWFS
// Stereo PCM playback through both Direct Sound FIFOs: timer 0 at 18157 Hz
// (304 samples a frame) drives DMA 1 into FIFO A (right) and DMA 2 into
// FIFO B (left) from two double buffers in EWRAM. Each VBlank the Thumb
// main loop in the cartridge restarts both DMAs on the half filled last
// frame and fills the other half of each from two waves with a panning
// volume. EWRAM word 0 counts the frames.
#include "runner_rom.h"

#define SOUNDCNT_H REG16(0x04000082)
#define SOUNDCNT_X REG16(0x04000084)
#define TM0CNT_L REG16(0x04000100)
#define TM0CNT_H REG16(0x04000102)
#define FIFO_A 0x040000A0u
#define FIFO_B 0x040000A4u

#define CHUNK 304

static signed char right[2 * CHUNK] __attribute__((aligned(4)));
static signed char left[2 * CHUNK] __attribute__((aligned(4)));
static volatile u32 half;

static void start_fifo_dma(int channel, const signed char* from, u32 fifo) {
    DMA_CNT_H(channel) = 0;
    DMA_SAD(channel) = (u32)from;
    DMA_DAD(channel) = fifo;
    DMA_CNT_H(channel) = (u16)((DMA_DEST_FIXED | DMA_REPEAT | DMA_WORDS | DMA_TIMING(3) | DMA_ENABLE) >> 16);
}

// Called by the BIOS in ARM state at VBlank: the halves filled last frame start playing.
__attribute__((target("arm"))) static void stereo_irq(void) {
    const u16 flags = IF;
    if (flags & 1) {
        start_fifo_dma(1, right + (half ^ 1) * CHUNK, FIFO_A);
        start_fifo_dma(2, left + (half ^ 1) * CHUNK, FIFO_B);
    }
    IF = flags;
    BIOS_IRQ_FLAGS = (u16)(BIOS_IRQ_FLAGS | flags);
}

#pragma GCC push_options
#pragma GCC target("thumb")

static void vblank_intr_wait(void) {
    __asm__ volatile("swi 5" ::: "r0", "r1", "r2", "r3", "r12", "memory", "cc");
}

static void fill(u32 frame, signed char* r, signed char* l) {
    const int pan = (int)(frame & 63) - 32;
    const int volume_r = 32 + pan, volume_l = 32 - pan;
    u32 phase_r = frame * CHUNK * 3, phase_l = frame * CHUNK * 5;
    for (u32 n = 0; n < CHUNK; ++n) {
        const int saw = (int)(phase_r & 255) - 128;
        const int square = (phase_l & 128) ? 100 : -100;
        r[n] = (signed char)((saw * volume_r) >> 6);
        l[n] = (signed char)((square * volume_l) >> 6);
        phase_r += 3;
        phase_l += 5;
    }
}

int main(void) {
    SOUNDCNT_X = 0x80;
    // FIFO A right at full volume on timer 0, FIFO B left at full volume on
    // timer 0, both reset.
    SOUNDCNT_H = (1 << 2) | (1 << 3) | (1 << 8) | (1 << 11) | (1 << 13) | (1 << 15);
    TM0CNT_L = (u16)(65536 - 924);
    TM0CNT_H = 0x80;
    BIOS_IRQ_HANDLER = (u32)stereo_irq;
    DISPSTAT = 1 << 3;
    IE = 1;
    IME = 1;
    for (u32 frame = 0;; ++frame) {
        vblank_intr_wait();
        fill(frame, right + half * CHUNK, left + half * CHUNK);
        half ^= 1;
        EWRAM32[0] = frame;
    }
}

#pragma GCC pop_options
