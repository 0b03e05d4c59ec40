// rom: TITLE=WLBIOS CODE=KWBS
// Never waits: a loop of BIOS calls as games make them (Div, Sqrt, CpuSet,
// CpuFastSet, LZ77UnCompWram and BgAffineSet), each result folded into a
// checksum in EWRAM word 0 and the affine parameters written to BG2's
// registers.
#include "runner_rom.h"

// 64 bytes: eight literals, three copies of 18 bytes from 8 back, two literals.
static const u8 kPacked[] __attribute__((aligned(4))) = {
    0x10, 64, 0, 0,
    0x00, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H',
    0xE0, 0xF0, 0x07, 0xF0, 0x07, 0xF0, 0x07, 'I', 'J',
};

struct AffineSource {
    int cx, cy;
    short sx, sy;
    short scale_x, scale_y;
    u16 angle, pad;
};
struct AffineDest {
    short pa, pb, pc, pd;
    int x, y;
};

static u32 src[64] __attribute__((aligned(4)));
static u32 dst[64] __attribute__((aligned(4)));
static u8 unpacked[64] __attribute__((section(".ewram"), aligned(4)));

static int bios_div(int n, int d, int* rem) {
    register int r0 __asm__("r0") = n;
    register int r1 __asm__("r1") = d;
    register int r3 __asm__("r3");
    __asm__ volatile("swi 0x060000" : "+r"(r0), "+r"(r1), "=r"(r3) : : "r2", "r12", "memory", "cc");
    *rem = r1;
    return r0;
}

static u32 bios_sqrt(u32 n) {
    register u32 r0 __asm__("r0") = n;
    __asm__ volatile("swi 0x080000" : "+r"(r0) : : "r1", "r2", "r3", "r12", "memory", "cc");
    return r0;
}

static void bios_copy(u32 number, const void* from, void* to, u32 control) {
    register const void* r0 __asm__("r0") = from;
    register void* r1 __asm__("r1") = to;
    register u32 r2 __asm__("r2") = control;
    if (number == 0x0B)
        __asm__ volatile("swi 0x0B0000" : "+r"(r0), "+r"(r1), "+r"(r2) : : "r3", "r12", "memory", "cc");
    else if (number == 0x0C)
        __asm__ volatile("swi 0x0C0000" : "+r"(r0), "+r"(r1), "+r"(r2) : : "r3", "r12", "memory", "cc");
    else if (number == 0x11)
        __asm__ volatile("swi 0x110000" : "+r"(r0), "+r"(r1), "+r"(r2) : : "r3", "r12", "memory", "cc");
    else
        __asm__ volatile("swi 0x0E0000" : "+r"(r0), "+r"(r1), "+r"(r2) : : "r3", "r12", "memory", "cc");
}

int main(void) {
    DISPCNT = 1 | (1 << 10);
    u32 sum = 0;
    for (u32 n = 1;; ++n) {
        int rem;
        sum += (u32)bios_div((int)(n * 1000 + 7), (int)(n & 63) + 1, &rem) + (u32)rem;
        sum += bios_sqrt(n * 4099);
        src[n & 63] = sum;
        bios_copy(0x0B, src, dst, 64 | (1u << 26));           // 64 words
        bios_copy(0x0B, src, dst + 32, 16 | (1u << 24));      // fill 16 halfwords
        bios_copy(0x0C, dst, src, 64);                        // 64 words, 8 at a time
        bios_copy(0x11, kPacked, unpacked, 0);
        sum += unpacked[(n * 7) & 63] + dst[n & 31];
        struct AffineSource in = {(int)(n & 255) << 8, 64 << 8, 120, 80, 0x100 + (short)(n & 127), 0x100, (u16)(n << 8), 0};
        struct AffineDest out;
        bios_copy(0x0E, &in, &out, 1);
        BGPA(2) = (u16)out.pa;
        BGPB(2) = (u16)out.pb;
        BGPC(2) = (u16)out.pc;
        BGPD(2) = (u16)out.pd;
        BGX(2) = (u32)out.x;
        BGY(2) = (u32)out.y;
        EWRAM32[0] = sum;
    }
}
