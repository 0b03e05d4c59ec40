#include "machine/core/mmio_capture.h"

#include <algorithm>
#include <new>

#include "machine/core/guest_clock.h"
#include "src/platform/env.h"

namespace gba {

namespace {

constexpr u64 kSlotMask = kMmioRingEntries - 1;

// The ring, null until the first recorded write; entry k lives in slot
// k AND kSlotMask.
std::atomic<MmioCapEntry*> g_mmio_ring{nullptr};
// Entries ever recorded.
std::atomic<u64> g_mmio_write{0};

bool decide() {
    using korvane::platform::env_switch;
    return env_switch("KORVANE_MMIO_CAP") ||
           korvane::platform::env_raw("KORVANE_MMIO_DUMP", korvane::platform::EnvEmpty::kIsUnset) != nullptr;
}

}  // namespace

namespace mmio_capture_detail {

std::atomic<int> g_mmio_cap_state{-1};

void record_slow(u32 offset, u32 value, u32 size) {
    if (!gba_mmio_cap_enabled()) return;
    MmioCapEntry* ring = g_mmio_ring.load(std::memory_order_acquire);
    if (ring == nullptr) {
        ring = new (std::nothrow) MmioCapEntry[kMmioRingEntries]();
        if (ring == nullptr) return;  // this write goes unrecorded; the next one tries again
        g_mmio_ring.store(ring, std::memory_order_release);
    }
    const u64 index = g_mmio_write.load(std::memory_order_relaxed);
    ring[index & kSlotMask] = MmioCapEntry{g_runtime_cycles, 0x04000000u + offset, value, size, runtime_current_pc()};
    g_mmio_write.store(index + 1, std::memory_order_release);
}

}  // namespace mmio_capture_detail

bool gba_mmio_cap_enabled() {
    int state = mmio_capture_detail::g_mmio_cap_state.load(std::memory_order_relaxed);
    if (state < 0) {
        int expected = -1;
        mmio_capture_detail::g_mmio_cap_state.compare_exchange_strong(expected, decide() ? 1 : 0);
        state = mmio_capture_detail::g_mmio_cap_state.load(std::memory_order_relaxed);
    }
    return state == 1;
}

u64 gba_mmio_cap_total() { return g_mmio_write.load(std::memory_order_acquire); }

u64 gba_mmio_cap_oldest() {
    if (!gba_mmio_cap_enabled()) return 0;
    const u64 total = gba_mmio_cap_total();
    return total < kMmioRingEntries ? 0 : total - kMmioRingEntries;
}

u64 gba_mmio_cap_query(u64 start, u64 max, MmioCapEntry* out, u64& first) {
    first = start;
    const MmioCapEntry* ring = g_mmio_ring.load(std::memory_order_acquire);
    if (!gba_mmio_cap_enabled() || ring == nullptr || max == 0 || out == nullptr) return 0;
    const u64 total = gba_mmio_cap_total();
    const u64 oldest = total < kMmioRingEntries ? 0 : total - kMmioRingEntries;
    const u64 i = std::max(start, oldest);
    first = i;
    if (i >= total) return 0;
    const u64 n = std::min(max, total - i);
    for (u64 k = 0; k < n; ++k) out[k] = ring[(i + k) & kSlotMask];
    return n;
}

}  // namespace gba
