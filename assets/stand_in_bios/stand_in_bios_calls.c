/* The stand-in BIOS's arithmetic, copy, bit-unpacking and decompression
   calls, compiled as Thumb code. Each takes the caller's r0-r3 and leaves its
   results there; its wrapper in stand_in_bios.s loads them back. */
#pragma GCC target("thumb")

#include "stand_in_bios.h"

/* ---- Division ---------------------------------------------------------- */

static u32 udivmod(u32 n, u32 d, u32* rem) {
    u32 q = 0, r = 0;
    for (int i = 31; i >= 0; --i) {
        const u32 carry = r >> 31;
        r = (r << 1) | ((n >> i) & 1u);
        if (carry || r >= d) {
            r -= d;
            q |= 1u << i;
        }
    }
    *rem = r;
    return q;
}

/* Signed division truncating toward zero; 0x80000000 / -1 is 0x80000000. */
static s32 sdiv(s32 n, s32 d, s32* rem) {
    const u32 un = n < 0 ? 0u - (u32)n : (u32)n;
    const u32 ud = d < 0 ? 0u - (u32)d : (u32)d;
    u32 r;
    u32 q = udivmod(un, ud, &r);
    if ((n ^ d) < 0) q = 0u - q;
    if (n < 0) r = 0u - r;
    *rem = (s32)r;
    return (s32)q;
}

static void divide(Regs r, s32 n, s32 d) {
    if (d == 0) {
        /* What the hardware's division loop leaves for a zero divisor. */
        r[0] = n < 0 ? 0xFFFFFFFFu : 1u;
        r[1] = (u32)n;
        r[3] = 1;
        return;
    }
    s32 rem;
    const u32 q = (u32)sdiv(n, d, &rem);
    r[0] = q;
    r[1] = (u32)rem;
    r[3] = (s32)q < 0 ? 0u - q : q;
}

void bios_div(Regs r) { divide(r, (s32)r[0], (s32)r[1]); }
void bios_div_arm(Regs r) { divide(r, (s32)r[1], (s32)r[0]); }

/* ---- Square root and arc tangent -------------------------------------- */

void bios_sqrt(Regs r) {
    u32 x = r[0], root = 0, bit = 1u << 30;
    while (bit > x) bit >>= 2;
    while (bit != 0) {
        if (x >= root + bit) {
            x -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    r[0] = root;
}

/* The BIOS's arc tangent polynomial in 1.14 fixed point: the angle of the
   tangent a (1.14) in units of 1/65536 turn, and the polynomial's last
   square term and partial sum. */
static s32 arctan(s32 a, u32* square, u32* sum) {
    static const u16 kCoefficients[7] = {0x390, 0x91C, 0xFB6, 0x16AA, 0x2081, 0x3651, 0xA2F9};
    const s32 s = -((s32)((u32)a * (u32)a) >> 14);
    s32 p = 0xA9;
    for (int i = 0; i < 7; ++i) p = ((s32)((u32)s * (u32)p) >> 14) + kCoefficients[i];
    *square = (u32)s;
    *sum = (u32)p;
    return (s16)(((s32)((u32)a * (u32)p) >> 16) & 0xFFFF);
}

void bios_arctan(Regs r) {
    r[0] = (u32)arctan((s32)r[0], &r[1], &r[3]);
}

void bios_arctan2(Regs r) {
    const s32 x = (s32)r[0], y = (s32)r[1];
    const s32 neg_x = (s32)(0u - (u32)x), neg_y = (s32)(0u - (u32)y);
    s32 rem;
    u32 angle;
    r[3] = 0x170;
    if (y == 0) {
        r[0] = x < 0 ? 0x8000u : 0u;
        return;
    }
    if (x == 0) {
        r[0] = y < 0 ? 0xC000u : 0x4000u;
        return;
    }
    /* t(x/y) measured from the y axis, or t(y/x) from the x axis. */
    const s32 by_y = sdiv((s32)((u32)x << 14), y, &rem);
    const s32 by_x = sdiv((s32)((u32)y << 14), x, &rem);
    u32 square, sum;
    if (y > 0) {
        if (x > 0) {
            angle = y > x ? 0x4000u - (u32)arctan(by_y, &square, &sum) : (u32)arctan(by_x, &square, &sum);
        } else {
            angle = y > neg_x ? 0x4000u - (u32)arctan(by_y, &square, &sum)
                              : 0x8000u + (u32)arctan(by_x, &square, &sum);
        }
    } else if (x > 0) {
        angle = x >= neg_y ? 0x10000u + (u32)arctan(by_x, &square, &sum)
                           : 0xC000u - (u32)arctan(by_y, &square, &sum);
    } else {
        angle = neg_x <= neg_y ? 0xC000u - (u32)arctan(by_y, &square, &sum)
                               : 0x8000u + (u32)arctan(by_x, &square, &sum);
    }
    r[0] = angle;
    r[1] = square;
}

/* ---- Memory copy and bit unpacking ------------------------------------ */

/* Whether a copy's source starts or ends in the BIOS area (or the unused
   area above it, or their repeats): the BIOS then copies nothing. */
static int bios_copy_refused(u32 src, u32 bytes) {
    return (src & 0x0E000000u) == 0 || ((src + bytes) & 0x0E000000u) == 0;
}

/* CpuSet: r2 bits 0-20 unit count, bit 24 fill, bit 26 32-bit units; both
   addresses align down to the unit. */
void bios_cpu_set(Regs r) {
    const u32 count = r[2] & 0x1FFFFFu;
    const int fill = (r[2] >> 24) & 1u;
    if (r[2] & (1u << 26)) {
        const u32 src = r[0] & ~3u, dst = r[1] & ~3u;
        if (bios_copy_refused(src, 4 * count)) return;
        for (u32 i = 0; i < count; ++i) wr32(dst + 4 * i, rd32(fill ? src : src + 4 * i));
    } else {
        const u32 src = r[0] & ~1u, dst = r[1] & ~1u;
        if (bios_copy_refused(src, 2 * count)) return;
        for (u32 i = 0; i < count; ++i) wr16(dst + 2 * i, rd16(fill ? src : src + 2 * i));
    }
}

/* BitUnPack: r2 points at {u16 length, u8 source width, u8 destination
   width, u32 offset with bit 31 = add it to zero fields too}. */
void bios_bit_unpack(Regs r) {
    const u32 info = r[2];
    const u32 length = rd16(info), src_width = rd8(info + 2), dst_width = rd8(info + 3);
    const u32 offset = rd32(info + 4);
    if (!(src_width == 1 || src_width == 2 || src_width == 4 || src_width == 8)) return;
    if (!(dst_width == 1 || dst_width == 2 || dst_width == 4 || dst_width == 8 || dst_width == 16 ||
          dst_width == 32)) {
        return;
    }
    const u32 add = offset & 0x7FFFFFFFu, zero_too = offset >> 31, mask = (1u << src_width) - 1;
    u32 src = r[0], dst = r[1], word = 0, pos = 0;
    for (u32 i = 0; i < length; ++i) {
        const u32 byte = rd8(src++);
        for (u32 bit = 0; bit < 8; bit += src_width) {
            const u32 v = (byte >> bit) & mask;
            if (v != 0 || zero_too) word |= (v + add) << pos;
            pos += dst_width;
            if (pos == 32) {
                wr32(dst, word);
                dst += 4;
                word = 0;
                pos = 0;
            }
        }
    }
    r[0] = src;
    r[1] = dst;
}

/* ---- Output of the decompressors -------------------------------------- */

/* Bytes go out one by one (WRAM) or as aligned halfwords, each byte at an odd
   address paired with the one before it (VRAM, which takes no byte writes). */
typedef struct {
    u32 base;
    u32 count;
    u32 pending;
    int halfwords;
} Output;

static void put(Output* out, u32 v) {
    const u32 a = out->base + out->count++;
    if (!out->halfwords) {
        wr8(a, v);
    } else if (a & 1u) {
        wr16(a - 1, out->pending | (v & 0xFFu) << 8);
    } else {
        out->pending = v & 0xFFu;
    }
}

/* A byte already written, `back` bytes behind the output position. */
static u32 look_back(const Output* out, u32 back) {
    const u32 a = out->base + out->count - back;
    if (!out->halfwords) return rd8(a);
    return (rd16(a & ~1u) >> ((a & 1u) * 8)) & 0xFFu;
}

/* ---- LZ77 ------------------------------------------------------------- */

static void lz77(Regs r, int vram) {
    u32 src = r[0];
    const u32 size = rd32(src) >> 8;
    Output out = {r[1], 0, 0, vram};
    src += 4;
    while (out.count < size) {
        u32 flags = rd8(src++);
        for (int k = 0; k < 8 && out.count < size; ++k, flags <<= 1) {
            if (flags & 0x80u) {
                const u32 b0 = rd8(src), b1 = rd8(src + 1);
                src += 2;
                const u32 length = (b0 >> 4) + 3, back = (((b0 & 0xFu) << 8) | b1) + 1;
                for (u32 i = 0; i < length; ++i) put(&out, look_back(&out, back));
            } else {
                put(&out, rd8(src++));
            }
        }
    }
    r[0] = src;
    r[1] = out.base + out.count;
    r[3] = 0;
}

void bios_lz77_wram(Regs r) { lz77(r, 0); }
void bios_lz77_vram(Regs r) { lz77(r, 1); }

/* ---- Huffman ---------------------------------------------------------- */

void bios_huff(Regs r) {
    const u32 src = r[0] & ~3u;
    const u32 header = rd32(src);
    u32 bits = header & 0xFu;
    if (bits == 0) bits = 8;
    if (bits == 1 || (bits != 2 && bits != 4 && bits != 8)) return;
    s32 remaining = (s32)(header >> 8);
    const u32 root = src + 5;
    u32 stream = src + 6 + 2 * rd8(src + 4);
    u32 dst = r[1], node = root, word = 0, pos = 0;
    while (remaining > 0) {
        const u32 code = rd32(stream);
        stream += 4;
        for (int b = 31; b >= 0 && remaining > 0; --b) {
            const u32 bit = (code >> b) & 1u;
            const u32 n = rd8(node);
            const u32 child = (node & ~1u) + ((n & 0x3Fu) << 1) + 2 + bit;
            if (n & (bit ? 0x40u : 0x80u)) {
                word |= (rd8(child) & ((1u << bits) - 1)) << pos;
                pos += bits;
                node = root;
                if (pos == 32) {
                    wr32(dst, word);
                    dst += 4;
                    remaining -= 4;
                    word = 0;
                    pos = 0;
                }
            } else {
                node = child;
            }
        }
    }
    r[0] = stream;
    r[1] = dst;
}

/* ---- Run-length ------------------------------------------------------- */

static void rl(Regs r, int vram) {
    const u32 size = rd32(r[0] & ~3u) >> 8;
    u32 src = r[0] + 4;
    Output out = {r[1], 0, 0, vram};
    while (out.count < size) {
        const u32 flag = rd8(src++);
        if (flag & 0x80u) {
            const u32 v = rd8(src++);
            for (u32 i = (flag & 0x7Fu) + 3; i != 0; --i) put(&out, v);
        } else {
            for (u32 i = (flag & 0x7Fu) + 1; i != 0; --i) put(&out, rd8(src++));
        }
    }
    const u32 padded = (size + 3) & ~3u;
    while (out.count < padded) put(&out, 0);
    r[0] = src;
    r[1] = out.base + out.count;
}

void bios_rl_wram(Regs r) { rl(r, 0); }
void bios_rl_vram(Regs r) { rl(r, 1); }

/* ---- Difference filters ----------------------------------------------- */

static void diff8(Regs r, int vram) {
    const u32 src = (r[0] & ~3u) + 4;
    const u32 size = rd32(src - 4) >> 8;
    const u32 dst = r[1];
    u32 sum = 0, low = 0;
    for (u32 i = 0; i < size; ++i) {
        sum = (sum + rd8(src + i)) & 0xFFu;
        if (!vram) {
            wr8(dst + i, sum);
        } else if (i & 1u) {
            wr16(dst + i - 1, low | sum << 8);
        } else {
            low = sum;
        }
    }
    r[0] = src + size;
    r[1] = dst + size;
}

void bios_diff8_wram(Regs r) { diff8(r, 0); }
void bios_diff8_vram(Regs r) { diff8(r, 1); }

void bios_diff16(Regs r) {
    const u32 src = (r[0] & ~3u) + 4;
    const u32 count = ((rd32(src - 4) >> 8) + 1) >> 1;
    const u32 dst = r[1];
    u32 sum = 0;
    for (u32 i = 0; i < count; ++i) {
        sum = (sum + rd16(src + 2 * i)) & 0xFFFFu;
        wr16(dst + 2 * i, sum);
    }
    r[0] = src + 2 * count;
    r[1] = dst + 2 * count;
}
