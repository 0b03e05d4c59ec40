// The two instructions the ARM7TDMI has fetched after the one executing
// (ARM: pc + 4 and pc + 8; Thumb: pc + 2 and pc + 4), where memory no longer
// holds them. A store that rewrites one of them changes memory but not what
// runs next: the words fetched before it run, and only a later fetch sees the
// new ones. Stores of code in writable memory (regions 0x2-0x7) report
// themselves here before they write; the interpreter's fetch takes the held
// words, and dispatch runs a held instruction through the interpreter. Any
// exception entry, transfer of control or state load empties the pipeline.
//
// Guest thread only.
#pragma once

#include "src/platform/types.h"

namespace korvane {

struct PrefetchedPair {
    u32 pc = 0;     // the next held instruction's address
    u32 count = 0;  // instructions held at pc and pc + width: 0 (none), 1 or 2
    u32 words[2] = {};
    bool thumb = false;
    u64 state_epoch = 0;  // g_runtime_state_epoch when they were fetched
};

extern PrefetchedPair g_prefetched_pair;

namespace prefetched_detail {

// The span over which a region of writable memory repeats (VRAM's odd
// mirror of its last 32 KiB aside).
constexpr u32 region_fold(u32 address) {
    switch (address >> 24) {
    case 0x02: return 0x3FFFF;
    case 0x03: return 0x7FFF;
    case 0x06: return 0x1FFFF;
    default: return 0x3FF;  // palette, OAM (and the I/O page, which holds no code)
    }
}

// Whether the store's bytes [begin, begin + size) touch the `width` bytes at
// `at`, through any mirror.
constexpr bool touches(u32 at, u32 width, u32 begin, u32 size) {
    if ((at >> 24) != (begin >> 24)) return false;
    const u32 fold = region_fold(at);
    return ((at - begin) & fold) < size || ((begin - at) & fold) < width;
}

}  // namespace prefetched_detail

// Whether a store of the instruction at pc that writes [begin, begin + size)
// writes into the two instructions fetched after it: asked in line before
// every store of code in writable memory, nearly always false.
constexpr bool prefetched_pair_touched(u32 pc, bool thumb, u32 begin, u32 size) {
    const u32 width = thumb ? 2 : 4;
    // Both in one region (nearly always): the pair is one span of it.
    if (((pc + width) >> 24) == ((pc + 2 * width) >> 24)) [[likely]] {
        return prefetched_detail::touches(pc + width, 2 * width, begin, size);
    }
    return prefetched_detail::touches(pc + width, width, begin, size) ||
           prefetched_detail::touches(pc + 2 * width, width, begin, size);
}

// Before a store of the instruction at pc (in writable memory) writes the
// bytes [begin, begin + size): when they overlap the instructions fetched
// after it, those are held as memory has them now (words held already stay).
// True when the store writes into them.
bool prefetched_pair_store(u32 pc, bool thumb, u32 begin, u32 size);

// Whether an instruction is held at pc in that instruction set.
bool prefetched_pair_holds(u32 pc, bool thumb);

// The word the CPU runs at pc, fetched from memory as `fetched`: the held one
// when it is held (and taken), else `fetched` (and anything held is dropped:
// the fetch is not the next in sequence).
u32 prefetched_pair_take(u32 pc, bool thumb, u32 fetched);

// Whether anything is held at all: read on the interpreter's slow paths.
inline bool prefetched_pair_armed() { return g_prefetched_pair.count != 0; }

// The pipeline refilled: nothing is held.
inline void prefetched_pair_drop() { g_prefetched_pair.count = 0; }

}  // namespace korvane
