/* Helpers of the session-runner test images (C, ARM state): registers, a
 * VBlank interrupt that counts itself, and the BIOS VBlank wait. */
#ifndef RUNNER_ROM_H
#define RUNNER_ROM_H

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef int i32;

#define REG16(a) (*(volatile u16*)(a))
#define REG32(a) (*(volatile u32*)(a))
#define DISPCNT REG16(0x04000000)
#define DISPSTAT REG16(0x04000004)
#define KEYINPUT REG16(0x04000130)
#define IE REG16(0x04000200)
#define IF REG16(0x04000202)
#define IME REG16(0x04000208)
#define BIOS_IRQ_FLAGS REG16(0x03007FF8)
#define BIOS_IRQ_HANDLER REG32(0x03007FFC)
#define PALETTE ((volatile u16*)0x05000000)
#define VRAM16 ((volatile u16*)0x06000000)
#define VRAM32 ((volatile u32*)0x06000000)
#define OAM16 ((volatile u16*)0x07000000)
#define EWRAM32 ((volatile u32*)0x02000000)

static inline u16 rgb(u32 r, u32 g, u32 b) { return (u16)((r & 31) | ((g & 31) << 5) | ((b & 31) << 10)); }

/* VBlank interrupts handled since start; kept in EWRAM word 1. */
static void runner_irq(void) {
    u16 flags = IF;
    if (flags & 1) EWRAM32[1] = EWRAM32[1] + 1;
    IF = flags;
    BIOS_IRQ_FLAGS = (u16)(BIOS_IRQ_FLAGS | flags);
}

static inline void runner_enable_vblank_irq(void) {
    EWRAM32[1] = 0;
    BIOS_IRQ_HANDLER = (u32)runner_irq;
    DISPSTAT = 1 << 3;
    IE = 1;
    IME = 1;
}

/* VBlankIntrWait: halts until the next VBlank interrupt. */
static inline void runner_vblank_wait(void) {
    __asm__ volatile("swi 0x050000" ::: "r0", "r1", "r2", "r3", "r12", "memory", "cc");
}

#endif

/* Picture-mode helpers. */
#define BGCNT(n) REG16(0x04000008 + 2 * (n))
#define BGHOFS(n) REG16(0x04000010 + 4 * (n))
#define BGVOFS(n) REG16(0x04000012 + 4 * (n))
#define BGPA(n) REG16(0x04000020 + 0x10 * ((n) - 2))
#define BGPB(n) REG16(0x04000022 + 0x10 * ((n) - 2))
#define BGPC(n) REG16(0x04000024 + 0x10 * ((n) - 2))
#define BGPD(n) REG16(0x04000026 + 0x10 * ((n) - 2))
#define BGX(n) REG32(0x04000028 + 0x10 * ((n) - 2))
#define BGY(n) REG32(0x0400002C + 0x10 * ((n) - 2))
#define WIN0H REG16(0x04000040)
#define WIN0V REG16(0x04000044)
#define WININ REG16(0x04000048)
#define WINOUT REG16(0x0400004A)
#define BLDCNT REG16(0x04000050)
#define BLDALPHA REG16(0x04000052)
#define VCOUNT REG16(0x04000006)

/* DMA channel n's registers and control bits. */
#define DMA_SAD(n) REG32(0x040000B0 + 12 * (n))
#define DMA_DAD(n) REG32(0x040000B4 + 12 * (n))
#define DMA_CNT(n) REG32(0x040000B8 + 12 * (n))
#define DMA_CNT_H(n) REG16(0x040000BA + 12 * (n))
#define DMA_DEST_FIXED (2u << 21)
#define DMA_REPEAT (1u << 25)
#define DMA_WORDS (1u << 26)
#define DMA_TIMING(t) ((u32)(t) << 28)
#define DMA_HBLANK (2u << 28)
#define DMA_IRQ (1u << 30)
#define DMA_ENABLE (1u << 31)

/* 256 palette entries of a colour wheel into bank `base` (0 BG, 256 OBJ). */
static inline void runner_palette(u32 base) {
    for (u32 i = 0; i < 256; ++i) PALETTE[base + i] = rgb(i * 3, i * 7 + 5, 31 - i);
}

/* `count` 8x8 tiles of 4bpp at `tiles` (halfword index into VRAM), each a
 * different pattern of its tile number. */
static inline void runner_tiles_4bpp(volatile u16* tiles, u32 count) {
    for (u32 t = 0; t < count; ++t) {
        for (u32 y = 0; y < 8; ++y) {
            for (u32 x = 0; x < 8; x += 4) {
                u16 v = 0;
                for (u32 k = 0; k < 4; ++k) v |= (u16)((((x + k) ^ y) + t) & 15) << (4 * k);
                tiles[t * 16 + y * 2 + x / 4] = v;
            }
        }
    }
}

/* `count` 8x8 tiles of 8bpp. */
static inline void runner_tiles_8bpp(volatile u16* tiles, u32 count) {
    for (u32 t = 0; t < count; ++t) {
        for (u32 y = 0; y < 8; ++y) {
            for (u32 x = 0; x < 8; x += 2) {
                u32 a = (t * 16 + x * y + y) & 255, b = (t * 16 + (x + 1) * y + y) & 255;
                tiles[t * 32 + y * 4 + x / 2] = (u16)(a | (b << 8));
            }
        }
    }
}

/* Sets OBJ `index`: 16x16 square, 4bpp, at (x, y) with tile `tile`. */
static inline void runner_sprite(u32 index, u32 x, u32 y, u32 tile, u32 palette_bank) {
    OAM16[index * 4 + 0] = (u16)(y & 255);
    OAM16[index * 4 + 1] = (u16)((x & 511) | (1u << 14));
    OAM16[index * 4 + 2] = (u16)(tile | (palette_bank << 12));
}

static inline void runner_hide_sprites(void) {
    for (u32 i = 0; i < 128; ++i) OAM16[i * 4] = 1 << 9;
}
