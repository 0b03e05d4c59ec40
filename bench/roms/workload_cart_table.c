// rom: TITLE=WLCARTTABLE CODE=KWCT
// Never waits: an ARM routine in IWRAM draws a full mode-3 plasma frame
// after frame from tables in the cartridge (a signed halfword sine, a signed
// byte wave and a word palette of colour pairs), the way demos light their
// effects. Thumb code in the cartridge calls it and counts the pictures drawn
// in EWRAM word 0. The loads go to the cartridge from code in IWRAM: every
// one is a non-sequential read of the image with its wait states.
#include "runner_rom.h"

typedef signed char s8;
typedef short s16;
typedef int s32;

// sin(2 pi i / 256) * 4095.
static const s16 sine[256] = {
    0, 100, 201, 301, 401, 501, 601, 700, 799, 897, 995, 1092, 1189, 1285, 1380, 1474,
    1567, 1659, 1751, 1841, 1930, 2018, 2105, 2191, 2275, 2358, 2439, 2519, 2598, 2675, 2750, 2824,
    2896, 2966, 3034, 3101, 3165, 3228, 3289, 3348, 3405, 3460, 3512, 3563, 3611, 3658, 3702, 3744,
    3783, 3821, 3856, 3888, 3919, 3947, 3972, 3996, 4016, 4035, 4051, 4064, 4075, 4084, 4090, 4094,
    4095, 4094, 4090, 4084, 4075, 4064, 4051, 4035, 4016, 3996, 3972, 3947, 3919, 3888, 3856, 3821,
    3783, 3744, 3702, 3658, 3611, 3563, 3512, 3460, 3405, 3348, 3289, 3228, 3165, 3101, 3034, 2966,
    2896, 2824, 2750, 2675, 2598, 2519, 2439, 2358, 2275, 2191, 2105, 2018, 1930, 1841, 1751, 1659,
    1567, 1474, 1380, 1285, 1189, 1092, 995, 897, 799, 700, 601, 501, 401, 301, 201, 100,
    0, -100, -201, -301, -401, -501, -601, -700, -799, -897, -995, -1092, -1189, -1285, -1380, -1474,
    -1567, -1659, -1751, -1841, -1930, -2018, -2105, -2191, -2275, -2358, -2439, -2519, -2598, -2675, -2750, -2824,
    -2896, -2966, -3034, -3101, -3165, -3228, -3289, -3348, -3405, -3460, -3512, -3563, -3611, -3658, -3702, -3744,
    -3783, -3821, -3856, -3888, -3919, -3947, -3972, -3996, -4016, -4035, -4051, -4064, -4075, -4084, -4090, -4094,
    -4095, -4094, -4090, -4084, -4075, -4064, -4051, -4035, -4016, -3996, -3972, -3947, -3919, -3888, -3856, -3821,
    -3783, -3744, -3702, -3658, -3611, -3563, -3512, -3460, -3405, -3348, -3289, -3228, -3165, -3101, -3034, -2966,
    -2896, -2824, -2750, -2675, -2598, -2519, -2439, -2358, -2275, -2191, -2105, -2018, -1930, -1841, -1751, -1659,
    -1567, -1474, -1380, -1285, -1189, -1092, -995, -897, -799, -700, -601, -501, -401, -301, -201, -100,
};

// sin(2 pi i / 64) * 100.
static const s8 wave[64] = {
    0, 10, 20, 29, 38, 47, 56, 63, 71, 77, 83, 88, 92, 96, 98, 100,
    100, 100, 98, 96, 92, 88, 83, 77, 71, 63, 56, 47, 38, 29, 20, 10,
    0, -10, -20, -29, -38, -47, -56, -63, -71, -77, -83, -88, -92, -96, -98, -100,
    -100, -100, -98, -96, -92, -88, -83, -77, -71, -63, -56, -47, -38, -29, -20, -10,
};

// Two pixels of a blue-to-orange ramp in each word.
static const u32 palette[32] = {
    0x7C007C00u, 0x7C207C20u, 0x78407840u, 0x74607460u, 0x70807080u, 0x6CA06CA0u, 0x68C068C0u, 0x64E064E0u,
    0x61006100u, 0x5D205D20u, 0x59405940u, 0x55605560u, 0x51805180u, 0x4DA04DA0u, 0x49C049C0u, 0x45E045E0u,
    0x03E103E1u, 0x03C303C3u, 0x03A503A5u, 0x03870387u, 0x03690369u, 0x034B034Bu, 0x032D032Du, 0x030F030Fu,
    0x02F102F1u, 0x02D302D3u, 0x02B502B5u, 0x02970297u, 0x02790279u, 0x025B025Bu, 0x023D023Du, 0x021F021Fu,
};

// Each pixel pair from three sine reads, a wave read and a palette read.
__attribute__((section(".iwram"), noinline, long_call, target("arm"))) void draw_plasma(u32 tick) {
    volatile u32* out = VRAM32;
    for (u32 y = 0; y < 160; ++y) {
        const s32 row = sine[(y * 2 + tick) & 255] + wave[(y + tick) & 63] * 8;
        for (u32 x = 0; x < 240; x += 2) {
            const s32 a = sine[(x + tick) & 255] + row;
            const s32 b = sine[(x * 3 + y + (tick << 1)) & 255];
            const u32 i = (u32)(a + b + 3 * 4095) >> 10;
            *out++ = palette[i & 31] ^ (u32)(b & 0x421);
        }
    }
}

#pragma GCC push_options
#pragma GCC target("thumb")

int main(void) {
    DISPCNT = 3 | (1 << 10);
    for (u32 tick = 0;; ++tick) {
        draw_plasma(tick);
        EWRAM32[0] = tick;
    }
}

#pragma GCC pop_options
