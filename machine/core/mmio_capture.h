// The MMIO capture ring: with KORVANE_MMIO_CAP (or KORVANE_MMIO_DUMP, which
// names the CSV file the session runner writes at exit) every guest write into
// the I/O block is recorded with its guest time and program counter in a
// process-wide ring of the most recent 262,144 writes.
//
// The ring is allocated (6 MiB) by the first recorded write and lives until
// the process ends; indices keep growing for the life of the process. With
// recording off, a write costs one test of a cached flag.
//
// Threads: writes are recorded on the guest thread. Queries may come from the
// debug server's thread without a lock; an entry copied while it is being
// filled may be incomplete.
#pragma once

#include <atomic>

#include "src/platform/types.h"

namespace gba {

struct MmioCapEntry {
    u64 cycle;  // g_runtime_cycles at the write
    u32 addr;   // 0x04000000 + register offset
    u32 value;  // zero-extended
    u32 size;   // 1, 2 or 4
    u32 pc;     // runtime_current_pc() at the write
};
static_assert(sizeof(MmioCapEntry) == 24);

inline constexpr u64 kMmioRingEntries = 0x40000;

// Whether recording is on: KORVANE_MMIO_CAP set, non-empty and not starting
// with '0'; otherwise KORVANE_MMIO_DUMP set and non-empty. Decided on first
// use and kept for the process.
bool gba_mmio_cap_enabled();
// Entries ever recorded.
u64 gba_mmio_cap_total();
// Index of the oldest entry still held (0 when recording is off).
u64 gba_mmio_cap_oldest();
// Copies up to `max` entries from index `start` (moved up to the oldest held
// entry) into `out`; `first` receives the index of the first entry
// considered. Returns the number copied.
u64 gba_mmio_cap_query(u64 start, u64 max, MmioCapEntry* out, u64& first);

namespace mmio_capture_detail {
// -1 undecided, 0 off, 1 on.
extern std::atomic<int> g_mmio_cap_state;
void record_slow(u32 offset, u32 value, u32 size);
}  // namespace mmio_capture_detail

// Records a write of `size` bytes at I/O offset `offset`, when recording is on.
inline void gba_mmio_cap_record(u32 offset, u32 value, u32 size) {
    if (mmio_capture_detail::g_mmio_cap_state.load(std::memory_order_relaxed) == 0) return;
    mmio_capture_detail::record_slow(offset, value, size);
}

}  // namespace gba
