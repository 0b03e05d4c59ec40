// rom: TITLE=WLGAME CODE=KWGM
// A game's frame in Thumb code from the cartridge: wait with VBlankIntrWait,
// move 64 sprites in a shadow OAM that the VBlank handler copies to OAM by
// DMA 3, scroll two text backgrounds, and write one row of the first
// background's map each frame. EWRAM word 0 counts the frames of the loop,
// word 1 the VBlank interrupts.
#include "runner_rom.h"

#define SPRITES 64

struct Actor {
    int x, y, dx, dy;
};

static u16 shadow_oam[128 * 4] __attribute__((aligned(4)));
static struct Actor actors[SPRITES];
static volatile u32 scroll;

// Called by the BIOS in ARM state.
__attribute__((target("arm"))) static void game_irq(void) {
    const u16 flags = IF;
    if (flags & 1) {
        DMA_SAD(3) = (u32)shadow_oam;
        DMA_DAD(3) = 0x07000000;
        DMA_CNT(3) = 256 | DMA_WORDS | DMA_ENABLE;
        const u32 s = scroll;
        BGHOFS(0) = (u16)s;
        BGVOFS(0) = (u16)(s >> 1);
        BGHOFS(1) = (u16)(0 - s / 2);
        BGVOFS(1) = (u16)(s / 3);
        EWRAM32[1] = EWRAM32[1] + 1;
    }
    IF = flags;
    BIOS_IRQ_FLAGS = (u16)(BIOS_IRQ_FLAGS | flags);
}

#pragma GCC push_options
#pragma GCC target("thumb")

static void vblank_intr_wait(void) {
    __asm__ volatile("swi 5" ::: "r0", "r1", "r2", "r3", "r12", "memory", "cc");
}

static void setup(void) {
    for (u32 i = 0; i < 256; ++i) {
        const u16 c = (u16)((i * 3 & 31) | ((i * 7 + 5) & 31) << 5 | ((31 - i) & 31) << 10);
        PALETTE[i] = c;
        PALETTE[256 + i] = (u16)(c ^ 0x7FFF);
    }
    // 16 tiles of 4bpp for the backgrounds and the sprites.
    for (u32 t = 0; t < 16; ++t) {
        for (u32 n = 0; n < 16; ++n) {
            const u16 v = (u16)((t + n) * 0x1111u);
            VRAM16[t * 16 + n] = v;
            VRAM16[0x8000 + t * 16 + n] = (u16)~v;
        }
    }
    for (u32 i = 0; i < 32 * 32; ++i) {
        VRAM16[0x7000 + i] = (u16)(i & 15);          // screen block 28
        VRAM16[0x7400 + i] = (u16)((i >> 3) & 15);   // screen block 29
    }
    for (u32 i = 0; i < 128; ++i) shadow_oam[i * 4] = 1 << 9;  // hidden
    for (u32 i = 0; i < SPRITES; ++i) {
        actors[i].x = (int)(i * 37 % 224);
        actors[i].y = (int)(i * 23 % 144);
        actors[i].dx = (int)(i % 3) + 1;
        actors[i].dy = (int)(i % 5) - 2;
    }
    BGCNT(0) = 28 << 8;
    BGCNT(1) = 29 << 8 | 1;
    DISPCNT = 0 | (1 << 6) | (1 << 8) | (1 << 9) | (1 << 12);
    EWRAM32[1] = 0;
    BIOS_IRQ_HANDLER = (u32)game_irq;
    DISPSTAT = 1 << 3;
    IE = 1;
    IME = 1;
}

static void move_actors(void) {
    for (u32 i = 0; i < SPRITES; ++i) {
        struct Actor* a = &actors[i];
        a->x += a->dx;
        a->y += a->dy;
        if (a->x < 0 || a->x > 224) a->dx = -a->dx;
        if (a->y < 0 || a->y > 144) a->dy = -a->dy;
        shadow_oam[i * 4 + 0] = (u16)(a->y & 255);
        shadow_oam[i * 4 + 1] = (u16)((a->x & 511) | (1u << 14));
        shadow_oam[i * 4 + 2] = (u16)((i & 15) | ((i & 3) << 12));
    }
}

static void update_map_row(u32 frame) {
    volatile u16* row = VRAM16 + 0x7000 + (frame & 31) * 32;
    for (u32 i = 0; i < 32; ++i) row[i] = (u16)((frame + i) & 15);
}

int main(void) {
    setup();
    for (u32 frame = 0;; ++frame) {
        vblank_intr_wait();
        move_actors();
        update_map_row(frame);
        scroll = frame;
        EWRAM32[0] = frame;
    }
}

#pragma GCC pop_options
