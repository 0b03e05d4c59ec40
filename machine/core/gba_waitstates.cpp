#include "machine/core/gba_waitstates.h"

#include <atomic>
#include <cstring>
#include <initializer_list>

namespace gba {

namespace {

void set_region(RuntimeWaitTable& table, u32 region, u32 n, u32 s) {
    table.n16[region] = u8(n);
    table.s16[region] = u8(s);
    table.n32[region] = u8(n + s + 1);
    table.s32[region] = u8(2 * s + 1);
}

// The last stamp given; 0xFFFFFFFF is never one (a record made for no
// table holds it).
std::atomic<u32> g_last_stamp{0};

}  // namespace

void waits_restamp(RuntimeWaitTable& table) {
    u32 stamp = g_last_stamp.fetch_add(1, std::memory_order_relaxed) + 1;
    if (stamp == 0xFFFFFFFFu) stamp = g_last_stamp.fetch_add(1, std::memory_order_relaxed) + 1;
    table.stamp = stamp;
}

void waits_reset(RuntimeWaitTable& table) {
    std::memset(&table, 0, sizeof table);
    // Palette and VRAM sit on a 16-bit bus: a word costs one extra cycle.
    for (u32 region : {0x5u, 0x6u}) {
        table.n32[region] = 1;
        table.s32[region] = 1;
    }
    waits_apply_memctl(table, 0x0D000020);
    waits_apply_waitcnt(table, 0);
}

void waits_apply_waitcnt(RuntimeWaitTable& table, u16 waitcnt) {
    const u32 sram = kRomN[waitcnt & 3];
    struct Area {
        u32 n_shift;
        u32 s_bit;
        u32 s_base;
        u32 region;
    };
    static constexpr Area kAreas[] = {{2, 4, 0, 0x8}, {5, 7, 2, 0xA}, {8, 10, 4, 0xC}};
    for (const Area& area : kAreas) {
        const u32 n = kRomN[(waitcnt >> area.n_shift) & 3];
        const u32 s = kRomS[area.s_base + ((waitcnt >> area.s_bit) & 1)];
        set_region(table, area.region, n, s);
        set_region(table, area.region + 1, n, s);
    }
    for (u32 region : {0xEu, 0xFu}) {
        table.n16[region] = table.s16[region] = u8(sram);
        table.n32[region] = table.s32[region] = u8(2 * sram + 1);
    }
    table.prefetch_enabled = (waitcnt >> 14) & 1;
    waits_restamp(table);
}

i32 waits_prefetch_overlap(RuntimeWaitTable& table, i32 cycles, u32 pc, bool thumb) {
    const u32 region = pc >> 24;
    const u32 fetch = pc + (thumb ? 4u : 8u);
    const u32 ahead = table.prefetch_head - fetch;
    const u32 buffered = ahead <= 15 ? ahead >> 1 : 0;
    const u32 room = 8 - buffered;

    // g: the fewest halfwords (at least one, at most `room`) whose fetches
    // cover the instruction, i.e. cycles <= g * s + 1.
    const u32 s = table.s16[region];
    u32 g = 1;
    if (cycles > i32(s) + 1) {
        const u32 need = u32(cycles) - 1;  // g * s >= need
        if (s == 0) {
            g = room;
        } else if (std::has_single_bit(s)) {  // every WAITCNT setting: s is 1, 2, 4 or 8
            g = (need + s - 1) >> std::countr_zero(s);
        } else {
            g = (need + s - 1) / s;
        }
        if (g > room) g = room;
    }

    const i32 fetch_time = i32(g * s + 1);
    table.prefetch_head = fetch + 2 * (buffered + g - 1);
    const i32 rest = cycles > fetch_time ? cycles - fetch_time : 0;
    return rest;
}

bool waits_apply_memctl(RuntimeWaitTable& table, u32 memctl) {
    const u32 w = 15 - ((memctl >> 24) & 0xF);
    if (w == 0) return false;
    table.n16[2] = table.s16[2] = u8(w);
    table.n32[2] = table.s32[2] = u8(2 * w + 1);
    waits_restamp(table);
    return true;
}

}  // namespace gba
