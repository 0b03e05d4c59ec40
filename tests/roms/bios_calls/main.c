// rom: TITLE=BIOSCALLS CODE=KBCL
// Calls every BIOS function that the BIOS emulation serves, once from ARM
// and once from Thumb code, and stores what they leave in EWRAM:
//   0x02000000  registers r0-r3 after each call, and the memory each call
//               wrote, copied here (exact results)
//   0x02030000  affine matrices and MidiKey2Freq results (approximate)
//   0x0203FFEC  the number of exact words
//   0x0203FFF0  0x600DF00D when done
// The test compares these areas between runs with and without emulation.
typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;

typedef struct {
    u32 r[4];
} Regs;

void call_arm(u32 number, Regs* regs);
void call_thumb(u32 number, Regs* regs);

#define EXACT ((volatile u32*)0x02000000)
#define APPROX ((volatile u32*)0x02030000)
#define COUNT (*(volatile u32*)0x0203FFEC)
#define DONE (*(volatile u32*)0x0203FFF0)
#define SCRATCH 0x02020000u  // where calls write, then copied to EXACT
#define VRAM 0x06000000u
#define SOUNDBIAS (*(volatile u16*)0x04000088)

static u32 exact_at, approx_at;
static void (*volatile caller)(u32, Regs*);

static void keep(u32 v) { EXACT[exact_at++] = v; }
static void keep_approx(u32 v) { APPROX[approx_at++] = v; }

static Regs call(u32 number, u32 r0, u32 r1, u32 r2, u32 r3) {
    Regs regs = {{r0, r1, r2, r3}};
    caller(number, &regs);
    return regs;
}

// A call whose registers are exact results.
static void run(u32 number, u32 r0, u32 r1, u32 r2, u32 r3) {
    const Regs regs = call(number, r0, r1, r2, r3);
    for (int i = 0; i < 4; ++i) keep(regs.r[i]);
}

static void clear(u32 at, u32 bytes) {
    for (u32 i = 0; i < bytes; i += 4) *(volatile u32*)(at + i) = 0;
}

static void keep_memory(u32 at, u32 bytes) {
    for (u32 i = 0; i < bytes; i += 4) keep(*(volatile u32*)(at + i));
}

static const u32 words[16] = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555, 0x66666666,
                              0x77777777, 0x88888888, 0x99999999, 0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC,
                              0xDDDDDDDD, 0xEEEEEEEE, 0x12345678, 0x9ABCDEF0};

// "ABCABCABCABCXYZW": three literals, a block of 9 three back, four literals.
static const u8 lz77[] __attribute__((aligned(4))) = {
    0x10, 16, 0, 0, 0x10, 'A', 'B', 'C', 0x60, 0x02, 'X', 'Y', 'Z', 0x00, 'W', 0};
// 5 x 'q', "hello", 3 x 'z': 13 bytes, padded to 16.
static const u8 rl[] __attribute__((aligned(4))) = {
    0x30, 13, 0, 0, 0x82, 'q', 0x04, 'h', 'e', 'l', 'l', 'o', 0x80, 'z', 0, 0};
// Four 4-bit symbols with two-bit codes, 16 symbols in one word.
static const u8 huff[] __attribute__((aligned(4))) = {
    0x24, 8, 0, 0, 3, 0x00, 0xC0, 0xC1, 1, 2, 3, 4, 0xAF, 0x05, 0xE4, 0x1B, 0, 0, 0, 0};
static const u8 diff8[] __attribute__((aligned(4))) = {
    0x81, 8, 0, 0, 0x10, 0x01, 0x01, 0x01, 0xF0, 0x05, 0x05, 0x05};
static const u8 diff16[] __attribute__((aligned(4))) = {
    0x82, 8, 0, 0, 0x00, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF};
static const u8 bits[] __attribute__((aligned(4))) = {0xB1, 0x42, 0x5A, 0xFF};
static const u8 unpack_1_to_4[] __attribute__((aligned(4))) = {2, 0, 1, 4, 2, 0, 0, 0};
static const u8 unpack_2_to_8[] __attribute__((aligned(4))) = {4, 0, 2, 8, 0x10, 0, 0, 0x80};
static const u8 unpack_bad[] __attribute__((aligned(4))) = {2, 0, 3, 8, 0, 0, 0, 0};

// {ox, oy, cx|cy, sx|sy, angle}
static const u32 bg_records[] = {
    0, 0, 0, 0x01000100, 0,
    120 << 8, 80 << 8, 40u << 16 | 60, 0x01000200, 0x4000,
    0x1234, 0x5678, 0xFFF0FF00u, 0xFF800180u, 0x2B00,
};
// {sx|sy, angle|pad}
static const u32 obj_records[] = {0x00800100, 0x2000, 0x02000200, 0, 0xFF000100u, 0xC300};
static const u32 wave[2] = {0, 13379u * 1024};

static void decompress(u32 number, const u8* src, u32 dst, u32 bytes) {
    clear(dst, 64);
    run(number, (u32)src, dst, 0x2222, 0x3333);
    keep_memory(dst, bytes);
}

static void exercise(void) {
    static const int div_cases[][2] = {{7, -2}, {-5, 0}, {5, 0}, {0, 0}, {(int)0x80000000, -1},
                                       {-1234, 10}, {100, 7}, {0x7FFFFFFF, 3}, {-100, -7}};
    for (unsigned i = 0; i < sizeof div_cases / sizeof div_cases[0]; ++i) {
        run(6, (u32)div_cases[i][0], (u32)div_cases[i][1], 0x2222, 0x3333);
        run(7, (u32)div_cases[i][1], (u32)div_cases[i][0], 0x2222, 0x3333);
    }
    static const u32 roots[] = {0, 1, 2, 16, 1000000, 0x7FFFFFFF, 0xFFFFFFFF};
    for (unsigned i = 0; i < sizeof roots / sizeof roots[0]; ++i) run(8, roots[i], 0x1111, 0x2222, 0x3333);
    static const u32 tangents[] = {0, 0x4000, (u32)-0x2000, 0x1234, (u32)-0x3FFF};
    for (unsigned i = 0; i < sizeof tangents / sizeof tangents[0]; ++i) run(9, tangents[i], 0x1111, 0x2222, 0x3333);
    static const int points[][2] = {{0, -5}, {-3, 0}, {3, 0}, {0, 7}, {100, 50}, {-100, 50}, {-100, -50},
                                    {100, -50}, {50, 100}, {50, -100}, {-50, -100}, {-50, 100}, {1, -0x7FFF}};
    for (unsigned i = 0; i < sizeof points / sizeof points[0]; ++i) {
        run(10, (u32)points[i][0], (u32)points[i][1], 0x2222, 0x3333);
    }

    clear(SCRATCH, 128);
    run(11, (u32)words, SCRATCH, 5, 0x3333);                         // 5 halfwords
    run(11, (u32)&words[3], SCRATCH + 16, (1u << 26) | (1u << 24) | 3, 0);  // fill 3 words
    run(11, (u32)words, SCRATCH + 32, (1u << 26) | 4, 0);            // copy 4 words
    run(11, (u32)words, SCRATCH + 64, 1u << 26, 0);                  // nothing
    keep_memory(SCRATCH, 128);

    clear(SCRATCH, 128);
    run(12, (u32)words, SCRATCH, 9, 0x3333);                         // two blocks
    run(12, (u32)&words[2], SCRATCH + 64, (1u << 24) | 3, 0);        // one block of fill
    run(12, (u32)words, SCRATCH + 96, 0, 0x3333);                    // nothing
    keep_memory(SCRATCH, 128);
    clear(SCRATCH, 64);
    run(12, (u32)words + 2, SCRATCH, 8, 0);                          // misaligned: the BIOS code runs it
    keep_memory(SCRATCH, 64);

    run(13, 0, 0, 0x2222, 0);

    clear(SCRATCH, 64);
    run(16, (u32)bits, SCRATCH, (u32)unpack_1_to_4, 0x3333);
    run(16, (u32)bits, SCRATCH + 16, (u32)unpack_2_to_8, 0x3333);
    run(16, (u32)bits, SCRATCH + 48, (u32)unpack_bad, 0x3333);
    keep_memory(SCRATCH, 64);

    decompress(17, lz77, SCRATCH, 16);
    decompress(18, lz77, VRAM, 16);
    decompress(19, huff, SCRATCH, 8);
    decompress(20, rl, SCRATCH, 16);
    decompress(21, rl, VRAM, 16);
    decompress(22, diff8, SCRATCH, 8);
    decompress(23, diff8, VRAM, 8);
    decompress(24, diff16, SCRATCH, 8);

    run(25, 1, 0x1111, 0x2222, 0x3333);
    keep(SOUNDBIAS);
    run(25, 0, 0x1111, 0x2222, 0x3333);
    keep(SOUNDBIAS);

    // Approximate: matrices and frequencies; the registers stay exact.
    clear(SCRATCH, 64);
    run(14, (u32)bg_records, SCRATCH, 3, 0x3333);
    for (u32 i = 0; i < 48; i += 4) keep_approx(*(volatile u32*)(SCRATCH + i));
    clear(SCRATCH, 64);
    run(15, (u32)obj_records, SCRATCH, 3, 2);
    for (u32 i = 0; i < 24; i += 4) keep_approx(*(volatile u32*)(SCRATCH + i));
    clear(SCRATCH, 64);
    run(14, (u32)bg_records, SCRATCH, 0, 0);
    run(15, (u32)obj_records, SCRATCH, (u32)-1, 2);
    keep_memory(SCRATCH, 64);

    static const u32 keys[][2] = {{60, 0}, {61, 128}, {48, 37}, {75, 200}, {36, 255}};
    for (unsigned i = 0; i < sizeof keys / sizeof keys[0]; ++i) {
        const Regs regs = call(31, (u32)wave, keys[i][0], keys[i][1], 0x3333);
        keep_approx(regs.r[0]);
        keep(regs.r[1]), keep(regs.r[2]), keep(regs.r[3]);
    }
}

int main(void) {
    caller = call_arm;
    exercise();
    caller = call_thumb;
    exercise();
    COUNT = exact_at;
    DONE = 0x600DF00D;
    for (;;) {
    }
}
