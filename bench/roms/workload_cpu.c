// rom: TITLE=WLCPU CODE=KWCP
// Never waits: Thumb logic in the cartridge steps a little simulation, then
// an ARM routine in IWRAM draws a full mode-3 picture from it, frame after
// frame. EWRAM word 0 counts the pictures drawn.
#include "runner_rom.h"

struct Body {
    int x, y, vx, vy;
};

static struct Body bodies[16];

// Each pixel's colour from its distance to the nearest two bodies.
__attribute__((section(".iwram"), noinline, long_call, target("arm"))) void draw_picture(u32 tick) {
    volatile u32* out = VRAM32;
    for (int y = 0; y < 160; ++y) {
        const int dy0 = y - bodies[0].y, dy1 = y - bodies[1].y;
        for (int x = 0; x < 240; x += 2) {
            const int dx0 = x - bodies[0].x, dx1 = x - bodies[1].x;
            const u32 d0 = (u32)(dx0 * dx0 + dy0 * dy0), d1 = (u32)(dx1 * dx1 + dy1 * dy1);
            const u32 a = ((d0 >> 6) + tick) & 31, b = ((d1 >> 6) + x) & 31;
            const u32 left = a | b << 5 | ((a ^ b) << 10), right = b | a << 5 | ((a + b) & 31) << 10;
            *out++ = left | right << 16;
        }
    }
}

#pragma GCC push_options
#pragma GCC target("thumb")

static void step_bodies(void) {
    for (u32 i = 0; i < 16; ++i) {
        struct Body* b = &bodies[i];
        for (u32 j = 0; j < 16; ++j) {
            if (i == j) continue;
            const int dx = bodies[j].x - b->x, dy = bodies[j].y - b->y;
            b->vx += dx > 0 ? 1 : dx < 0 ? -1 : 0;
            b->vy += dy > 0 ? 1 : dy < 0 ? -1 : 0;
        }
        if (b->vx > 4) b->vx = 4;
        if (b->vx < -4) b->vx = -4;
        if (b->vy > 4) b->vy = 4;
        if (b->vy < -4) b->vy = -4;
        b->x = (b->x + b->vx + 240) % 240;
        b->y = (b->y + b->vy + 160) % 160;
    }
}

int main(void) {
    for (u32 i = 0; i < 16; ++i) {
        bodies[i].x = (int)(i * 53 % 240);
        bodies[i].y = (int)(i * 31 % 160);
        bodies[i].vx = (int)(i % 3) - 1;
        bodies[i].vy = (int)(i % 5) - 2;
    }
    DISPCNT = 3 | (1 << 10);
    for (u32 tick = 0;; ++tick) {
        step_bodies();
        draw_picture(tick);
        EWRAM32[0] = tick;
    }
}

#pragma GCC pop_options
