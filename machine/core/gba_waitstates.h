// Memory timing: the wait-state table every guest access is charged from,
// and the GamePak prefetch buffer model.
//
// RuntimeWaitTable is read field by field by translated code, so its layout
// is fixed: four rows of sixteen wait states indexed by address bits 24-27,
// then the two prefetch words and the stamp. A wait state is one cycle
// beyond the first cycle of an access (an entry w costs w + 1 cycles).
#pragma once

#include <bit>
#include <cstddef>

#include "machine/core/gba_wait_table.h"
#include "src/platform/types.h"

static_assert(offsetof(RuntimeWaitTable, n16) == 0);
static_assert(offsetof(RuntimeWaitTable, s16) == 16);
static_assert(offsetof(RuntimeWaitTable, n32) == 32);
static_assert(offsetof(RuntimeWaitTable, s32) == 48);
static_assert(offsetof(RuntimeWaitTable, prefetch_enabled) == 64);
static_assert(offsetof(RuntimeWaitTable, prefetch_head) == 68);
static_assert(offsetof(RuntimeWaitTable, stamp) == 72);
static_assert(sizeof(RuntimeWaitTable) == 76);

namespace gba {

// The bytes of a table that hold its timing: all but the stamp.
inline constexpr std::size_t kWaitTimingBytes = offsetof(RuntimeWaitTable, stamp);

// First-access wait of a cartridge area for WAITCNT's two-bit field.
inline constexpr u8 kRomN[4] = {4, 3, 2, 8};
// Second-access wait, two entries per area (WS0, WS1, WS2) by its one-bit field.
inline constexpr u8 kRomS[6] = {2, 1, 4, 1, 8, 1};

// The power-on table (WAITCNT 0, memory control 0x0D000020, prefetch off).
void waits_reset(RuntimeWaitTable& table);

// Gives the table a stamp no table had before in this process: what code
// worked out of its entries and prefetch_enabled under another stamp no
// longer holds. The functions here that change them call it; code that
// writes an entry itself calls it after.
void waits_restamp(RuntimeWaitTable& table);

// Rewrites the cartridge rows (regions 0x8-0xF) and prefetch_enabled from a
// WAITCNT value. Regions 0x0-0x7 and prefetch_head are left alone.
void waits_apply_waitcnt(RuntimeWaitTable& table, u16 waitcnt);

// Rewrites the EWRAM row from the memory-control register; false (table
// unchanged) when its wait field is 15, which the hardware does not run with.
bool waits_apply_memctl(RuntimeWaitTable& table, u32 memctl);

// Whole cycles of one data access of `width` bytes (1, 2 or 4), by the
// rule of gba_wait_table.h.
inline u32 waits_access_cycles(const RuntimeWaitTable& table, u32 address, u8 width, bool sequential) {
    return RUNTIME_ACCESS_CYCLES(&table, address, width, sequential);
}

// Wait states (without the base cycle) of one instruction fetch.
inline u32 waits_code(const RuntimeWaitTable& table, u32 address, bool thumb, bool sequential) {
    const u32 region = address >> 24;
    if (region > 15) return 0;
    if (sequential && runtime_waits_starts_rom_block(address)) sequential = false;
    if (thumb) return sequential ? table.s16[region] : table.n16[region];
    return sequential ? table.s32[region] : table.n32[region];
}

// waits_prefetch_stall while the buffer runs (prefetch on, pc in the
// cartridge ROM areas): out of line, so that callers keep a short body.
i32 waits_prefetch_overlap(RuntimeWaitTable& table, i32 cycles, u32 pc, bool thumb);

// GamePak prefetch. While the instruction at `pc` spends `cycles` off the
// cartridge bus (data accesses below 0x08000000, internal cycles), the
// cartridge interface fetches up to eight halfwords ahead of the CPU. Returns
// the instruction's cycles corrected for that overlap: the off-bus time the
// buffer's fetches do not cover (the caller adds result - cycles to the
// instruction's cost, whose own fetch it charges by its kind) and advances
// prefetch_head. Outside the cartridge ROM areas, or with prefetch off, the
// cycles come back unchanged.
inline i32 waits_prefetch_stall(RuntimeWaitTable& table, i32 cycles, u32 pc, bool thumb) {
    const u32 region = pc >> 24;
    if (region < 0x8 || region > 0xD || table.prefetch_enabled == 0) return cycles;
    return waits_prefetch_overlap(table, cycles, pc, thumb);
}

}  // namespace gba
