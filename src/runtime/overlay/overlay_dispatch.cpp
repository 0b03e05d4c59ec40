// Dispatch into an active overlay, on the dispatcher's path after the static
// tables. Alone in its file so that tests can put their own in its place.
#include <memory>
#include <vector>

#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/overlay/overlay_loader.h"
#include "src/runtime/overlay/overlay_service.h"

namespace {

// The RAM overlay whose code the yield checks of overlay code watch, for as
// long as an overlay's function runs (also when a dispatch yield unwinds
// through it): a RAM overlay's own, or none while a ROM or BIOS overlay runs
// (an interrupt handler called from inside a RAM overlay, say), which a
// rewrite of the RAM code it was called from does not stop.
struct WatchedRamCode {
    korvane::OverlayService& service;
    korvane::RamRun run;
    korvane::RamRun* const outer;
    const RuntimeRamCodeSpan outer_span;
    WatchedRamCode(korvane::OverlayService& s, const korvane::HealedEntry& e)
        : service(s), outer(s.ram_run), outer_span(g_runtime_ram_code_span) {
        u32 first = 0;
        u32 end = 0;
        if (e.ram != nullptr) {
            for (const korvane::GuestRange& r : e.ram->ranges) {
                if (end == 0 || r.start < first) first = r.start;
                if (r.end > end) end = r.end;
            }
            run.code = e.ram;
            run.counters = e.ram_counters;
            run.stamp = e.ram_stamp;
            if (!e.ram->immediates.empty()) korvane::ram_run_note_fields(run);
            const std::vector<u32>& pages = e.ram->pages;
            if (pages.size() <= korvane::RamRun::kQuickPages) {
                for (const u32 page : pages) run.quick[run.quick_count++] = &run.counters[page];
            }
            s.ram_run = &run;
        } else {
            s.ram_run = nullptr;
        }
        // The code's span from its first byte to its last (empty for ROM and
        // BIOS code, or RAM code without ranges, which the watch then takes
        // as running all the same).
        runtime_set_ram_code_span(first, s.ram_run != nullptr ? (end > first ? end - first : 1u) : 0u);
    }
    ~WatchedRamCode() {
        service.ram_run = outer;
        runtime_set_ram_code_span(outer_span.first, outer_span.length);
    }
    WatchedRamCode(const WatchedRamCode&) = delete;
    WatchedRamCode& operator=(const WatchedRamCode&) = delete;
};

int (*g_overlay_dispatch_seam)(u32, int) = nullptr;

// The entry of `key`, or null: a slot of the service's dispatch cache holds
// while the table's stamp stands, which never comes back. Map nodes stay put
// until their own removal, which moves it.
inline korvane::HealedEntry* find_entry(korvane::OverlayService& s, korvane::OverlayKey key) {
    korvane::OverlayDispatchSlot& slot =
        s.dispatch_slots[static_cast<u32>(key ^ (key >> 9)) & (korvane::OverlayService::kDispatchSlots - 1)];
    const u64 stamp = s.set_stamp();
    if (slot.entry != nullptr && slot.key == key && slot.stamp == stamp) return slot.entry;
    const auto it = s.healed.find(key);
    if (it == s.healed.end()) return nullptr;
    slot = {key, &it->second, stamp};
    return &it->second;
}

}  // namespace

void set_overlay_try_dispatch(int (*dispatch)(u32 pc, int thumb)) { g_overlay_dispatch_seam = dispatch; }

extern "C" int overlay_try_dispatch(u32 pc, int thumb) {
    if (g_overlay_dispatch_seam != nullptr) return g_overlay_dispatch_seam(pc, thumb);
    korvane::OverlayService& s = korvane::overlay_service();
    if (!s.active) return 0;
    const korvane::OverlayKey key = korvane::overlay_key(pc, thumb != 0);
    korvane::HealedEntry* const found = find_entry(s, key);
    if (found == nullptr) return 0;
    korvane::HealedEntry& e = *found;
    if (e.ram != nullptr ? !korvane::ram_entry_current(key, e) : e.fn == nullptr) return 0;
    ++e.calls;
    ++s.native_calls_total;
    if (e.ram == nullptr && s.ram_run == nullptr) [[likely]] {
        e.fn();
        return 1;
    }
    // The entry may be replaced while its function runs (compiled again
    // from a rewrite): the function and its bytes are held here.
    const RuntimeGuestFn fn = e.fn;
    WatchedRamCode watched(s, e);
    fn();
    return 1;
}
