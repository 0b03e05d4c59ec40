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
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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
#include "src/runtime/overlay/overlay_policy.h"

namespace korvane {

// A guest entry: the address with bit 0 clear times two, plus 1 for Thumb.
using OverlayKey = u64;

constexpr OverlayKey overlay_key(u32 pc, bool thumb) { return u64{pc & ~1u} * 2u + (thumb ? 1u : 0u); }

// The work RAM an overlay of RAM code was compiled from: its ranges, their
// bytes one after another, and the write-counter pages (gba::ram_write_page)
// under them. While the counters of those pages stand still the bytes are
// unchanged; when they move, a compare tells. The immediate fields of the
// words at `immediates` (held zero in `bytes`) are read by the overlay when
// it runs, so they may hold anything.
struct RamCode {
    std::vector<GuestRange> ranges;
    std::vector<u8> bytes;
    std::vector<u32> pages;
    std::vector<u32> immediates;
};

// One active overlay.
struct HealedEntry {
    u32 pc = 0;
    bool thumb = false;
    RuntimeGuestFn fn = nullptr;
    void* module = nullptr;
    u32 crc = 0;
    u32 end = 0;
    u64 calls = 0;
    u32 samples = 0;  // work samples found in [pc, end) while the second tier looked
    HealBackend backend = HealBackend::tcc;
    // RAM code only: what it was compiled from, compared with live RAM
    // before every call; `ram_counters` and `ram_stamp` the write counters
    // and their sum over its pages when live RAM last matched.
    std::shared_ptr<const RamCode> ram;
    const u64* ram_counters = nullptr;
    u64 ram_stamp = 0;
};

// A RAM overlay running now (on the host stack of its dispatch): the code it
// runs was compiled from `code`, which live RAM held when the sum of the
// page counters was `stamp`. Once a store, a DMA or an interrupt handler has
// rewritten those bytes the overlay stops at its next instruction boundary
// (its yield check), and what follows runs from the bytes that are there now.
// `quick` holds the counters of its pages when there are at most
// kQuickPages of them (`quick_count`; 0 when there are more). Once the code
// was found rewritten, `stamp` is kRewritten, which no sum of counters
// reaches. `fields` holds the immediate fields the code reads live
// (RamCode::immediates, at most kFields of them) as they were when the run
// began: each instruction runs as it was fetched, so a field written while
// the code runs is a rewrite (the instructions the CPU fetched before the
// write run with the old field).
struct RamRun {
    static constexpr u32 kQuickPages = 4;
    static constexpr u64 kRewritten = ~u64{0};
    static constexpr u32 kFields = 8;
    std::shared_ptr<const RamCode> code;
    const u64* counters = nullptr;
    u64 stamp = 0;
    u32 quick_count = 0;
    const u64* quick[kQuickPages] = {};
    u16 fields[kFields] = {};
};

static_assert(kSettleProbeBytes / 4 <= RamRun::kFields, "every word of the probe may read its immediate live");

// Notes the immediate fields of the code `run` runs as live RAM holds them
// now.
void ram_run_note_fields(RamRun& run);

// One finished background compile.
struct ReadyEntry {
    OverlayKey key = 0;
    bool ok = false;
    bool second_tier = false;
    OverlayCompiled compiled;
    // A second tier's build of work-RAM code: the bytes it was built from.
    std::shared_ptr<const RamCode> ram;
};

// The entry dispatch last found for a key, while the table's stamp
// (overlay_set_stamp) is `stamp`; null when empty.
struct OverlayDispatchSlot {
    OverlayKey key = 0;
    HealedEntry* entry = nullptr;
    u64 stamp = 0;
};

// The frames between two looks of the second tier (see kSecondTierCalls).
constexpr u32 kSecondTierPickFrames = 30;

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
    // Entries put into `healed` so far (removals show in its size), and of
    // them those a compile (or the cache) made rather than brought back.
    u64 installs = 0;
    u64 compiled_installs = 0;
    // A number for the table of entries that no other table had
    // (overlay_set_stamp): every insertion counts an install, every removal
    // shrinks the table.
    u64 set_stamp() const { return (installs << 32) + healed.size(); }
    static constexpr u32 kDispatchSlots = 256;
    OverlayDispatchSlot dispatch_slots[kDispatchSlots];
    std::unordered_set<OverlayKey> inflight;
    std::unordered_set<OverlayKey> failed;

    // The second tier (see kSecondTierCalls): on while this start compiles with
    // tcc and a system compiler is there, its libraries in
    // `second_tier_dir`; the entries it took (done or not), whether one is
    // being built, and the frames of this start.
    bool second_tier = false;
    std::string second_tier_dir;
    std::set<std::pair<OverlayKey, u32>> second_tier_taken;  // keys with the checksum of their bytes
    bool second_tier_busy = false;
    u32 second_tier_frames = 0;
    u32 second_tier_failures = 0;  // builds that failed in a row
    // The work samples (runtime_work_samples.h) credited to the entries: up
    // to which one, and how many.
    u64 second_tier_sampled_to = 0;
    u64 second_tier_samples = 0;
    u64 native_calls_total = 0;

    // RAM keys: compiles made of each (a rewrite makes an entry stale; once
    // the new code settled the next request compiles it again, at most
    // kRamCompileLimit times), and without the RAM switch the dispatch misses
    // counted toward kRamHotMisses.
    std::unordered_map<OverlayKey, u32> ram_compiles;
    std::unordered_map<OverlayKey, u32> ram_misses;
    // What the requests of each RAM key saw of its code, the rewrites per
    // page, and the time RAM compiles took (see overlay_policy.h).
    std::unordered_map<OverlayKey, RamSettling> ram_settling;
    PageRewrites ram_page_rewrites;
    u64 ram_compile_ns = 0;
    u64 ram_compiles_timed = 0;
    // Earlier compiles of RAM keys, each from other bytes: one runs again
    // when live RAM holds its bytes again (code swapped back and forth).
    std::unordered_map<OverlayKey, std::vector<HealedEntry>> ram_versions;
    // The RAM overlay whose function runs now, or null (also while a ROM or
    // BIOS overlay it called runs).
    RamRun* ram_run = nullptr;

    OverlayAdoptionMode adoption = OverlayAdoptionMode::immediate;
    // Results drained in parked mode, loaded and waiting to be adopted.
    std::unordered_map<OverlayKey, OverlayCompiled> parked;
    // RAM keys that became hot in parked mode: the adoption compiles them
    // from the RAM there is then (or brings back an earlier compile of those
    // bytes), at the frame boundary the recording notes, as a playback does.
    std::set<OverlayKey> ram_wanted;
    // Overlays replay control took out of `healed`, call counts kept.
    std::unordered_map<OverlayKey, HealedEntry> pool;

    // Entries the compiles of this start found from theirs (ROM and BIOS
    // code), and a bit per halfword of the BIOS and the cartridge for the
    // addresses asked about without an overlay (the bridge asks where it
    // could hand control on: code it runs). A shutdown compiles the found
    // entries that were reached, which native code would miss at on the
    // next start.
    std::unordered_set<OverlayKey> found_entries;
    std::vector<u64> reached;

    std::deque<OverlayWorkItem> work;
    std::mutex work_mtx;
    std::condition_variable work_cv;
    std::deque<ReadyEntry> ready;
    std::mutex ready_mtx;
    std::atomic<u32> ready_pending{0};
    std::atomic<bool> stop{false};
    // After a stop: the steady_ns() before which the worker still takes
    // queued requests (0: none).
    i64 finish_queue_by = 0;
    // The steady_ns() of the last start.
    i64 started_ns = 0;
    std::thread worker;
    // The second tier's request (under work_mtx) and its thread.
    std::optional<OverlayWorkItem> second_tier_work;
    std::condition_variable second_tier_cv;
    std::thread second_tier_worker;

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
        second_tier_cv.notify_all();
        worker.join();
        if (second_tier_worker.joinable()) second_tier_worker.join();
    }
};

OverlayService& overlay_service();

// overlay_compile_one with the service's table and toolchain into its
// compiler's folder (or `dir` with `backend`).
bool overlay_service_compile(const OverlayWorkItem& item, bool allow_compile, OverlayCompiled* out,
                             std::string* error);
bool overlay_service_compile(const OverlayWorkItem& item, const std::string& dir, HealBackend backend,
                             bool allow_compile, OverlayCompiled* out, std::string* error);

// The work RAM behind the ranges of `compiled` inside the snapshot `image`
// at `base` (null when none of them lies there).
std::shared_ptr<const RamCode> ram_code_of(const OverlayCompiled& compiled, const std::vector<u8>& image, u32 base);

// An entry for `compiled` with a call count of 0. RAM code keeps the bytes it
// was compiled from (taken from `ram_image`, the snapshot at `ram_base`).
HealedEntry healed_entry(const OverlayCompiled& compiled, const std::vector<u8>* ram_image = nullptr,
                         u32 ram_base = 0);

// Stores healed_entry(...) as the active overlay of `key`, replacing any
// entry of that key.
void install_healed(OverlayKey key, const OverlayCompiled& compiled, const std::vector<u8>* ram_image = nullptr,
                    u32 ram_base = 0);

// The entry has a function and, for RAM code, live RAM still holds the bytes
// it was compiled from (the page counters' sum is noted then).
bool overlay_entry_runnable(HealedEntry& e);

// Whether the active entry `e` of RAM key `key` runs the code live RAM holds
// now: it does, or an earlier compile of the key does and takes its place
// (the entry's old content is kept among the earlier ones; only while
// overlays become active at once).
bool ram_entry_current(OverlayKey key, HealedEntry& e);

// Compiles of one RAM key a process makes at most (each from other bytes,
// each after the code settled; their libraries stay loaded); after that the
// function stays on the interpreter while none of them matches.
constexpr u32 kRamCompileLimit = 64;

// Without KORVANE_RAM_OVERLAY_HEAL, the dispatch misses of a RAM function
// that pass before it is compiled (each hands it to the bridge, as an
// interpreted call to it would).
constexpr u32 kRamHotMisses = 32;

// The second tier. tcc builds a library in milliseconds but writes plain code:
// every local lives in memory, every test is a jump. A function that keeps
// running is worth the system compiler's seconds: while this start compiles
// with tcc and a system compiler is on PATH (and KORVANE_HEAL_BACKEND does not
// name a backend), the service looks every kSecondTierPickFrames frames, from
// frame kSecondTierFirstFrame of the start on (frames of a run that goes as
// fast as it can or falls behind its pace: overlay_second_tier_frame), for the
// tcc-built entry the guest was found working in most often (the work
// samples of runtime_work_samples.h taken since the last look, at least
// kSecondTierSamples of them and a kSecondTierShare-th of all: a loop that
// never returns is called once, a routine run once a frame 60 times a
// second), else for the one with the most calls, at least kSecondTierCalls
// (work-RAM code while live RAM holds its bytes, built from a snapshot of
// them), and has it
// built again with that compiler into its own cache folder, on a thread of its
// own: one at a time, while no other request waits, at most kSecondTierLimit a
// start, and only while overlays become active at once (no recording or
// playback decides it). The new library takes the old one's place at the next
// drain while that is still the key's entry, of the same bytes, its call count
// kept; the next start loads it before tcc's. A stop does not wait for the
// build in progress: the compiler finishes by itself and renames its library
// into place.
constexpr u32 kSecondTierFirstFrame = 600;
constexpr u64 kSecondTierCalls = 3000;
constexpr u32 kSecondTierSamples = 64;
constexpr u32 kSecondTierShare = 8;
constexpr u32 kSecondTierLimit = 48;
constexpr u32 kSecondTierFailures = 2;  // in a row: off for the rest of the start

// How long a shutdown goes on taking the requests still queued: those the
// run found hot are compiled into the cache for the next start, but a long
// queue does not hold the program's exit for longer than this, nor for longer
// than half the time the service ran (a short first run of a small program
// ends about as soon as a warm one; the next start compiles what is left in
// the background).
constexpr i64 kShutdownCompileBudgetNs = 3'000'000'000;

// Whether live RAM holds `code`'s bytes (false without an active bus).
bool ram_code_live(const RamCode& code);

// The sum of the write counters `counters` over `code`'s pages.
inline u64 ram_code_stamp(const RamCode& code, const u64* counters) {
    u64 sum = 0;
    for (const u32 page : code.pages) sum += counters[page];
    return sum;
}

// Whether the code of the running RAM overlay `run` may have been written
// since it was last found unchanged: the counters of its pages moved (or it
// was found rewritten). Asked at every instruction boundary of overlay code
// while a RAM overlay runs.
inline bool ram_run_pages_moved(const RamRun& run) {
    if (run.quick_count == 0) [[unlikely]] return ram_code_stamp(*run.code, run.counters) != run.stamp;
    u64 sum = *run.quick[0];
    for (u32 i = 1; i < run.quick_count; ++i) sum += *run.quick[i];
    return sum != run.stamp;
}

// After the counters moved: whether the bytes changed (then the overlay
// stops, and goes on answering true until it returns); false with the new
// sum noted when they did not.
bool ram_run_rewritten(RamRun& run);

// Fills the item's code image for a ROM or BIOS entry: the bus's ROM bytes
// for 0x08000000 <= pc < 0x08000000 + ROM size, the BIOS copy for pc <=
// 0x3FFF when there is one. False for every other address.
bool overlay_rom_or_bios_image(OverlayWorkItem* item);

// Fills the item's snapshot with the whole EWRAM for 0x02000000 <= pc <
// 0x02040000 or the whole IWRAM for 0x03000000 <= pc < 0x03008000, as it is
// now, the immediate fields of `immediates` zero (the item reads them live).
// False for every other address or without an active bus.
bool overlay_ram_image(OverlayWorkItem* item, const std::vector<u32>& immediates = {});

// Notes the successors a compile found (see OverlayService::found_entries);
// game thread.
void note_found_entries(const OverlayCompiled& compiled);

// Compiles (or loads from the cache) on the game thread into the service's
// folder, counting the time as game-thread compile time.
bool overlay_compile_on_game_thread(const OverlayWorkItem& item, OverlayCompiled* out, std::string* error);

// Makes a RAM key that became hot in parked mode active now: an earlier
// compile of the bytes RAM holds now comes back, else it is compiled from
// them (within kRamCompileLimit). False when it is active already or cannot
// be made so.
bool overlay_adopt_ram_key(OverlayKey key);

}  // namespace korvane
