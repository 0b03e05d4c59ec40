// rom: TITLE=WLMIXER CODE=KWMX
// The way common sound drivers work: an ARM mixer in IWRAM mixes 8 voices
// into one half of a double buffer each frame, and timer 0 at 13379 Hz
// (224 samples a frame) drives DMA 1 feeding the other half to FIFO A. A
// little Thumb logic in the cartridge waits with VBlankIntrWait and steps a
// sequencer over the voices. EWRAM word 0 counts the frames mixed.
#include "runner_rom.h"

#define SOUNDCNT_H REG16(0x04000082)
#define SOUNDCNT_X REG16(0x04000084)
#define TM0CNT_L REG16(0x04000100)
#define TM0CNT_H REG16(0x04000102)
#define FIFO_A 0x040000A0u

#define CHUNK 224
#define VOICES 8

struct Voice {
    u32 phase, step;  // 24.8 position in the 256-sample wave
    int volume;       // 0..64
    const signed char* wave;
};

static signed char waves[2][256] __attribute__((aligned(4)));
static signed char buffer[2 * CHUNK] __attribute__((aligned(4)));
static struct Voice voices[VOICES];
static volatile u32 half;  // the half the mixer writes next

__attribute__((section(".iwram"), noinline, long_call, target("arm"))) void mix_chunk(signed char* out) {
    int mix[CHUNK];
    for (u32 n = 0; n < CHUNK; ++n) mix[n] = 0;
    for (u32 v = 0; v < VOICES; ++v) {
        struct Voice* voice = &voices[v];
        const signed char* wave = voice->wave;
        const int volume = voice->volume;
        u32 phase = voice->phase;
        const u32 step = voice->step;
        for (u32 n = 0; n < CHUNK; ++n) {
            mix[n] += wave[(phase >> 8) & 255] * volume;
            phase += step;
        }
        voice->phase = phase;
    }
    for (u32 n = 0; n < CHUNK; ++n) {
        int s = mix[n] >> 9;
        if (s > 127) s = 127;
        if (s < -128) s = -128;
        out[n] = (signed char)s;
    }
}

// Called by the BIOS in ARM state: the half mixed last frame starts playing.
__attribute__((target("arm"))) static void mixer_irq(void) {
    const u16 flags = IF;
    if (flags & 1) {
        DMA_CNT_H(1) = 0;
        DMA_SAD(1) = (u32)(buffer + (half ^ 1) * CHUNK);
        DMA_DAD(1) = FIFO_A;
        DMA_CNT_H(1) = (u16)((DMA_DEST_FIXED | DMA_REPEAT | DMA_WORDS | DMA_TIMING(3) | DMA_ENABLE) >> 16);
    }
    IF = flags;
    BIOS_IRQ_FLAGS = (u16)(BIOS_IRQ_FLAGS | flags);
}

#pragma GCC push_options
#pragma GCC target("thumb")

static void vblank_intr_wait(void) {
    __asm__ volatile("swi 5" ::: "r0", "r1", "r2", "r3", "r12", "memory", "cc");
}

static const u32 kSteps[8] = {256, 287, 322, 341, 383, 430, 483, 512};

static void sequence(u32 frame) {
    for (u32 v = 0; v < VOICES; ++v) {
        struct Voice* voice = &voices[v];
        if (((frame + v * 5) & 15) == 0) {
            voice->step = kSteps[(frame / 16 + v * 3) & 7] * (1 + (v & 1));
            voice->volume = 64;
        } else if (voice->volume > 8) {
            voice->volume -= 2;
        }
    }
}

int main(void) {
    for (u32 i = 0; i < 256; ++i) {
        waves[0][i] = (signed char)(i < 128 ? 96 : -96);
        waves[1][i] = (signed char)((int)i - 128);
    }
    for (u32 v = 0; v < VOICES; ++v) {
        voices[v].wave = waves[v & 1];
        voices[v].step = kSteps[v];
        voices[v].volume = 32;
    }
    SOUNDCNT_X = 0x80;
    SOUNDCNT_H = (1 << 2) | (1 << 8) | (1 << 9) | (1 << 11);  // FIFO A, full, both sides, timer 0, reset
    TM0CNT_L = (u16)(65536 - 1254);
    TM0CNT_H = 0x80;
    BIOS_IRQ_HANDLER = (u32)mixer_irq;
    DISPSTAT = 1 << 3;
    IE = 1;
    IME = 1;
    for (u32 frame = 0;; ++frame) {
        vblank_intr_wait();
        sequence(frame);
        mix_chunk(buffer + half * CHUNK);
        half ^= 1;
        EWRAM32[0] = frame;
    }
}

#pragma GCC pop_options
