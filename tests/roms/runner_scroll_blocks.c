// rom: TITLE=RUNSCROLLSTM CODE=KRSS
// Scroll registers written by block stores at every point of the line: BG3
// alone in mode 0 (a 256 x 256 map of 8bpp tiles), and the main loop, which
// never polls, stores four words over BG0HOFS .. BG3VOFS with one STM (so
// the word of BG3's offsets lands three I/O cycles after the first), then
// spins a count of its own that changes every round. The picture reads the
// scroll of a line as it draws it (GBATEK, LCD I/O BG scrolling: a new value
// shows from the next line drawn), so an STM whose last word comes after a
// line's HBlank begins leaves that line with the old offsets. EWRAM word 0
// counts the stores.
#include "runner_rom.h"

int main(void) {
    runner_palette(0);
    runner_tiles_8bpp(VRAM16, 16);
    // The map at screen base 31 (0x0600F800): a tile number of its position.
    volatile u16* map = VRAM16 + 0xF800 / 2;
    for (u32 i = 0; i < 32 * 32; ++i) map[i] = (u16)(((i / 32) ^ (i % 32) ^ (i / 7)) & 15);
    BGCNT(3) = (1 << 7) | (31 << 8);
    DISPCNT = 1 << 11;
    EWRAM32[0] = 0;
    u32 seed = 0x1234567u;
    for (u32 round = 1;; ++round) {
        seed = seed * 1664525u + 1013904223u;
        register u32 at asm("r0") = 0x04000010u;
        register u32 w0 asm("r1") = seed;
        register u32 w1 asm("r2") = seed >> 3;
        register u32 w2 asm("r3") = seed >> 5;
        register u32 w3 asm("r4") = (round & 0x1FF) | ((seed >> 7) & 0x01FF0000u);
        __asm__ volatile("stmia %0!, {%1, %2, %3, %4}"
                         : "+r"(at)
                         : "r"(w0), "r"(w1), "r"(w2), "r"(w3)
                         : "memory");
        for (u32 spin = (seed >> 24) & 63; spin != 0; --spin) __asm__ volatile("");
        EWRAM32[0] = round;
    }
}
