// rom: TITLE=WLLZ77WAIT CODE=KWLZ
// Each frame unpacks 8 KiB of LZ77 data into the mode-3 bitmap with the
// BIOS's LZ77UnCompVram (a quarter of the screen further down each frame),
// then waits in `b .` for the VBlank interrupt, whose handler returns past
// the branch. EWRAM words: 0 the frames unpacked, 1 the VBlank interrupts.
#include "runner_rom.h"

#define UNPACKED_SIZE 8192

// The packed data, made at start: a group of eight literals, then groups of
// four copies of 18 bytes (from 2 to 32 bytes back) and four literals.
static u8 packed[1536] __attribute__((aligned(4)));

static void make_packed(void) {
    u32 at = 0, made = 0;
    packed[at++] = 0x10;
    packed[at++] = (u8)UNPACKED_SIZE;
    packed[at++] = (u8)(UNPACKED_SIZE >> 8);
    packed[at++] = 0;
    packed[at++] = 0x00;
    for (u32 j = 0; j < 8; ++j) packed[at++] = (u8)(j * 37 + 11);
    made = 8;
    for (u32 g = 1; made < UNPACKED_SIZE; ++g) {
        packed[at++] = 0xF0;
        for (u32 j = 0; j < 4; ++j) {
            const u32 reach = made - 1 < 31 ? made - 1 : 31;
            const u32 back = 2 + (g * 7 + j * 3) % reach;  // 2 .. 32: VRAM writes halfwords
            packed[at++] = (u8)((15 << 4) | ((back - 1) >> 8));
            packed[at++] = (u8)(back - 1);
            made += 18;
        }
        for (u32 j = 0; j < 4; ++j) packed[at++] = (u8)(g * 13 + j * 5);
        made += 4;
    }
}

static void lz77_uncomp_vram(const void* from, volatile void* to) {
    register const void* r0 __asm__("r0") = from;
    register volatile void* r1 __asm__("r1") = to;
    __asm__ volatile("swi 0x120000" : "+r"(r0), "+r"(r1) : : "r2", "r3", "r12", "memory", "cc");
}

// wait_for_vblank: `b .` until the VBlank handler moves the interrupted
// return address past it. lz77_irq is entered by the BIOS in IRQ mode with
// sp at the BIOS's saved r0-r3, r12 and lr (the interrupted instruction + 4).
void wait_for_vblank(void);
void lz77_irq(void);
__asm__(
    "        .text\n"
    "        .arm\n"
    "        .global wait_for_vblank\n"
    "wait_for_vblank:\n"
    "wait_here:\n"
    "        b       wait_here\n"
    "        bx      lr\n"
    "        .global lz77_irq\n"
    "lz77_irq:\n"
    "        mov     r3, #0x04000000\n"
    "        add     r3, r3, #0x200\n"
    "        ldrh    r1, [r3, #2]\n"  // IF
    "        strh    r1, [r3, #2]\n"  // acknowledged
    "        ldr     r2, =0x03007FF8\n"
    "        ldrh    r0, [r2]\n"
    "        orr     r0, r0, r1\n"
    "        strh    r0, [r2]\n"  // and told to the BIOS
    "        tst     r1, #1\n"
    "        bxeq    lr\n"
    "        ldr     r2, =0x02000004\n"
    "        ldr     r0, [r2]\n"
    "        add     r0, r0, #1\n"
    "        str     r0, [r2]\n"
    "        ldr     r0, [sp, #20]\n"
    "        ldr     r2, =wait_here + 4\n"
    "        cmp     r0, r2\n"
    "        addeq   r0, r0, #4\n"
    "        streq   r0, [sp, #20]\n"
    "        bx      lr\n"
    "        .pool\n");

int main(void) {
    DISPCNT = 3 | (1 << 10);
    make_packed();
    EWRAM32[0] = 0;
    EWRAM32[1] = 0;
    BIOS_IRQ_HANDLER = (u32)lz77_irq;
    DISPSTAT = 1 << 3;
    IE = 1;
    IME = 1;
    for (u32 frame = 0;; ++frame) {
        lz77_uncomp_vram(packed, VRAM16 + (frame & 3) * (UNPACKED_SIZE / 2));
        EWRAM32[0] = frame + 1;
        wait_for_vblank();
    }
}
