// The run loop of the function finder: the worklist of seeds, the function
// budget, the refill from deferred callback candidates, and the clean-up of
// the result (exclusions, order, clipping, pinned entries, entry lists and
// counters).
//
// The worklist is one vector read from a moving position. Everything one walk
// hands on is inserted as a batch at the read position, so call chains are
// walked depth first; refills from deferred candidates go to the end. An
// (address, mode) pair is queued at most once from derived seeds, while
// repeated owner's seeds are all queued (the walker drops the repeats).
#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "src/armv4t/finder/function_finder.h"
#include "src/platform/log.h"

namespace korvane {

namespace {

// A worklist entry: a seed, and whether it is one of the owner's seeds or was
// found from one (exempt from the function budget).
struct QueuedSeed {
    FunctionSeed seed;
    bool from_explicit = false;
};

// How a seed key came to be queued, or-ed together.
constexpr u8 kOriginExplicit = 1;    // one of the owner's seeds
constexpr u8 kOriginDiscovered = 2;  // derived, or handed on by a walk

u64 key_of(const FunctionSeed& s) { return seed_key(s.address, s.mode); }

// Code copied to RAM runs at `start` but is read at `source_start`; two
// functions with the same displacement come from the same copy (or from none).
i64 copy_delta(const Function& f) { return static_cast<i64>(f.source_start) - static_cast<i64>(f.start); }

// Functions are grouped for clipping and pinned merging by mode and copy
// delta; the delta spans 33 bits.
u64 group_key(const Function& f) {
    return (static_cast<u64>(copy_delta(f) + 0x100000000ll) << 1) | static_cast<u64>(f.mode);
}

const CodeCopy* copy_holding(const std::vector<CodeCopy>& copies, u32 address) {
    for (const CodeCopy& c : copies) {
        if (c.dest <= address && u64{address} < u64{c.dest} + c.length) return &c;
    }
    return nullptr;
}

bool in_blocks(const Function& f, u32 address) {
    for (const FunctionBlock& b : f.blocks) {
        if (b.start <= address && address < b.end) return true;
    }
    return false;
}

template <typename Pred>
std::size_t erase_functions(std::vector<Function>& functions, Pred pred) {
    const auto kept = std::remove_if(functions.begin(), functions.end(), pred);
    const auto removed = static_cast<std::size_t>(functions.end() - kept);
    functions.erase(kept, functions.end());
    return removed;
}

// The state of one `run`.
struct RunLoop {
    RunLoop(FunctionFinder& owner, u64 limit) : finder(owner), max_functions(limit) {}

    FunctionFinder& finder;
    u64 max_functions = 0;

    std::unordered_set<u64> explicit_keys;
    std::unordered_map<u64, FunctionSeed> seed_info;  // first seed of each key
    std::unordered_set<u64> seed_keys;
    std::unordered_set<u64> queued_keys;
    std::unordered_map<u64, u8> origin;
    std::vector<QueuedSeed> worklist;
    std::size_t pos = 0;
    u64 explicit_pending = 0;

    void set_up();
    void loop();
    void walk(QueuedSeed q, bool found_explicit);
    // The image address a callee of `caller` at `target` is read from, or 0.
    u32 callee_source(const Function& caller, u32 target) const;
    // Queues each seed of `list` whose key is new, and empties `list`.
    void take(std::vector<FunctionSeed>& list, std::vector<QueuedSeed>& out, bool found_explicit);
    void refill();
    void queue_deferred_callback_seeds();
    void finish();
};

void RunLoop::set_up() {
    std::vector<FunctionSeed>& seeds = finder.seeds;
    const std::size_t explicit_count = seeds.size();
    for (const FunctionSeed& s : seeds) explicit_keys.insert(key_of(s));
    finder.stats.explicit_seeds = explicit_count;

    const std::vector<FunctionSeed> copied = finder.collect_code_copy_seeds();
    seeds.insert(seeds.end(), copied.begin(), copied.end());
    finder.stats.code_copy_seeds = copied.size();
    const std::vector<FunctionSeed> callbacks = finder.collect_referenced_callback_seeds();
    seeds.insert(seeds.end(), callbacks.begin(), callbacks.end());

    for (const FunctionSeed& s : seeds) {
        if (finder.addr_in_data_range(s.address)) finder.record_collision(s.address, 0, s.name, "seed");
    }

    worklist.reserve(seeds.size());
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const FunctionSeed& s = seeds[i];
        const u64 key = key_of(s);
        const bool is_explicit = i < explicit_count;
        seed_info.try_emplace(key, s);
        seed_keys.insert(key);
        worklist.push_back({s, is_explicit});
        origin[key] |= is_explicit ? kOriginExplicit : kOriginDiscovered;
    }
    queued_keys = seed_keys;
    explicit_pending = explicit_count;
}

void RunLoop::loop() {
    for (;;) {
        if (pos == worklist.size() && finder.deferred_callback_seeds.empty() &&
            finder.deferred_callback_sites.empty()) {
            return;
        }
        const std::size_t n = finder.functions.size();
        const bool budget = n < max_functions || explicit_pending != 0;
        if (!budget) return;  // what is still queued is dropped
        if (pos == worklist.size()) {
            refill();
            continue;
        }
        if (worklist.size() > finder.worklist_brake) {
            korvane::platform::log_line(korvane::platform::LogCategory::kFinder, korvane::platform::LogLevel::kError,
                                        "WORKLIST BRAKE at %zu (pos=%zu functions=%zu) \u2014 halting; "
                                        "discovery is not converging\n",
                                        worklist.size(), pos, n);
            return;
        }

        const QueuedSeed q = worklist[pos++];
        if (q.from_explicit && explicit_pending > 0) --explicit_pending;
        if (!q.from_explicit && !explicit_keys.contains(key_of(q.seed)) && n >= max_functions) continue;
        // Entries found from this walk are exempt from the budget when it is.
        const bool exempt = (q.from_explicit || explicit_keys.contains(key_of(q.seed))) && budget;
        walk(q, exempt);
    }
}

void RunLoop::walk(QueuedSeed q, bool found_explicit) {
    FunctionSeed& s = q.seed;
    const u64 key = key_of(s);
    if (const auto it = seed_info.find(key); it != seed_info.end()) {
        if (!it->second.name.empty()) s.name = it->second.name;
        if (s.source_address == 0) s.source_address = it->second.source_address;
    }

    const std::size_t before = finder.functions.size();
    finder.discover_one(s.address, s.mode, s.name, s.source_address, s.speculative);
    if (finder.functions.size() == before) return;

    const Function& f = finder.functions.back();
    std::vector<QueuedSeed> batch;
    for (const u32 t : f.call_targets) {
        const u64 k = seed_key(t, f.mode);
        origin[k] |= kOriginDiscovered;
        if (!queued_keys.insert(k).second) continue;
        batch.push_back({FunctionSeed{t, f.mode, {}, callee_source(f, t), s.speculative, false}, found_explicit});
        explicit_pending += found_explicit;
    }
    take(finder.pending_seeds, batch, found_explicit);
    take(finder.pending_pool_seeds, batch, found_explicit);
    finder.harvest_relative_callbacks();
    take(finder.pending_callback_seeds, batch, found_explicit);
    worklist.insert(worklist.begin() + static_cast<std::ptrdiff_t>(pos), batch.begin(), batch.end());

    const u64 walked = seed_key(finder.functions.back().start, finder.functions.back().mode);
    if (!seed_keys.contains(walked)) origin[walked] |= kOriginDiscovered;
}

u32 RunLoop::callee_source(const Function& caller, u32 target) const {
    const CodeCopy* target_copy = copy_holding(finder.code_copies, target);
    if (target_copy != nullptr && target_copy != copy_holding(finder.code_copies, caller.start)) {
        return target_copy->source + (target - target_copy->dest);
    }
    if (caller.source_start == caller.start) return 0;
    // Code beside copied code is taken to come from beside its bytes.
    const i64 c = static_cast<i64>(caller.source_start) + (static_cast<i64>(target) - caller.start);
    const i64 image_start = finder.base;
    const i64 image_end = image_start + static_cast<i64>(finder.image_size);
    return c >= image_start && c < image_end && c <= 0xFFFFFFFFll ? static_cast<u32>(c) : 0;
}

void RunLoop::take(std::vector<FunctionSeed>& list, std::vector<QueuedSeed>& out, bool found_explicit) {
    for (const FunctionSeed& s : list) {
        const u64 k = key_of(s);
        origin[k] |= kOriginDiscovered;
        if (!queued_keys.insert(k).second) continue;
        out.push_back({s, found_explicit});
        explicit_pending += found_explicit;
    }
    list.clear();
}

void RunLoop::queue_deferred_callback_seeds() {
    for (const FunctionSeed& s : finder.deferred_callback_seeds) {
        const u64 k = key_of(s);
        if (!queued_keys.insert(k).second) continue;
        finder.callback_keys.insert(k);
        origin[k] |= kOriginDiscovered;
        worklist.push_back({s, false});
        ++finder.stats.callback_seeds;
    }
    finder.deferred_callback_seeds.clear();
}

void RunLoop::refill() {
    if (!finder.deferred_callback_seeds.empty()) {
        queue_deferred_callback_seeds();
        return;
    }
    const std::set<u32> sites = std::move(finder.deferred_callback_sites);
    finder.deferred_callback_sites.clear();
    for (const u32 a : sites) {
        finder.harvest_contextual_callbacks(a, 0, {0, 0, 0, 0}, 0, true, FunctionFinder::CallbackFlow::CallSite);
    }
    const std::size_t size = worklist.size();
    take(finder.pending_callback_seeds, worklist, false);
    if (worklist.size() > size && !finder.deferred_callback_seeds.empty()) queue_deferred_callback_seeds();
}

void RunLoop::finish() {
    std::vector<Function>& functions = finder.functions;
    FinderStats& stats = finder.stats;

    if (!finder.excludes.empty()) {
        stats.excluded_functions =
            erase_functions(functions, [&](const Function& f) { return finder.excludes.contains(f.start); });
    }
    std::sort(functions.begin(), functions.end(), [](const Function& a, const Function& b) {
        return a.start != b.start ? a.start < b.start : a.mode < b.mode;
    });

    std::vector<bool> pinned(functions.size());
    for (std::size_t i = 0; i < functions.size(); ++i) {
        pinned[i] = finder.pinned_keys.contains(seed_key(functions[i].start, functions[i].mode));
    }

    // A function ends where the next one of its group starts; pinned ones
    // neither cut nor are cut. Walking backwards, `next_start` holds the
    // start of the nearest later function of each group.
    std::unordered_map<u64, u32> next_start;
    for (std::size_t i = functions.size(); i-- > 0;) {
        if (pinned[i]) continue;
        Function& f = functions[i];
        const u64 group = group_key(f);
        if (const auto it = next_start.find(group); it != next_start.end() && f.start < it->second) {
            f.end = std::min(f.end, it->second);
        }
        next_start[group] = f.start;
    }

    if (!finder.pinned_keys.empty()) {
        for (std::size_t p = 0; p < functions.size(); ++p) {
            if (!pinned[p]) continue;
            Function& pf = functions[p];
            const u64 group = group_key(pf);
            const u64 w = instruction_size(pf.mode);
            auto candidate = [&](std::size_t h) {
                return h != p && !pinned[h] && group_key(functions[h]) == group && functions[h].start < pf.start;
            };
            // Host by containment: the innermost function whose range holds it.
            std::size_t host = functions.size();
            for (std::size_t h = 0; h < functions.size(); ++h) {
                if (!candidate(h) || pf.start >= functions[h].end) continue;
                if (host == functions.size() || functions[h].start > functions[host].start) host = h;
            }
            // Else host by call: the latest caller that it fits behind before
            // the caller's group goes on with another function.
            if (host == functions.size()) {
                for (std::size_t h = 0; h < functions.size(); ++h) {
                    if (!candidate(h)) continue;
                    const Function& hf = functions[h];
                    if (std::find(hf.call_targets.begin(), hf.call_targets.end(), pf.start) == hf.call_targets.end()) {
                        continue;
                    }
                    u64 next = 0xFFFFFFFFu;
                    for (std::size_t k = 0; k < functions.size(); ++k) {
                        if (k != h && !pinned[k] && group_key(functions[k]) == group && functions[k].start > hf.start) {
                            next = std::min<u64>(next, functions[k].start);
                        }
                    }
                    const bool fits = pf.start < next && std::max<u64>(pf.start + w, pf.end) <= next;
                    if (fits && (host == functions.size() || hf.start > functions[host].start)) host = h;
                }
                if (host != functions.size()) {
                    Function& hf = functions[host];
                    hf.end = static_cast<u32>(std::max<u64>({hf.end, pf.end, pf.start + w}));
                }
            }
            if (host != functions.size()) {
                functions[host].entries.push_back(pf.start);
                pf.merged = true;
            }
        }
        erase_functions(functions, [](const Function& f) { return f.merged; });
    }

    stats.entries = 0;
    stats.functions_with_entries = 0;
    for (Function& f : functions) {
        std::vector<u32>& entries = f.entries;
        if (finder.entries_every_instruction) {
            const u32 w = instruction_size(f.mode);
            for (u32 a = f.start + w; a < f.end && a > f.start; a += w) entries.push_back(a);
            for (const FunctionBlock& b : f.blocks) {
                for (u32 a = b.start; a < b.end && a >= b.start; a += w) entries.push_back(a);
            }
        }
        std::erase_if(entries, [&](u32 e) { return !(f.start <= e && e < f.end) && !in_blocks(f, e); });
        std::sort(entries.begin(), entries.end());
        entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
        stats.entries += entries.size();
        stats.functions_with_entries += !entries.empty();
    }

    stats.functions = functions.size();
    stats.arm_functions = 0;
    stats.thumb_functions = 0;
    stats.discovered_only_functions = 0;
    stats.explicit_and_discovered_functions = 0;
    stats.explicit_only_functions = 0;
    for (const Function& f : functions) {
        ++(f.mode == CpuMode::Thumb ? stats.thumb_functions : stats.arm_functions);
        const auto it = origin.find(seed_key(f.start, f.mode));
        if (it == origin.end()) continue;
        switch (it->second) {
        case kOriginDiscovered: ++stats.discovered_only_functions; break;
        case kOriginExplicit | kOriginDiscovered: ++stats.explicit_and_discovered_functions; break;
        case kOriginExplicit: ++stats.explicit_only_functions; break;
        default: break;
        }
    }
}

}  // namespace

void FunctionFinder::run(u64 max_functions) {
    RunLoop loop(*this, max_functions);
    loop.set_up();
    loop.loop();
    loop.finish();
}

}  // namespace korvane
