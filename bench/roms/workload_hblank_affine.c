// rom: TITLE=WLHBLANKAFF CODE=KWHA
// A mode-7 floor: BG2 in mode 2 (an affine map of 32 x 32 tiles that wraps)
// whose matrix and reference point (BG2PA .. BG2Y) the HBlank interrupt of
// every line rewrites, so that each line shows the floor at its own depth;
// the VBlank interrupt turns and moves the camera. After setting up, the
// main code waits in `b .` for good: the interrupts do all the work. EWRAM
// words: 0 the frames, 1 the HBlank interrupts, 2 a checksum of the values
// written.
#include "runner_rom.h"

// sin(i * pi / 128) * 4096 for i = 0 .. 64: a quarter wave of 256 steps.
static const short kQuarterSine[65] = {
    0,    101,  201,  301,  401,  501,  601,  700,  799,  897,  995,  1092, 1189, 1285, 1380, 1474, 1567,
    1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359, 2440, 2520, 2598, 2675, 2751, 2824, 2896, 2967,
    3035, 3102, 3166, 3229, 3290, 3349, 3406, 3461, 3513, 3564, 3612, 3659, 3703, 3745, 3784, 3822, 3857,
    3889, 3920, 3948, 3973, 3996, 4017, 4036, 4052, 4065, 4076, 4085, 4091, 4095, 4096,
};

static int sine(u32 angle) {
    const u32 a = angle & 255;
    if (a < 64) return kQuarterSine[a];
    if (a < 128) return kQuarterSine[128 - a];
    if (a < 192) return -kQuarterSine[a - 128];
    return -kQuarterSine[256 - a];
}

#define LINES 160
#define CAMERA_HEIGHT 48

// 8.8 scale of each line: the floor's distance below the horizon.
static int depth[LINES];

struct Camera {
    int x, y;  // 8.8 world position
    int cos, sin;  // 4.12 of the heading
    u32 heading;
};
static struct Camera camera;

static void set_line(u32 line) {
    const int lam = depth[line];
    const int pa = (lam * camera.cos) >> 12;
    const int pc = (lam * camera.sin) >> 12;
    const int ahead = lam * 160;
    const int x = camera.x - 120 * pa - ((ahead >> 8) * camera.sin >> 4);
    const int y = camera.y - 120 * pc + ((ahead >> 8) * camera.cos >> 4);
    BGPA(2) = (u16)pa;
    BGPB(2) = (u16)(-pc);
    BGPC(2) = (u16)pc;
    BGPD(2) = (u16)pa;
    BGX(2) = (u32)x & 0x0FFFFFFF;
    BGY(2) = (u32)y & 0x0FFFFFFF;
    EWRAM32[2] = EWRAM32[2] * 33 + (u32)(pa ^ x ^ y);
}

static void affine_irq(void) {
    const u16 flags = IF;
    if (flags & 2) {
        // HBlank of line `v`: the registers for the next line drawn.
        const u32 v = VCOUNT;
        if (v + 1 < LINES) set_line(v + 1);
        EWRAM32[1] = EWRAM32[1] + 1;
    }
    if (flags & 1) {
        camera.heading += 1;
        camera.cos = sine(camera.heading + 64);
        camera.sin = sine(camera.heading);
        camera.x += camera.sin >> 3;
        camera.y -= camera.cos >> 3;
        set_line(0);
        EWRAM32[0] = EWRAM32[0] + 1;
    }
    IF = flags;
    BIOS_IRQ_FLAGS = (u16)(BIOS_IRQ_FLAGS | flags);
}

int main(void) {
    DISPCNT = 2 | (1 << 10);
    runner_palette(0);
    runner_tiles_8bpp(VRAM16, 16);
    // The map at screen base 8 (0x06004000): one byte a tile, written in pairs.
    volatile u16* map = VRAM16 + 0x4000 / 2;
    for (u32 i = 0; i < 32 * 32 / 2; ++i) {
        const u32 row = (2 * i) / 32, col = (2 * i) % 32;
        const u32 a = (row ^ col) & 15, b = (row ^ (col + 1)) & 15;
        map[i] = (u16)(a | (b << 8));
    }
    BGCNT(2) = (8 << 8) | (1 << 13) | (1 << 14);  // screen base 8, wraps, 256 x 256
    for (u32 line = 0; line < LINES; ++line) depth[line] = (CAMERA_HEIGHT << 8) / (int)(line + 8);
    camera.x = 128 << 8;
    camera.y = 128 << 8;
    camera.cos = sine(64);
    camera.sin = 0;
    set_line(0);

    EWRAM32[0] = 0;
    EWRAM32[1] = 0;
    EWRAM32[2] = 0;
    BIOS_IRQ_HANDLER = (u32)affine_irq;
    DISPSTAT = (1 << 3) | (1 << 4);  // VBlank and HBlank interrupts
    IE = 1 | 2;
    IME = 1;
    __asm__ volatile("1: b 1b");
    return 0;
}
