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
    uint32_t stamp;            /* another number whenever an entry or prefetch_enabled changes
                                  (waits_restamp); never 0xFFFFFFFF */
} RuntimeWaitTable;

/* The cartridge starts every 128K block of its ROM afresh: a sequential
   access or fetch at a block's first address is a non-sequential one (the
   code generator's is armv4t::starts_rom_block). */
static inline int runtime_waits_starts_rom_block(uint32_t address) {
    return (uint32_t)((address >> 24) - 8u) < 6u && (address & 0x1FFFFu) == 0u;
}

/* The rule every data access is charged by, in one place: the bus
   (waits_access_cycles), translated code (runtime_access_cycles), overlay
   units and the code generator's straight runs (which write the row it
   names into their text) all take it from here. Written as macros without
   branches, so that a C compiler that optimises nothing (tcc) folds a
   constant width and sequential flag all the same.

   The byte offset in the table of the row an access of `width` bytes (1, 2
   or 4) is charged from: n16, s16, n32 or s32. */
#define RUNTIME_WAIT_ROW(width, sequential) ((width) == 4 ? ((sequential) ? 48u : 32u) : ((sequential) ? 16u : 0u))
/* Whether a sequential access stays one: the cartridge starts every 128K
   block of its ROM afresh. */
#define RUNTIME_WAIT_SEQUENTIAL(address, sequential) \
    ((sequential) && ((uint32_t)(address) < 0x08000000u || ((uint32_t)(address) & 0x1FFFFu) != 0u))
/* Whole cycles of one data access: the table's entry plus one. The save
   chip's 8-bit bus (regions 0xE and 0xF) makes every access there one
   non-sequential byte, and nothing above 0x0FFFFFFF waits. */
#define RUNTIME_ACCESS_CYCLES(table, address, width, sequential) \
    ((uint32_t)((const uint8_t*)(table))[(((uint32_t)(address) >> 24) & 15u) + \
                                         RUNTIME_WAIT_ROW(width, RUNTIME_WAIT_SEQUENTIAL(address, sequential)) * \
                                             (uint32_t)(((uint32_t)(address) >> 24) < 0xEu)] * \
         (uint32_t)((uint32_t)(address) <= 0x0FFFFFFFu) + \
     1u)
