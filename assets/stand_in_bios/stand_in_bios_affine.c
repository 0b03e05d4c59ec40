/* The stand-in BIOS's affine-matrix calls and MidiKey2Freq, compiled as ARM
   code for its 64-bit multiplies. Fixed point throughout: the sine table is
   1.16, scales are 8.8, and products are truncated toward zero as the
   hardware's results are. */
#include "stand_in_bios.h"

static s32 sine(u32 angle) { return kSineQ16[(angle >> 8) & 0xFFu]; }
static s32 cosine(u32 angle) { return kSineQ16[((angle >> 8) + 64) & 0xFFu]; }

/* v / 65536 truncated toward zero. */
static s64 shift16(s64 v) { return v < 0 ? -((-v) >> 16) : v >> 16; }

/* The 32-bit value of a 64-bit result; 0x80000000 when it does not fit. */
static u32 fit32(s64 v) {
    return v < -0x80000000LL || v > 0x7FFFFFFFLL ? 0x80000000u : (u32)v;
}

/* The four matrix terms, each 8.8 scale times 1.16 sine: 8.24. */
typedef struct {
    s32 pa, pb, pc, pd;
} Matrix;

static Matrix matrix(s32 sx, s32 sy, u32 angle) {
    Matrix m;
    m.pa = sx * cosine(angle);
    m.pb = -(sx * sine(angle));
    m.pc = sy * sine(angle);
    m.pd = sy * cosine(angle);
    return m;
}

/* BgAffineSet: r0 source records of 20 bytes {s32 ox, oy (8.8), s16 cx, cy,
   s16 sx, sy (8.8), u16 angle}, r1 destination records of 16 bytes
   {s16 pa, pb, pc, pd, s32 x, y}, r2 count. */
void bios_bg_affine_set(Regs r) {
    u32 src = r[0], dst = r[1];
    for (s32 i = 0; i < (s32)r[2]; ++i, src += 20, dst += 16) {
        const s32 ox = (s32)rd32(src), oy = (s32)rd32(src + 4);
        const s32 cx = (s16)rd16(src + 8), cy = (s16)rd16(src + 10);
        const s32 sx = (s16)rd16(src + 12), sy = (s16)rd16(src + 14);
        const Matrix m = matrix(sx, sy, rd16(src + 16));
        wr16(dst, (u32)shift16(m.pa));
        wr16(dst + 2, (u32)shift16(m.pb));
        wr16(dst + 4, (u32)shift16(m.pc));
        wr16(dst + 6, (u32)shift16(m.pd));
        /* The screen origin of the centre, in 8.8: ox - (cx pa + cy pb). */
        const s64 x = (s64)ox * 65536 - ((s64)cx * m.pa + (s64)cy * m.pb);
        const s64 y = (s64)oy * 65536 - ((s64)cx * m.pc + (s64)cy * m.pd);
        wr32(dst + 8, fit32(shift16(x)));
        wr32(dst + 12, fit32(shift16(y)));
    }
}

/* ObjAffineSet: r0 source records of 8 bytes {s16 sx, sy, u16 angle, pad},
   r1 destination, r2 count, r3 distance between the four terms. */
void bios_obj_affine_set(Regs r) {
    const u32 stride = r[3];
    u32 src = r[0], dst = r[1];
    for (s32 i = 0; i < (s32)r[2]; ++i, src += 8, dst += 4 * stride) {
        const Matrix m = matrix((s16)rd16(src), (s16)rd16(src + 2), rd16(src + 4));
        wr16(dst, (u32)shift16(m.pa));
        wr16(dst + stride, (u32)shift16(m.pb));
        wr16(dst + 2 * stride, (u32)shift16(m.pc));
        wr16(dst + 3 * stride, (u32)shift16(m.pd));
    }
}

/* MidiKey2Freq: r0 points at a wave record whose word at +4 is the sample
   rate; r1 is the key, r2 the fine pitch in 1/256 semitone. The result is
   the rate divided by 2^((180 - key - fine / 256) / 12). */
void bios_midi_key_2_freq(Regs r) {
    const u32 rate = rd32(r[0] + 4);
    /* The divisor's exponent in 1/256 semitone, split into whole octaves
       (3072 steps each) and the step within the octave. Beyond 40 octaves
       either way the result is 0 or does not fit. */
    s32 steps = (s32)(180u * 256u - r[1] * 256u - r[2]);
    if (steps >= 40 * 3072 || steps <= -40 * 3072) {
        r[0] = 0;
        return;
    }
    s32 octaves = 0;
    while (steps >= 3072) steps -= 3072, ++octaves;
    while (steps < 0) steps += 3072, --octaves;
    const u64 factor = ((u64)kSemitoneQ31[steps >> 8] * kFineQ31[steps & 0xFF]) >> 31;
    const u64 scaled = (u64)rate * factor;
    u64 result;
    if (octaves >= 0) {
        result = octaves + 31 >= 64 ? 0 : scaled >> (octaves + 31);
    } else {
        result = (scaled >> 31) << -octaves;
    }
    r[0] = (u32)result;
}
