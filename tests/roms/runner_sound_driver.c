// rom: TITLE=RUNSNDDRV CODE=KRSD
// A small sample-mixing sound driver of the kind the runtime re-renders: a
// literal pool the driver detection knows (work-area pointer, "Smsh", the
// RAM routine, DMA 1's control address, the routine's size), a work area
// with two channels, and a chunk routine in IWRAM that the main loop calls
// once a frame. The routine runs the channels' envelopes and mixes them into
// a double buffer that DMA 1 and 2 feed to FIFO A (right) and B (left) on
// timer 0 at 13379 Hz, 224 samples a frame; the sound unit runs at 65536 Hz.
// Channel 0 (right) and channel 1 (left) loop square waves of 64 samples.
// EWRAM word 0 counts the chunks mixed.
#include "runner_rom.h"

#define SOUNDCNT_L REG16(0x04000080)
#define SOUNDCNT_H REG16(0x04000082)
#define SOUNDCNT_X REG16(0x04000084)
#define SOUNDBIAS REG16(0x04000088)
#define TM0CNT_L REG16(0x04000100)
#define TM0CNT_H REG16(0x04000102)
#define SOUND_INFO_POINTER REG32(0x03007FF0)

#define RATE 13379
#define CHUNK 224  // samples a frame: 280896 cycles / 1254
#define CHANNELS 2
#define WAVE_LENGTH 64

// The work area's layout as the driver keeps it.
struct Channel {
    u8 status, type, vol_r, vol_l, attack, decay, sustain, release;  // 0x00
    u8 pad0, env, pad1[2], echo_level, echo_length, pad2[2];        // 0x08
    u8 pad3[8];                                                      // 0x10
    u32 count;                                                       // 0x18
    u32 pad4;                                                        // 0x1C
    u32 freq;                                                        // 0x20
    const struct Wave* wave;                                         // 0x24
    u32 pos;                                                         // 0x28: the routine's own
    u8 pad5[20];
};
struct SoundInfo {
    u32 ident;                                               // 0x00
    u8 pad0, reverb, max_chans, master_vol;                  // 0x04
    u8 pad1[3], dma_period;                                  // 0x08
    u32 pad2;                                                // 0x0C
    u32 samples_per_frame;                                   // 0x10
    u32 pcm_freq;                                            // 0x14
    u8 pad3[0x50 - 0x18];
    struct Channel channels[12];                             // 0x50
};
struct Wave {
    u16 type, flags;
    u32 freq, loop_start, size;
    signed char samples[WAVE_LENGTH];
};

static const struct Wave kSquare __attribute__((aligned(4))) = {
    0, 0x4000, 0, 0, WAVE_LENGTH,
    {64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,
     64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,
     -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64,
     -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64}};

static struct SoundInfo sound_info __attribute__((aligned(4)));
static signed char buffer[2][2 * CHUNK] __attribute__((aligned(4)));  // [right, left][two chunks]

// Mixes one chunk into half `half` of both buffers.
__attribute__((section(".iwram"), noinline, long_call)) void sound_chunk(u32 half) {
    struct SoundInfo* info = &sound_info;
    int mix[2][CHUNK];
    for (u32 n = 0; n < CHUNK; ++n) mix[0][n] = mix[1][n] = 0;
    for (u32 c = 0; c < CHANNELS; ++c) {
        struct Channel* ch = &info->channels[c];
        if (ch->status & 0x80) {  // a note starts: full level at once, then held
            ch->status = 0x01;
            ch->env = 255;
            ch->pos = 0;
        }
        if ((ch->status & 0xC7) == 0) continue;
        const int gain_r = ch->vol_r * ch->env / 255, gain_l = ch->vol_l * ch->env / 255;
        for (u32 n = 0; n < CHUNK; ++n) {
            const int s = ch->wave->samples[ch->pos];
            ch->pos = (ch->pos + 1) % ch->wave->size;
            mix[0][n] += s * gain_r / 256;
            mix[1][n] += s * gain_l / 256;
        }
    }
    for (u32 side = 0; side < 2; ++side) {
        for (u32 n = 0; n < CHUNK; ++n) {
            int v = mix[side][n];
            buffer[side][half * CHUNK + n] = (signed char)(v > 127 ? 127 : v < -128 ? -128 : v);
        }
    }
    EWRAM32[0] = EWRAM32[0] + 1;
}

// The main routine's literal pool.
const u32 sound_pool[5] __attribute__((aligned(4), used)) = {0x03007FF0, 0x68736D53, (u32)sound_chunk, 0x04000006,
                                                              0x350};

static void start_dma(void) {
    for (u32 side = 0; side < 2; ++side) {
        const u32 n = 1 + side;
        DMA_CNT_H(n) = 0;
        DMA_SAD(n) = (u32)buffer[side];
        DMA_DAD(n) = side == 0 ? 0x040000A0 : 0x040000A4;
        DMA_CNT_H(n) = 0xB640;  // on, FIFO timing, 32-bit, repeat, fixed destination
    }
}

int main(void) {
    EWRAM32[0] = 0;
    struct SoundInfo* info = &sound_info;
    info->ident = 0x68736D54;  // "Tmsh"
    info->max_chans = CHANNELS;
    info->master_vol = 15;
    info->dma_period = 2;
    info->samples_per_frame = CHUNK;
    info->pcm_freq = RATE;
    for (u32 c = 0; c < CHANNELS; ++c) {
        struct Channel* ch = &info->channels[c];
        ch->type = 0x08;  // plays at the driver's rate
        ch->vol_r = c == 0 ? 255 : 0;
        ch->vol_l = c == 0 ? 0 : 255;
        ch->attack = 255;
        ch->sustain = 255;
        ch->freq = RATE;
        ch->wave = &kSquare;
        ch->status = 0x80;
    }
    SOUND_INFO_POINTER = (u32)info;

    SOUNDCNT_X = 0x80;
    SOUNDBIAS = 0x4200;  // 65536 Hz
    SOUNDCNT_L = 0;
    // A and B at 100%, A right and B left, both on timer 0, both reset.
    SOUNDCNT_H = 0x0002 | (1 << 2) | (1 << 3) | (1 << 8) | (1 << 11) | (1 << 13) | (1 << 15);
    TM0CNT_L = (u16)(0x10000 - 1254);
    TM0CNT_H = 0x80;
    runner_enable_vblank_irq();

    void (*const routine)(u32) = (void (*)(u32))sound_pool[2];
    for (u32 frame = 0;; ++frame) {
        runner_vblank_wait();
        if ((frame & 1) == 0) start_dma();  // plays half 0 this frame, half 1 the next
        routine((frame & 1) ^ 1);
    }
}

_Static_assert(sizeof(struct Channel) == 64, "channel record");
_Static_assert(__builtin_offsetof(struct Channel, wave) == 0x24, "channel wave");
_Static_assert(__builtin_offsetof(struct SoundInfo, channels) == 0x50, "work area channels");
_Static_assert(__builtin_offsetof(struct Wave, samples) == 0x10, "wave samples");
