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
