/* The wait-state table every guest access is charged from. Translated code
   written in C reads it too, so this header is plain C as well as C++. */
#pragma once

#include <stdint.h>

typedef struct RuntimeWaitTable {
    uint8_t n16[16];           /* non-sequential 8/16-bit access */
    uint8_t s16[16];           /* sequential 8/16-bit access */
    uint8_t n32[16];           /* non-sequential 32-bit access (N + S + 1) */
    uint8_t s32[16];           /* sequential 32-bit access (2S + 1) */
    uint32_t prefetch_enabled; /* WAITCNT bit 14 */
    uint32_t prefetch_head;    /* address of the last halfword the buffer fetched ahead */
} RuntimeWaitTable;

/* The cartridge starts every 128K block of its ROM afresh: a sequential
   access or fetch at a block's first address is a non-sequential one (the
   code generator's is armv4t::starts_rom_block). */
static inline int runtime_waits_starts_rom_block(uint32_t address) {
    return (uint32_t)((address >> 24) - 8u) < 6u && (address & 0x1FFFFu) == 0u;
}
