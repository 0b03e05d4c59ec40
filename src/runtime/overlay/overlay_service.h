// The overlay service's state, shared by its start and stop, requests, the
// drain and dispatch. One instance per process; it lives from program start
// to exit and a new start does not clear its tables.
//
// Threads: the game thread owns the tables (`healed`, `inflight`, `failed`,
// `parked`, `pool`, the adoption mode, the call counts) and takes no lock for
// them; the worker compiles and touches
// only `work` (under `work_mtx`) and `ready` (under `ready_mtx`), never both
// at once; start and stop run while no guest code runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "src/platform/types.h"
#include "src/runtime/overlay/overlay_adoption.h"
#include "src/runtime/overlay/overlay_backend.h"
#include "src/runtime/overlay/overlay_callbacks.h"
#include "src/runtime/overlay/overlay_compile.h"

namespace korvane {

// A guest entry: the address with bit 0 clear times two, plus 1 for Thumb.
using OverlayKey = u64;

constexpr OverlayKey overlay_key(u32 pc, bool thumb) { return u64{pc & ~1u} * 2u + (thumb ? 1u : 0u); }

// One active overlay.
struct HealedEntry {
    u32 pc = 0;
    bool thumb = false;
    RuntimeGuestFn fn = nullptr;
    void* module = nullptr;
    u32 crc = 0;
    u32 end = 0;
    u64 calls = 0;
    // RAM code only: the guest bytes the function was compiled from, range by
    // range, compared with live RAM before every call.
    std::vector<GuestRange> ram_ranges;
    std::vector<u8> ram_bytes;
};

// One finished background compile.
struct ReadyEntry {
    OverlayKey key = 0;
    bool ok = false;
    OverlayCompiled compiled;
};

struct OverlayService {
    bool active = false;
    bool ever_active = false;
    HealBackend backend = HealBackend::tcc;
    std::string cache_base;
    std::string active_cache_dir;
    std::vector<u8> bios_bytes;
    GbaOverlayRuntime callbacks{};  // the table libraries get, and the links after it
    // What compiles use: the program's folder and the code generator, unless
    // a test put its own here (a start keeps it).
    std::optional<OverlayToolchain> toolchain;

    std::unordered_map<OverlayKey, HealedEntry> healed;
    // Entries put into `healed` so far (removals show in its size).
    u64 installs = 0;
    std::unordered_set<OverlayKey> inflight;
    std::unordered_set<OverlayKey> failed;
    u64 native_calls_total = 0;

    OverlayAdoptionMode adoption = OverlayAdoptionMode::immediate;
    // Results drained in parked mode, loaded and waiting to be adopted.
    std::unordered_map<OverlayKey, OverlayCompiled> parked;
    // Overlays replay control took out of `healed`, call counts kept.
    std::unordered_map<OverlayKey, HealedEntry> pool;

    std::deque<OverlayWorkItem> work;
    std::mutex work_mtx;
    std::condition_variable work_cv;
    std::deque<ReadyEntry> ready;
    std::mutex ready_mtx;
    std::atomic<u32> ready_pending{0};
    std::atomic<bool> stop{false};
    std::thread worker;

    std::atomic<u64> game_thread_compile_ns{0};

    // A process that exits without stopping the service (a test, or an exit
    // path that skips the shutdown) still ends its worker: a joinable thread
    // destroyed at exit would end the process in std::terminate.
    ~OverlayService() {
        if (!worker.joinable()) return;
        {
            std::lock_guard lock(work_mtx);
            stop.store(true);
        }
        work_cv.notify_all();
        worker.join();
    }
};

OverlayService& overlay_service();

// overlay_compile_one with the service's table and toolchain into its
// compiler's folder (or `dir` with `backend`).
bool overlay_service_compile(const OverlayWorkItem& item, bool allow_compile, OverlayCompiled* out,
                             std::string* error);
bool overlay_service_compile(const OverlayWorkItem& item, const std::string& dir, HealBackend backend,
                             bool allow_compile, OverlayCompiled* out, std::string* error);

// An entry for `compiled` with a call count of 0. RAM code keeps the bytes it
// was compiled from (taken from `ram_image`, the snapshot at `ram_base`).
HealedEntry healed_entry(const OverlayCompiled& compiled, const std::vector<u8>* ram_image = nullptr,
                         u32 ram_base = 0);

// Stores healed_entry(...) as the active overlay of `key`, replacing any
// entry of that key.
void install_healed(OverlayKey key, const OverlayCompiled& compiled, const std::vector<u8>* ram_image = nullptr,
                    u32 ram_base = 0);

// The entry has a function and, for RAM code, live RAM still holds the bytes
// it was compiled from.
bool overlay_entry_runnable(const HealedEntry& e);

// Fills the item's code image for a ROM or BIOS entry: the bus's ROM bytes
// for 0x08000000 <= pc < 0x08000000 + ROM size, the BIOS copy for pc <=
// 0x3FFF when there is one. False for every other address.
bool overlay_rom_or_bios_image(OverlayWorkItem* item);

// Fills the item's snapshot with the whole EWRAM for 0x02000000 <= pc <
// 0x02040000 or the whole IWRAM for 0x03000000 <= pc < 0x03008000, as it is
// now. False for every other address or without an active bus.
bool overlay_ram_image(OverlayWorkItem* item);

// Compiles (or loads from the cache) on the game thread into the service's
// folder, counting the time as game-thread compile time.
bool overlay_compile_on_game_thread(const OverlayWorkItem& item, OverlayCompiled* out, std::string* error);

}  // namespace korvane
