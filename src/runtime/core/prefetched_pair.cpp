#include "src/runtime/core/prefetched_pair.h"

#include <cstring>

#include "machine/core/gba_bus.h"
#include "src/runtime/core/runtime_arm.h"

namespace korvane {

PrefetchedPair g_prefetched_pair;

namespace {

// The instruction word at `at` as the CPU fetches it.
u32 fetched_word(u32 at, bool thumb) {
    gba::GbaBus* bus = g_active_bus;
    if (bus == nullptr) return 0;
    const u32 width = thumb ? 2 : 4;
    if (const u8* p = bus->code_pointer(at, width)) {
        u32 word = 0;
        std::memcpy(&word, p, width);
        return word;
    }
    return thumb ? u32{bus->read16(at)} : bus->read32(at);
}

}  // namespace

bool prefetched_pair_store(u32 pc, bool thumb, u32 begin, u32 size) {
    const u32 width = thumb ? 2 : 4;
    const u32 first = pc + width;
    if (!prefetched_pair_touched(pc, thumb, begin, size)) return false;
    PrefetchedPair& p = g_prefetched_pair;
    // What an earlier store left held at these addresses was fetched before
    // it, and stays; the rest is fetched now, before this store writes.
    u32 words[2] = {fetched_word(first, thumb), fetched_word(first + width, thumb)};
    if (p.count != 0 && p.thumb == thumb && p.state_epoch == g_runtime_state_epoch) {
        if (p.pc == first) {
            for (u32 i = 0; i < p.count; ++i) words[i] = p.words[i];
        }
    }
    p = {first, 2, {words[0], words[1]}, thumb, g_runtime_state_epoch};
    return true;
}

bool prefetched_pair_holds(u32 pc, bool thumb) {
    const PrefetchedPair& p = g_prefetched_pair;
    return p.count != 0 && p.pc == pc && p.thumb == thumb && p.state_epoch == g_runtime_state_epoch;
}

u32 prefetched_pair_take(u32 pc, bool thumb, u32 fetched) {
    PrefetchedPair& p = g_prefetched_pair;
    if (!prefetched_pair_holds(pc, thumb)) {
        p.count = 0;
        return fetched;
    }
    const u32 word = p.words[0];
    p.words[0] = p.words[1];
    p.pc += thumb ? 2 : 4;
    --p.count;
    return word;
}

}  // namespace korvane

extern "C" u32 runtime_store_into_prefetch(u32 pc, u32 thumb, u32 address, u32 width) {
    return korvane::prefetched_pair_store(pc, thumb != 0, address, width) ? 1u : 0u;
}
