// The overlay service: start and stop, compile requests and the worker.
#include "src/runtime/overlay/overlay_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "machine/core/gba_bios.h"
#include "machine/core/gba_bus.h"
#include "src/platform/clock.h"
#include "src/platform/env.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_work_samples.h"
#include "src/runtime/overlay/overlay_cache.h"
#include "src/runtime/overlay/overlay_callbacks_fill.h"
#include "src/runtime/overlay/overlay_policy.h"
#include "src/runtime/overlay/overlay_ready.h"
#include "src/runtime/overlay/overlay_service.h"
#include "src/platform/log.h"

namespace korvane {
namespace {

constexpr u32 kRomBase = 0x08000000;
constexpr u32 kBiosLast = 0x3FFF;

bool switch_on(const char* name) { return platform::env_switch(name); }

bool in_work_ram(u32 pc) {
    return (pc >= 0x02000000 && pc <= 0x0203FFFF) || (pc >= 0x03000000 && pc <= 0x03007FFF);
}

const char* mode_name(bool thumb) { return thumb ? "thumb" : "arm"; }

// The service stays off only for exactly "0", "false" or "off".
bool recompile_switched_off() {
    const char* value = platform::env_raw("KORVANE_SELFHEAL_RECOMPILE");
    if (value == nullptr) return false;
    return std::strcmp(value, "0") == 0 || std::strcmp(value, "false") == 0 || std::strcmp(value, "off") == 0;
}

void print_line(std::FILE* stream, const char* text) {
    std::fputs(text, stream);
    std::fflush(stream);
}

void push_ready(ReadyEntry&& entry) {
    OverlayService& s = overlay_service();
    std::lock_guard lock(s.ready_mtx);
    s.ready.push_back(std::move(entry));
    s.ready_pending.fetch_add(1);
}

void worker_main() {
    OverlayService& s = overlay_service();
    for (;;) {
        OverlayWorkItem item;
        {
            std::unique_lock lock(s.work_mtx);
            s.work_cv.wait(lock, [&] { return s.stop.load() || !s.work.empty(); });
            // Once stopped, what is queued is still compiled until the
            // deadline of the stop (none: at once).
            if (s.stop.load() && (s.work.empty() || platform::steady_ns() >= s.finish_queue_by)) return;
            item = std::move(s.work.front());
            s.work.pop_front();
        }
        ReadyEntry entry;
        entry.key = overlay_key(item.pc, item.thumb);
        std::string error;
        entry.ok = overlay_service_compile(item, true, &entry.compiled, &error);
        if (entry.ok) {
            if (switch_on("KORVANE_SELFHEAL_VERBOSE")) {
                korvane::platform::log_line(korvane::platform::LogCategory::kSelfHeal,
                                            korvane::platform::LogLevel::kInfo,
                                            "HEALED 0x%08X (%s) -> native via %s (crc=%08X, [0x%08X,0x%08X)); the "
                                            "interpreter bridge stops for this PC.\n",
                                            item.pc, mode_name(item.thumb), heal_backend_name(s.backend),
                                            entry.compiled.crc, item.pc, entry.compiled.end);
            }
        } else {
            korvane::platform::log_line(korvane::platform::LogCategory::kSelfHeal, korvane::platform::LogLevel::kError,
                                        "compile FAILED for 0x%08X (%s): %s - staying on the interpreter bridge this "
                                        "session.\n",
                                        item.pc, mode_name(item.thumb), error.c_str());
        }
        push_ready(std::move(entry));
    }
}

// The second tier's thread: one build at a time with the system compiler,
// beside the first tier's worker, so that a miss never waits behind it. A
// stop does not wait for the build: the compiler finishes by itself and its
// library is there for the next start.
void second_tier_main() {
    OverlayService& s = overlay_service();
    for (;;) {
        OverlayWorkItem item;
        {
            std::unique_lock lock(s.work_mtx);
            s.second_tier_cv.wait(lock, [&] { return s.stop.load() || s.second_tier_work.has_value(); });
            if (s.stop.load()) return;
            item = std::move(*s.second_tier_work);
            s.second_tier_work.reset();
        }
        ReadyEntry entry;
        entry.key = overlay_key(item.pc, item.thumb);
        entry.second_tier = true;
        OverlayToolchain toolchain = s.toolchain ? *s.toolchain : default_overlay_toolchain();
        toolchain.let_go = [&s] { return s.stop.load(); };
        std::string error;
        entry.ok = overlay_compile_one(item, s.second_tier_dir, &s.callbacks, true, HealBackend::gcc, &entry.compiled,
                                       &error, toolchain);
        if (entry.ok && !item.ram_snapshot.empty()) {
            entry.ram = ram_code_of(entry.compiled, item.ram_snapshot, item.image_base);
        }
        if (switch_on("KORVANE_SELFHEAL_VERBOSE")) {
            if (entry.ok) {
                korvane::platform::log_line(korvane::platform::LogCategory::kSelfHeal,
                                            korvane::platform::LogLevel::kInfo,
                                            "SECOND TIER 0x%08X (%s) -> native via gcc (crc=%08X)\n", item.pc,
                                            mode_name(item.thumb), entry.compiled.crc);
            } else {
                korvane::platform::log_line(korvane::platform::LogCategory::kSelfHeal,
                                            korvane::platform::LogLevel::kInfo,
                                            "second tier for 0x%08X (%s) not built: %s - tcc's library stays.\n",
                                            item.pc, mode_name(item.thumb), error.c_str());
            }
        }
        push_ready(std::move(entry));
    }
}

// Stops the workers; a compile in progress ends first and pushes its result
// (the second tier's is left to finish by itself), and with a
// `finish_budget_ns` the queued ones follow, each started within that time
// from now. Keys of items it never took leave the in-flight set, so a later
// start can compile them.
void stop_worker(i64 finish_budget_ns = 0) {
    OverlayService& s = overlay_service();
    if (!s.worker.joinable()) return;
    {
        std::lock_guard lock(s.work_mtx);
        s.finish_queue_by = finish_budget_ns > 0 ? platform::steady_ns() + finish_budget_ns : 0;
        s.stop.store(true);
    }
    s.work_cv.notify_all();
    s.second_tier_cv.notify_all();
    s.worker.join();
    if (s.second_tier_worker.joinable()) s.second_tier_worker.join();
    std::deque<OverlayWorkItem> dropped;
    {
        std::lock_guard lock(s.work_mtx);
        dropped.swap(s.work);
        s.second_tier_work.reset();
    }
    for (const OverlayWorkItem& item : dropped) s.inflight.erase(overlay_key(item.pc, item.thumb));
    s.second_tier_busy = false;
}

}  // namespace

OverlayService& overlay_service() {
    static OverlayService service;
    return service;
}

bool overlay_service_compile(const OverlayWorkItem& item, bool allow_compile, OverlayCompiled* out,
                             std::string* error) {
    const OverlayService& s = overlay_service();
    return overlay_service_compile(item, s.active_cache_dir, s.backend, allow_compile, out, error);
}

bool overlay_service_compile(const OverlayWorkItem& item, const std::string& dir, HealBackend backend,
                             bool allow_compile, OverlayCompiled* out, std::string* error) {
    const OverlayService& s = overlay_service();
    if (s.toolchain) return overlay_compile_one(item, dir, &s.callbacks, allow_compile, backend, out, error, *s.toolchain);
    return overlay_compile_one(item, dir, &s.callbacks, allow_compile, backend, out, error);
}

std::shared_ptr<const RamCode> ram_code_of(const OverlayCompiled& c, const std::vector<u8>& image, u32 base) {
    auto code = std::make_shared<RamCode>();
    for (const GuestRange& r : c.depends_on) {
        if (r.start < base || r.end <= r.start || u64{r.end} - base > image.size()) continue;
        code->ranges.push_back(r);
        code->bytes.insert(code->bytes.end(), image.begin() + (r.start - base), image.begin() + (r.end - base));
        for (u32 page = gba::ram_write_page(r.start); page <= gba::ram_write_page(r.end - 1); ++page) {
            if (std::find(code->pages.begin(), code->pages.end(), page) == code->pages.end()) code->pages.push_back(page);
        }
    }
    if (code->ranges.empty()) return nullptr;
    code->immediates = c.work_ram_immediates;
    return code;
}

HealedEntry healed_entry(const OverlayCompiled& c, const std::vector<u8>* ram_image, u32 ram_base) {
    HealedEntry e;
    e.pc = c.pc;
    e.thumb = c.thumb;
    e.fn = c.fn;
    e.module = c.module;
    e.crc = c.crc;
    e.end = c.end;
    e.backend = c.backend;
    if (ram_image != nullptr) e.ram = ram_code_of(c, *ram_image, ram_base);
    return e;
}

void install_healed(OverlayKey key, const OverlayCompiled& c, const std::vector<u8>* ram_image, u32 ram_base) {
    OverlayService& s = overlay_service();
    s.healed[key] = healed_entry(c, ram_image, ram_base);
    ++s.installs;
    ++s.compiled_installs;
}

bool overlay_rom_or_bios_image(OverlayWorkItem* item) {
    const OverlayService& s = overlay_service();
    const u32 pc = item->pc;
    if (pc > kBiosLast) {
        const gba::GbaBus* bus = active_bus();
        if (bus == nullptr || bus->rom == nullptr || bus->rom_size == 0) return false;
        if (pc < kRomBase || u64{pc} - kRomBase >= bus->rom_size) return false;
        item->image = bus->rom;
        item->image_size = bus->rom_size;
        item->image_base = kRomBase;
        return true;
    }
    if (s.bios_bytes.empty()) return false;
    item->image = s.bios_bytes.data();
    item->image_size = s.bios_bytes.size();
    item->image_base = 0;
    return true;
}

bool overlay_ram_image(OverlayWorkItem* item, const std::vector<u32>& immediates) {
    const gba::GbaBus* bus = active_bus();
    if (bus == nullptr) return false;
    const u32 pc = item->pc;
    if (pc >= 0x02000000 && pc <= 0x0203FFFF) {
        item->ram_snapshot.assign(bus->ewram, bus->ewram + gba::GbaBus::kEwramSize);
        item->image_base = 0x02000000;
    } else if (pc >= 0x03000000 && pc <= 0x03007FFF) {
        item->ram_snapshot.assign(bus->iwram, bus->iwram + gba::GbaBus::kIwramSize);
        item->image_base = 0x03000000;
    } else {
        return false;
    }
    item->image_size = item->ram_snapshot.size();
    item->work_ram_immediates = immediates;
    clear_immediates(item->ram_snapshot.data(), item->image_base, static_cast<u32>(item->image_size), immediates);
    return true;
}

namespace {

constexpr u32 kBiosHalfwords = (kBiosLast + 1) / 2;
constexpr u32 kRomLimit = 0x02000000;  // the cartridge's 32 MiB

// The bit of `pc` among the reached ones; false for addresses outside the
// BIOS and the cartridge.
bool reached_bit(u32 pc, u64* index) {
    if (pc <= kBiosLast) {
        *index = pc >> 1;
    } else if (pc >= kRomBase && pc - kRomBase < kRomLimit) {
        *index = kBiosHalfwords + ((pc - kRomBase) >> 1);
    } else {
        return false;
    }
    return true;
}

void note_reached(u32 pc) {
    u64 index = 0;
    if (!reached_bit(pc, &index)) return;
    std::vector<u64>& bits = overlay_service().reached;
    if (index / 64 >= bits.size()) bits.resize(index / 64 + 1);
    bits[index / 64] |= u64{1} << (index % 64);
}

bool was_reached(u32 pc) {
    u64 index = 0;
    const std::vector<u64>& bits = overlay_service().reached;
    return reached_bit(pc, &index) && index / 64 < bits.size() && (bits[index / 64] >> (index % 64) & 1) != 0;
}

// Queues the found entries of this start's compiles that its code reached
// and that have no overlay yet: native code hands control on to them through
// dispatch, so the next start would miss there. Only while overlays become
// active at once (replay control decides its set itself).
void queue_reached_entries() {
    OverlayService& s = overlay_service();
    if (s.adoption != OverlayAdoptionMode::immediate || !s.worker.joinable()) return;
    std::vector<OverlayKey> keys(s.found_entries.begin(), s.found_entries.end());
    std::sort(keys.begin(), keys.end());
    std::deque<OverlayWorkItem> items;
    for (const OverlayKey key : keys) {
        OverlayWorkItem item;
        item.pc = static_cast<u32>(key / 2);
        item.thumb = (key & 1) != 0;
        if (!was_reached(item.pc) || s.healed.count(key) != 0 || s.inflight.count(key) != 0 ||
            s.failed.count(key) != 0 || !overlay_rom_or_bios_image(&item)) {
            continue;
        }
        s.inflight.insert(key);
        items.push_back(std::move(item));
    }
    if (items.empty()) return;
    {
        std::lock_guard lock(s.work_mtx);
        for (OverlayWorkItem& item : items) s.work.push_back(std::move(item));
    }
    s.work_cv.notify_one();
}

}  // namespace

void note_found_entries(const OverlayCompiled& compiled) {
    if (in_work_ram(compiled.pc)) return;
    OverlayService& s = overlay_service();
    s.found_entries.insert(compiled.found_from_here.begin(), compiled.found_from_here.end());
}

bool overlay_compile_on_game_thread(const OverlayWorkItem& item, OverlayCompiled* out, std::string* error) {
    OverlayService& s = overlay_service();
    const i64 start = platform::steady_ns();
    const bool ok = overlay_service_compile(item, true, out, error);
    const i64 spent = platform::steady_ns() - start;
    if (spent > 0) s.game_thread_compile_ns.fetch_add(static_cast<u64>(spent));
    return ok;
}

bool ram_code_live(const RamCode& code) {
    const gba::GbaBus* bus = active_bus();
    if (bus == nullptr) return false;
    const u8* at = code.bytes.data();
    for (const GuestRange& r : code.ranges) {
        const u8* live = r.start >= 0x03000000 ? bus->iwram + (r.start - 0x03000000) : bus->ewram + (r.start - 0x02000000);
        if (code.immediates.empty() ? std::memcmp(live, at, r.end - r.start) != 0
                                    : !same_but_immediates(live, at, r.start, r.end - r.start, code.immediates)) {
            return false;
        }
        at += r.end - r.start;
    }
    return true;
}

// Compared byte for byte at every call: host code (a state load, a debugger,
// a test) may have written RAM without counting it; inside a call only the
// guest and its devices write, and the counters tell.
bool overlay_entry_runnable(HealedEntry& e) {
    if (e.fn == nullptr) return false;
    if (e.ram == nullptr) return true;
    const gba::GbaBus* bus = active_bus();
    if (bus == nullptr || !ram_code_live(*e.ram)) return false;
    e.ram_counters = bus->ram_writes;
    e.ram_stamp = ram_code_stamp(*e.ram, bus->ram_writes);
    return true;
}

namespace {

// The 12-bit immediate field of the word at `at` in live RAM.
u16 live_field(const gba::GbaBus& bus, u32 at) {
    return immediate_field(at >= 0x03000000 ? bus.iwram + (at - 0x03000000) : bus.ewram + (at - 0x02000000));
}

bool fields_unchanged(const RamRun& run) {
    const gba::GbaBus* bus = active_bus();
    const std::vector<u32>& at = run.code->immediates;
    for (size_t i = 0; i < at.size() && i < RamRun::kFields; ++i) {
        if (live_field(*bus, at[i]) != run.fields[i]) return false;
    }
    return true;
}

}  // namespace

void ram_run_note_fields(RamRun& run) {
    const gba::GbaBus* bus = active_bus();
    if (bus == nullptr || run.code == nullptr) return;
    const std::vector<u32>& at = run.code->immediates;
    for (size_t i = 0; i < at.size() && i < RamRun::kFields; ++i) run.fields[i] = live_field(*bus, at[i]);
}

bool ram_run_rewritten(RamRun& run) {
    if (run.stamp == RamRun::kRewritten) return true;
    const u64 stamp = ram_code_stamp(*run.code, run.counters);
    if (active_bus() != nullptr && active_bus()->ram_writes == run.counters && ram_code_live(*run.code) &&
        fields_unchanged(run)) {
        run.stamp = stamp;
        return false;
    }
    run.stamp = RamRun::kRewritten;
    return true;
}

bool ram_entry_current(OverlayKey key, HealedEntry& e) {
    if (overlay_entry_runnable(e)) return true;
    OverlayService& s = overlay_service();
    // Under a replay the earlier compiles come back at frame boundaries only
    // (overlay_adopt_ram_key): a playback that starts at a later segment
    // does not hold the ones the recording held.
    if (s.adoption != OverlayAdoptionMode::immediate) return false;
    const auto versions = s.ram_versions.find(key);
    if (versions == s.ram_versions.end()) return false;
    for (HealedEntry& earlier : versions->second) {
        if (!overlay_entry_runnable(earlier)) continue;
        std::swap(earlier, e);
        return true;
    }
    return false;
}

namespace {

// Compiles `item` at once on the game thread; a failure leaves the key on
// the interpreter bridge for the session and says so.
bool compile_now_or_fail(OverlayKey key, const OverlayWorkItem& item, OverlayCompiled* compiled) {
    std::string error;
    if (overlay_compile_on_game_thread(item, compiled, &error)) return true;
    overlay_service().failed.insert(key);
    korvane::platform::log_line(korvane::platform::LogCategory::kSelfHeal, korvane::platform::LogLevel::kError,
                                "sync compile FAILED for 0x%08X (%s): %s - staying on the interpreter bridge this "
                                "session.\n",
                                item.pc, mode_name(item.thumb), error.c_str());
    return false;
}

RamView ram_view(const gba::GbaBus& bus) { return RamView{bus.ewram, bus.iwram}; }

// Counts a request of the RAM key (a call or hot loop the bridge runs) toward
// its code settling; true when a compile of the code there now is due: it was
// never rewritten, it has stayed unchanged for long enough since, or what it
// holds now keeps coming back.
bool ram_compile_due(OverlayKey key, u32 pc) {
    OverlayService& s = overlay_service();
    const gba::GbaBus* bus = active_bus();
    if (bus == nullptr) return true;  // the compile fails without RAM to read
    const RamView ram = ram_view(*bus);
    const auto [it, fresh] = s.ram_settling.try_emplace(key);
    RamSettling& settling = it->second;
    if (fresh) settling_watch(settling, settling_probe(pc), ram);
    const bool rewritten = settling_request(settling, ram, platform::steady_ns());
    if (rewritten) note_page_rewrites(s.ram_page_rewrites, settling);
    // A content is seen again when it is back after other writes to its
    // pages, though the last request found it too (the contents between
    // ran compiled).
    u64 writes = 0;
    for (const u32 page : settling.pages) writes += bus->ram_writes[page];
    const bool written = writes != settling.page_writes;
    settling.page_writes = writes;
    const u32 seen = fresh || rewritten || written ? settling_sighting(settling, ram, pc, (key & 1) == 0) : 0;
    const u32 rewrites = settling_rewrites(s.ram_page_rewrites, settling);
    if (rewrites == 0) return true;
    // Content that keeps coming back is compiled once, while the key holds
    // fewer compiles than the contents it remembers.
    if (seen >= kRecurrencesNeeded) {
        const auto versions = s.ram_versions.find(key);
        const size_t held = (versions != s.ram_versions.end() ? versions->second.size() : 0) + s.healed.count(key);
        if (held < kRecentContents) return true;
    }
    const u64 compile_ns = s.ram_compiles_timed != 0 ? s.ram_compile_ns / s.ram_compiles_timed : kAssumedCompileNs;
    return settling.hits >= settle_hits_needed(rewrites, compile_ns, settling.call_ns);
}

// Compiles the RAM function at pc from a snapshot of its memory taken now
// and makes it active; the key fails for good once it was compiled
// kRamCompileLimit times or when the compile fails. From now on its requests
// watch the bytes the compile was written from.
bool compile_ram_now(OverlayKey key, u32 pc, bool thumb) {
    OverlayService& s = overlay_service();
    u32& compiles = s.ram_compiles[key];
    OverlayWorkItem item;
    item.pc = pc;
    item.thumb = thumb;
    const auto settling = s.ram_settling.find(key);
    const std::vector<u32> immediates =
        settling != s.ram_settling.end() ? settling_immediates(settling->second, pc) : std::vector<u32>{};
    if (compiles >= kRamCompileLimit || !overlay_ram_image(&item, immediates)) {
        s.failed.insert(key);
        return false;
    }
    ++compiles;
    // The second tier's library of these bytes, built at an earlier start,
    // binds first; only the compiles are timed.
    item.preferred_dir = s.second_tier_dir;
    OverlayCompiled compiled;
    const i64 start = platform::steady_ns();
    const bool ok = compile_now_or_fail(key, item, &compiled);
    if (ok && compiled.backend == s.backend) {
        s.ram_compile_ns += static_cast<u64>(std::max<i64>(platform::steady_ns() - start, 0));
        ++s.ram_compiles_timed;
    }
    if (!ok) return false;
    install_healed(key, compiled, &item.ram_snapshot, item.image_base);
    if (const gba::GbaBus* bus = active_bus(); bus != nullptr) {
        settling_watch(s.ram_settling[key], compiled.depends_on, ram_view(*bus));
    }
    if (switch_on("KORVANE_SELFHEAL_VERBOSE")) {
        korvane::platform::log_line(korvane::platform::LogCategory::kSelfHeal, korvane::platform::LogLevel::kInfo,
                                    "HEALED RAM 0x%08X (%s) -> native via %s (crc=%08X, [0x%08X,0x%08X)); "
                                    "dispatching immediately.\n",
                                    pc, mode_name(thumb), heal_backend_name(compiled.backend), compiled.crc, pc, compiled.end);
    }
    return true;
}

// compile_ram_now for a function found hot, while overlays become active at
// once. A recording makes the key active at its next frame boundary
// instead, where it notes the activation and a playback repeats it; under a
// playback's control the recorded set decides, and nothing compiles here.
bool compile_ram_or_wait(OverlayKey key, u32 pc, bool thumb) {
    OverlayService& s = overlay_service();
    switch (s.adoption) {
        case OverlayAdoptionMode::immediate: return compile_ram_now(key, pc, thumb);
        case OverlayAdoptionMode::parked: s.ram_wanted.insert(key); return false;
        case OverlayAdoptionMode::replay_controlled: return false;
    }
    return false;
}

// Makes the earlier compile of a RAM key that runs the bytes live RAM holds
// now active again; false when there is none.
bool reinstate_ram_version(OverlayKey key) {
    OverlayService& s = overlay_service();
    const auto versions = s.ram_versions.find(key);
    if (versions == s.ram_versions.end()) return false;
    for (auto v = versions->second.begin(); v != versions->second.end(); ++v) {
        if (!overlay_entry_runnable(*v)) continue;
        s.healed[key] = std::move(*v);
        versions->second.erase(v);
        ++s.installs;
        return true;
    }
    return false;
}

// Takes the active entry of a RAM key out when no compile of the key runs the
// bytes live RAM holds now; true when one does. The entry taken out is kept
// among the earlier compiles.
bool ram_key_current(OverlayKey key) {
    OverlayService& s = overlay_service();
    const auto it = s.healed.find(key);
    if (it == s.healed.end()) {
        // Taken out when it was rewritten: an earlier compile that matches
        // now comes back (unless a replay's adoption decides the set).
        return s.adoption == OverlayAdoptionMode::immediate && reinstate_ram_version(key);
    }
    if (it->second.ram == nullptr || ram_entry_current(key, it->second)) return overlay_entry_runnable(it->second);
    s.ram_versions[key].push_back(std::move(it->second));
    s.healed.erase(it);
    return false;
}

}  // namespace

bool overlay_request_hot_compile(u32 pc_in, bool thumb) {
    OverlayService& s = overlay_service();
    const u32 pc = pc_in & ~1u;
    if (!s.active || !in_work_ram(pc)) return overlay_request_compile(pc, thumb);
    const OverlayKey key = overlay_key(pc, thumb);
    if (ram_key_current(key)) return true;
    if (s.failed.count(key) != 0) return false;
    // Replay playback decides the active set itself: a function compiled
    // because it runs often would change it behind its back.
    if (s.adoption == OverlayAdoptionMode::replay_controlled) return false;
    if (!ram_compile_due(key, pc)) return false;
    return compile_ram_or_wait(key, pc, thumb);
}

bool overlay_adopt_ram_key(OverlayKey key) {
    OverlayService& s = overlay_service();
    if (s.healed.count(key) != 0 || s.failed.count(key) != 0) return false;
    return reinstate_ram_version(key) || compile_ram_now(key, static_cast<u32>(key >> 1), (key & 1) != 0);
}

bool overlay_request_compile(u32 pc_in, bool thumb) {
    OverlayService& s = overlay_service();
    if (!s.active) return false;
    const u32 pc = pc_in & ~1u;
    const OverlayKey key = overlay_key(pc, thumb);
    bool compiled_before = false;
    if (in_work_ram(pc)) {
        // RAM code rewritten since: compiled again from what is there now.
        if (ram_key_current(key)) return true;
        compiled_before = s.ram_compiles.count(key) != 0;
    } else if (const auto it = s.healed.find(key); it != s.healed.end()) {
        if (overlay_entry_runnable(it->second)) return true;
        s.healed.erase(it);
    }
    if (s.inflight.count(key) != 0 || s.failed.count(key) != 0) return false;

    // RAM code is compiled at its first miss with the RAM switch on; without
    // it once hot (see overlay_request_hot_compile: the misses count toward
    // it), and again after a rewrite when it was compiled before, once the
    // new code settled.
    if (in_work_ram(pc)) {
        if (!ram_compile_due(key, pc)) return false;
        if (switch_on("KORVANE_RAM_OVERLAY_HEAL")) return compile_ram_now(key, pc, thumb);
        if (!compiled_before && ++s.ram_misses[key] <= kRamHotMisses) return false;
        return compile_ram_or_wait(key, pc, thumb);
    }

    OverlayWorkItem item;
    item.pc = pc;
    item.thumb = thumb;
    if (!overlay_rom_or_bios_image(&item)) {
        s.failed.insert(key);
        return false;
    }

    if (switch_on("KORVANE_SYNC_OVERLAY_HEAL")) {
        OverlayCompiled compiled;
        if (!compile_now_or_fail(key, item, &compiled)) return false;
        note_found_entries(compiled);
        install_healed(key, compiled);
        if (switch_on("KORVANE_SELFHEAL_VERBOSE")) {
            korvane::platform::log_line(korvane::platform::LogCategory::kSelfHeal, korvane::platform::LogLevel::kInfo,
                                        "HEALED 0x%08X (%s) -> native via %s (crc=%08X, [0x%08X,0x%08X)); "
                                        "dispatching immediately.\n",
                                        pc, mode_name(thumb), heal_backend_name(s.backend), compiled.crc, pc,
                                        compiled.end);
        }
        return true;
    }

    // Replay playback decides the active set itself: nothing compiles behind
    // its back, and a later miss asks again.
    if (s.adoption == OverlayAdoptionMode::replay_controlled) return false;
    s.inflight.insert(key);
    {
        std::lock_guard lock(s.work_mtx);
        s.work.push_back(std::move(item));
    }
    s.work_cv.notify_one();
    return false;
}

void overlay_counters(u64* healed, u64* native_calls, u64* inflight, u64* failed) {
    const OverlayService& s = overlay_service();
    if (healed != nullptr) *healed = s.healed.size();
    if (native_calls != nullptr) *native_calls = s.native_calls_total;
    if (inflight != nullptr) *inflight = s.inflight.size();
    if (failed != nullptr) *failed = s.failed.size();
}

bool overlay_query(u32 pc, bool thumb, u64* calls) {
    const OverlayService& s = overlay_service();
    const auto it = s.healed.find(overlay_key(pc, thumb));
    if (it == s.healed.end()) {
        if (s.active) note_reached(pc & ~1u);
        return false;
    }
    if (calls != nullptr) *calls = it->second.calls;
    return true;
}

bool overlay_enabled() { return overlay_service().active; }

u64 overlay_set_stamp() { return overlay_service().set_stamp(); }

bool overlay_was_enabled() { return overlay_service().ever_active; }

void overlay_loader_init(const char* cache_folder, const char* rom_sha1, const gba::GbaBios* bios) {
    OverlayService& s = overlay_service();
    stop_worker();
    s.active = false;
    if (switch_on("KORVANE_STRICT_STATIC")) {
        print_line(stdout,
                   "strict_static=ENABLED self_heal_recompile=DISABLED cache_load=DISABLED "
                   "interpreter_bridge=ABORT\n");
        return;
    }
    if (recompile_switched_off()) {
        print_line(stdout,
                   "self_heal_recompile=DISABLED (KORVANE_SELFHEAL_RECOMPILE=0 - pure Stage-1 interpreter bridge "
                   "this session)\n");
        return;
    }

    const std::string root = overlay_cache_root(cache_folder != nullptr ? cache_folder : "");
    if (root.empty()) {
        print_line(stdout, "self_heal_recompile=DISABLED (no cache folder: set KORVANE_HEAL_CACHE)\n");
        return;
    }
    s.cache_base = (std::filesystem::path(root) / (rom_sha1 != nullptr ? rom_sha1 : "")).string();
    s.backend = s.toolchain ? choose_heal_backend(s.toolchain->exe_dir) : choose_heal_backend();
    s.active_cache_dir = cache_dir_for(s.backend);
    const std::string unsafe = prepare_overlay_cache_dir(root, s.active_cache_dir);
    if (!unsafe.empty()) {
        std::fprintf(stdout,
                     "self_heal_recompile=DISABLED (cache folder \"%s\" is missing or writable by group or others)\n",
                     unsafe.c_str());
        std::fflush(stdout);
        return;
    }

    s.bios_bytes.clear();
    if (bios != nullptr && bios->loaded) {
        s.bios_bytes.resize(gba::GbaBios::kSize);
        for (u32 a = 0; a <= kBiosLast; ++a) s.bios_bytes[a] = bios->read8(a);
    }
    fill_overlay_callbacks(&s.callbacks);
    s.found_entries.clear();
    s.reached.clear();
    s.active = true;
    s.ever_active = true;
    // The second tier's folder is the system compiler's own, so that a start
    // that compiles with it finds them too.
    s.second_tier_dir = cache_dir_for(HealBackend::gcc);
    s.second_tier_taken.clear();
    s.second_tier_busy = false;
    s.second_tier_frames = 0;
    s.second_tier_sampled_to = g_work_samples.taken;
    s.second_tier_samples = 0;
    s.second_tier_failures = 0;
    const bool backend_asked = platform::env_raw("KORVANE_HEAL_BACKEND", platform::EnvEmpty::kIsUnset) != nullptr;
    s.second_tier = s.backend == HealBackend::tcc && !backend_asked && gcc_toolchain_available() &&
                    prepare_overlay_cache_dir(root, s.second_tier_dir).empty();

    std::unordered_set<OverlayKey> seen;
    int warm = warm_load_cache_dir(cache_dir_for(HealBackend::gcc), HealBackend::gcc, seen);
    warm += warm_load_cache_dir(cache_dir_for(HealBackend::tcc), HealBackend::tcc, seen);

    s.stop.store(false);
    s.started_ns = platform::steady_ns();
    s.worker = std::thread(worker_main);
    if (s.second_tier) s.second_tier_worker = std::thread(second_tier_main);
    std::fprintf(stdout, "self_heal_recompile=ENABLED backend=%s cache=\"%s\" warm_loaded=%d\n",
                 heal_backend_name(s.backend), s.active_cache_dir.c_str(), warm);
    // Which overlay header native code is built against depends on what
    // ships beside the program and on the current folder: said once.
    const std::string include_dir = overlay_include_dir(s.toolchain ? s.toolchain->exe_dir : exe_dir());
    std::fprintf(stdout, "self_heal_include=\"%s\"\n", include_dir.c_str());
    std::fflush(stdout);
}

void overlay_loader_shutdown() {
    // What this run found hot and queued goes into the cache before the
    // run ends, and so do the entries its native code would miss at, so
    // that the next start loads them, for as long as the budget lasts.
    queue_reached_entries();
    OverlayService& s = overlay_service();
    stop_worker(std::clamp<i64>((platform::steady_ns() - s.started_ns) / 2, 0, kShutdownCompileBudgetNs));
    overlay_drain_ready();
    s.active = false;
}

}  // namespace korvane
