// Seed harvesting: code copied to RAM, code addresses in literals and word
// tables, base-relative tables and callback registrations become further
// seeds of the finder. Every seed made here is speculative, unnamed and made
// at most once per seed key; a walk that meets data discards it.
#include <algorithm>
#include <unordered_map>

#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/finder/function_finder.h"

namespace korvane {

namespace {

// The longest word table a literal is followed into.
constexpr u32 kMaxTableWords = 1024;

// Registers r4-r11 and r13 left unchanged by a callee.
constexpr u16 kCalleeSaved = 0x2FF0;

constexpr u32 kMovIpSp = 0xE1A0C00D;  // MOV ip, sp

// Only collect_code_copy_seeds passes a source address, the place in the copy's source that the
// code came from; the callback harvests leave it 0.
FunctionSeed harvested_seed(u32 address, CpuMode mode, u32 source_address = 0) {
    return FunctionSeed{address, mode, {}, source_address, true, false};
}

// Appends the seed when its key is new in `keys`.
bool emit_seed(std::unordered_set<u64>& keys, std::vector<FunctionSeed>& out, const FunctionSeed& seed) {
    // The insert tests and records in one step, so the lifetime of `keys` sets how long a seed
    // stays unique: a local set covers one call, while callback_keys carries over from call to
    // call.
    if (!keys.insert(seed_key(seed.address, seed.mode)).second) return false;
    out.push_back(seed);
    return true;
}

// Subtracting avoids start + length, which could wrap: with start 0xFFFFFFF0 and length 0x20,
// address 0xFFFFFFF8 gives 8 < 0x20 and is inside, though the sum would be 0x10.
bool inside(u32 a, u32 start, u32 length) { return start <= a && a - start < length; }

}  // namespace

// ---- Code copies ----

std::vector<FunctionSeed> FunctionFinder::collect_code_copy_seeds() const {
    // Scans the destination of each code copy for function prologues, in the instruction sets of
    // the seeds already found there. Known seeds enter `keys` first, so what comes back is new.
    std::unordered_set<u64> keys;
    for (const FunctionSeed& s : seeds) keys.insert(seed_key(s.address, s.mode));

    std::vector<FunctionSeed> out;
    for (const CodeCopy& copy : code_copies) {
        // A copy whose destination holds no seed leaves both flags false and is not scanned, since
        // nothing yet tells which instruction set it contains.
        bool arm = false;
        bool thumb = false;
        for (const FunctionSeed& s : seeds) {
            if (!inside(s.address, copy.dest, copy.length)) continue;
            (s.mode == CpuMode::Thumb ? thumb : arm) = true;
        }
        const u64 end = u64{copy.dest} + copy.length;
        // Unsigned and modulo 2^32, so a source below the destination works too. With source
        // 0x08001000 and dest 0x03000000 delta is 0x05001000, and a candidate at 0x03000040 came
        // from 0x08001040.
        const u32 delta = copy.source - copy.dest;

        if (arm) {
            // Starts at the first word boundary inside the copy and goes on while a whole word
            // still fits; the 64-bit counter keeps a copy that ends at the top of the address
            // space from wrapping round.
            for (u64 i = (u64{copy.dest} + 3) & ~u64{3}; i + 4 <= end; i += 4) {
                const u32 at = static_cast<u32>(i);
                if (!can_read_at(at, 4)) continue;
                const armv4t::Instr in = armv4t::ArmDecoder::decode(read_u32(at), at);
                if (in.op != armv4t::IrOp::stm || !in.block_pre || in.block_up || !in.block_writeback ||
                    in.block_base != 13 || in.reg_list == 0) {
                    continue;
                }
                u32 candidate = at;
                // The push may be the second instruction. The first test keeps the step back from
                // leaving the copy when the push is its first word.
                if (u64{at} >= u64{copy.dest} + 4 && can_read_at(at - 4, 4) &&
                    read_u32(at - 4) == kMovIpSp) {
                    candidate = at - 4;
                }
                if (looks_like_code(candidate, CpuMode::Arm, true)) {
                    emit_seed(keys, out, harvested_seed(candidate, CpuMode::Arm, candidate + delta));
                }
            }
        }
        if (thumb) {
            for (u64 i = (u64{copy.dest} + 1) & ~u64{1}; i + 2 <= end; i += 2) {
                const u32 at = static_cast<u32>(i);
                if (!can_read_at(at, 2)) continue;
                const u16 h = read_u16(at);
                // 0xB5xx pushes lr, so its low byte may be zero; 0xB4xx with a zero low byte would
                // push nothing and is refused.
                const bool push_lr = (h >> 8) == 0xB5;
                const bool push_low = (h >> 8) == 0xB4 && (h & 0xFF) != 0;
                if ((push_lr || push_low) && looks_like_code(at, CpuMode::Thumb, true)) {
                    emit_seed(keys, out, harvested_seed(at, CpuMode::Thumb, at + delta));
                }
            }
        }
    }
    return out;
}

// ---- Literal values and word tables ----

void FunctionFinder::harvest_aot_reference(u32 value) {
    // Reads the value in two ways: as the address of a Thumb function, then, if it is word-aligned
    // and in the image, as the start of a table of code pointers. Finds go to
    // pending_callback_seeds, with callback_keys stopping repeats across calls.
    auto emit = [this](u32 address, CpuMode mode) {
        if (emit_seed(callback_keys, pending_callback_seeds, harvested_seed(address, mode))) {
            ++stats.callback_seeds;
            ++stats.literal_callback_seeds;
        }
    };
    auto thumb_prologue = [this](u32 t) {
        return is_thumb_func_prologue(t) && looks_like_code(t, CpuMode::Thumb, true);
    };

    // A direct pointer to a Thumb function, whatever bit 0 says.
    const u32 c = value & ~1u;
    // With the window closed the direct pointer is still tried, without the fits_callback_function
    // test. The value is not entered in table_refs or scanned_tables, so a later call can still
    // take it as a table.
    if (!callback_window_open()) {
        if (thumb_prologue(c)) emit(c, CpuMode::Thumb);
        return;
    }
    if (fits_callback_function(c) && thumb_prologue(c)) emit(c, CpuMode::Thumb);

    // A table of code pointers starting at the value.
    if ((value & 3) != 0 || !in_image(value)) return;
    if (table_refs.insert(value).second) relative_tables_dirty = true;
    if (!scanned_tables.insert(value).second) return;

    struct Entry {
        u32 word;
        u32 target;
    };
    std::vector<Entry> entries;
    for (u64 at = value; entries.size() < kMaxTableWords && at + 4 <= 0x100000000u; at += 4) {
        if (!can_read_at(static_cast<u32>(at), 4)) break;
        const u32 word = read_u32(static_cast<u32>(at));
        // Low bits 10 fit neither instruction set: 0x08001002 ends the table, while 0x08001003 is
        // Thumb code at 0x08001002 and 0x08001004 may be ARM.
        if ((word & 1) == 0 && (word & 3) != 0) break;
        const u32 target = word & ~1u;
        if (!in_callback_window(target)) break;
        entries.push_back({word, target});
    }
    if (entries.size() < 2) return;

    // Classify each distinct target once.
    std::unordered_set<u32> all, thumb, thumb_prologues, arm_prologues;
    // The Thumb check comes before the skip of repeated targets because a target may appear first
    // as an even word and later as an odd one. A target with a Thumb prologue is not tested for an
    // ARM one, so the two prologue sets do not overlap.
    for (const Entry& e : entries) {
        const bool first = all.insert(e.target).second;
        if ((e.word & 1) && !thumb.count(e.target) && looks_like_code(e.target, CpuMode::Thumb, true)) {
            thumb.insert(e.target);
        }
        if (!first) continue;
        if (thumb_prologue(e.target)) {
            thumb_prologues.insert(e.target);
        } else if (is_arm_func_prologue(e.target) && looks_like_code(e.target, CpuMode::Arm, true)) {
            arm_prologues.insert(e.target);
        }
    }

    auto arm_function = [this](u32 t) {
        return looks_like_code(t, CpuMode::Arm, true) && is_arm_func_prologue(t);
    };
    // At least two Thumb targets, and at least half of the distinct ones: with five distinct
    // targets three suffice (6 >= 5) and two do not (4 < 5).
    if (thumb.size() >= 2 && 2 * thumb.size() >= all.size()) {
        // A mixed table: each entry's bit 0 picks its instruction set.
        for (const Entry& e : entries) {
            if (e.word & 1) {
                if (looks_like_code(e.target, CpuMode::Thumb, true)) emit(e.target, CpuMode::Thumb);
            } else if (arm_function(e.target)) {
                emit(e.target, CpuMode::Arm);
            }
        }
        return;
    }
    // Without enough odd words the prologues vote. The table has to be of one kind: a single
    // prologue of the other instruction set leaves it unused. Thumb entries then need no prologue
    // of their own, ARM entries do.
    const std::size_t tp = thumb_prologues.size();
    const std::size_t ap = arm_prologues.size();
    if (tp >= 2 && 2 * tp >= all.size() && ap == 0) {
        for (const Entry& e : entries) {
            if (looks_like_code(e.target, CpuMode::Thumb, true)) emit(e.target, CpuMode::Thumb);
        }
    } else if (tp == 0 && ap >= 2 && 2 * ap >= all.size()) {
        for (const Entry& e : entries) {
            if (arm_function(e.target)) emit(e.target, CpuMode::Arm);
        }
    }
}

// ---- Base-relative tables ----

void FunctionFinder::harvest_relative_callbacks() {
    // Raised by harvest_aot_reference for a new table and by FunctionWalk::relative_table_offset
    // for a new offset; between such events the call returns at once.
    if (!relative_tables_dirty) return;
    relative_tables_dirty = false;
    // The tables sought hold several self-relative code offsets, so the walks must have used
    // offset 0 and at least one more.
    if (!relative_offsets.count(0) || relative_offsets.size() < 2) return;

    auto thumb_function = [this](u32 t) {
        return fits_callback_function(t) && is_thumb_func_prologue(t) && looks_like_code(t, CpuMode::Thumb, true);
    };
    for (const u32 d : table_refs) {
        if (!can_read_at(d, 4)) continue;
        // Each word is relative to the table's own address: at d = 0x08004000 the word 0x00000101
        // gives 0x08004101, Thumb code at 0x08004100. The addition wraps, so a negative word
        // reaches code before the table.
        const u32 first = d + read_u32(d);
        if ((first & 1) == 0 || !thumb_function(first & ~1u)) continue;

        std::unordered_set<u32> prologues;
        std::vector<u32> targets;
        for (const u32 s : relative_offsets) {
            if (!can_read_at(d + s, 4)) continue;
            const u32 sum = d + read_u32(d + s);
            const u32 o = sum & ~1u;
            if ((sum & 1) == 0 || !in_callback_window(o)) continue;
            // A bare return can be an empty callback but is weak evidence, so it is queued along
            // with real functions and does not count towards the two required below.
            if (thumb_function(o)) {
                prologues.insert(o);
                targets.push_back(o);
            } else if (can_read_at(o, 2) && read_u16(o) == 0x4770) {  // BX lr
                targets.push_back(o);
            }
        }
        if (prologues.size() < 2) continue;
        for (const u32 o : targets) {
            if (emit_seed(callback_keys, pending_callback_seeds, harvested_seed(o, CpuMode::Thumb))) {
                ++stats.callback_seeds;
                ++stats.relative_callback_seeds;
            }
        }
    }
}

// ---- Callback registrations ----

std::vector<FunctionSeed> FunctionFinder::collect_referenced_callback_seeds() {
    // The passes run in this order because later ones use earlier results: pass 1 fills slots and
    // store_roots, pass 3 uses both and fills stored_callbacks for pass 4, and pass 5 needs slots
    // and store_roots again. Firm finds are returned; weaker ones wait in deferred_callback_seeds.
    std::vector<FunctionSeed> out;
    if (!callback_window_open()) return out;

    std::unordered_set<u64> known;
    for (const FunctionSeed& s : seeds) known.insert(seed_key(s.address, s.mode));

    std::unordered_map<u32, u32> leaf_cache;
    auto leaf = [&](u32 t) {
        const auto it = leaf_cache.find(t);
        if (it != leaf_cache.end()) return it->second;
        u32 ram = 0;
        if (!is_thumb_ram_leaf(t, &ram)) ram = 0;
        leaf_cache.emplace(t, ram);
        return ram;
    };
    std::unordered_set<u32> slots, store_roots, stored_callbacks, deferred;
    auto slot_of = [&](u32 t) {
        const u32 ram = leaf(t);
        return ram != 0 && slots.count(ram) != 0;
    };
    auto emit = [&](u32 t) {
        if (emit_seed(known, out, harvested_seed(t, CpuMode::Thumb))) {
            // Also entered in callback_keys, so the other harvests do not queue the address again.
            callback_keys.insert(seed_key(t, CpuMode::Thumb));
            ++stats.callback_seeds;
            ++stats.referenced_callback_seeds;
        }
    };
    auto emit_with_roots = [&](u32 t) {
        for (const u32 root : thumb_ram_store_roots(t)) store_roots.insert(root);
        emit(t);
    };
    auto defer = [&](u32 t) {
        // A deferred address is not put into `known`, so a later emit of it still goes through.
        if (known.count(seed_key(t, CpuMode::Thumb)) || !deferred.insert(t).second) return;
        deferred_callback_seeds.push_back(harvested_seed(t, CpuMode::Thumb));
        ++stats.deferred_callback_candidates;
    };
    auto thumb_function = [&](u32 t) {
        return is_thumb_func_prologue(t) && looks_like_code(t, CpuMode::Thumb, true);
    };
    auto passes_call_effects = [&](u32 t) {
        const ThumbCallEffects e = thumb_call_effects(t, CpuMode::Thumb, 0);
        return e.valid && !e.writes_caller_stack && (e.preserved & kCalleeSaved) == kCalleeSaved;
    };
    auto word_at = [this](u64 offset) {
        // Assembled from bytes as little-endian, whatever the host's byte order; the caller keeps
        // offset + 4 within the image.
        const u8* p = image + offset;
        return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
               (static_cast<u32>(p[3]) << 24);
    };
    // Adjacent words (x, y) at image offsets i and i + 4, both odd and
    // naming different targets; each word is read once per pass.
    auto for_each_pair = [&](auto&& visit) {
        if (image_size < 12) return;
        u32 x = word_at(0);
        for (u64 i = 0; i + 12 <= image_size; i += 4) {
            const u32 y = word_at(i + 4);
            if ((x & 1) != 0 && (y & 1) != 0 && x != y) visit(x & ~1u, y & ~1u);
            x = y;
        }
    };
    // Whether a data range holds `v` and reaches 8 or more bytes past it.
    auto in_long_data_range = [this](u32 v) {
        return std::any_of(data_ranges.begin(), data_ranges.end(), [v](const DataRange& r) {
            return r.start <= v && v < r.end && u64{r.end} >= u64{v} + 8;
        });
    };

    // 1. Code references, setter blocks and pointer lists.
    std::vector<u32> code_refs;
    std::unordered_set<u32> tables_seen;
    // Any word of the image may be a pointer: odd ones are kept for pass 3, word-aligned ones are
    // followed as the address of a block, once per address.
    for (u64 off = 0; off + 8 <= image_size; off += 4) {
        const u32 v = word_at(off);
        if (v & 1) {
            if (in_callback_window(v & ~1u)) code_refs.push_back(v & ~1u);
            continue;
        }
        if ((v & 3) != 0 || !in_image(v) || !tables_seen.insert(v).second) continue;

        // A block address that itself falls in the callback window, outside any long data range,
        // could be code, so its pointer list must pass the stricter four-word form.
        const bool wide = in_callback_window(v) && !in_long_data_range(v);
        const u32 width = wide ? 4 : 2;

        // Four (setter, callback) pairs; a pair of zeros is a gap.
        if (wide && can_read_at(v, 32)) {
            std::set<u32> setters, functions, setter_callbacks;
            std::vector<u32> rams;
            bool ok = true;
            for (u32 k = 0; k < 4 && ok; ++k) {
                const u32 sw = read_u32(v + 8 * k);
                const u32 cw = read_u32(v + 8 * k + 4);
                if (sw == 0 && cw == 0) continue;
                const u32 s = sw & ~1u;
                const u32 c = cw & ~1u;
                // A half-filled or unfit pair rejects the whole block, and nothing is recorded
                // until all four pairs have been looked at.
                ok = (sw & 1) && (cw & 1) && in_callback_window(s) && fits_callback_function(c) && leaf(s) != 0;
                if (!ok) break;
                rams.push_back(leaf(s));
                setters.insert(s);
                if (thumb_function(c)) {
                    functions.insert(c);
                } else if (leaf(c) != 0) {
                    rams.push_back(leaf(c));
                    setter_callbacks.insert(c);
                } else {
                    ok = false;
                }
            }
            // Pairs (S1, F1), (S2, F2), gap, gap pass; (S1, F1), (S1, F2), gap, gap fail with one
            // distinct setter.
            if (ok && setters.size() >= 2 && functions.size() >= 2) {
                slots.insert(rams.begin(), rams.end());
                for (const u32 t : setters) emit_with_roots(t);
                for (const u32 t : functions) emit_with_roots(t);
                for (const u32 t : setter_callbacks) emit_with_roots(t);
            }
        }

        // A list of two or four Thumb code pointers.
        if (can_read_at(v, 4 * width)) {
            u32 targets[4] = {};
            bool prologue[4] = {};
            u32 ram[4] = {};
            bool ok = true;
            for (u32 k = 0; k < width && ok; ++k) {
                const u32 w = read_u32(v + 4 * k);
                targets[k] = w & ~1u;
                ok = (w & 1) && fits_callback_function(targets[k]) &&
                     looks_like_code(targets[k], CpuMode::Thumb, true);
                if (!ok) break;
                prologue[k] = is_thumb_func_prologue(targets[k]);
                if (!prologue[k]) ram[k] = leaf(targets[k]);
            }
            // One of the first two must be a full function; the other may be a leaf, whose RAM
            // address then becomes a slot.
            ok = ok && targets[0] != targets[1] && (prologue[0] || prologue[1]) &&
                 (prologue[0] || ram[0] != 0) && (prologue[1] || ram[1] != 0);
            if (ok && width == 4) {
                // Four pointers must all be distinct functions, so ram[] stays zero and no slot is
                // added in this case.
                const std::set<u32> distinct(targets, targets + 4);
                ok = prologue[2] && prologue[3] && prologue[0] && prologue[1] && distinct.size() == 4;
            }
            if (ok) {
                for (u32 k = 0; k < width; ++k) {
                    if (ram[k] != 0) slots.insert(ram[k]);
                }
                for (u32 k = 0; k < width; ++k) emit_with_roots(targets[k]);
            }
        }
    }

    // 2. A setter of a known slot next to the function it registers.
    if (!slots.empty()) {
        for_each_pair([&](u32 x, u32 y) {
            // The setter comes first in the pair here; pass 5 looks for the reverse order.
            if (in_callback_window(x) && fits_callback_function(y) && thumb_function(y) && slot_of(x)) {
                emit(x);
                emit(y);
            }
        });
    }

    // 3. Code references that fill a slot, or store through a known root.
    std::sort(code_refs.begin(), code_refs.end());
    code_refs.erase(std::unique(code_refs.begin(), code_refs.end()), code_refs.end());
    for (const u32 t : code_refs) {
        if (slot_of(t)) emit(t);
        const std::vector<u32> roots = thumb_ram_store_roots(t);
        const bool shares_root =
            std::any_of(roots.begin(), roots.end(), [&](u32 r) { return store_roots.count(r) != 0; });
        if (shares_root && (is_thumb_callback_leaf(t) || (thumb_function(t) && passes_call_effects(t)))) {
            // Kept even when defer turns the address down as known, since pass 4 looks for its
            // neighbours.
            stored_callbacks.insert(t);
            defer(t);
        }
    }

    // 4. Routines listed right after a stored callback.
    if (!stored_callbacks.empty()) {
        for_each_pair([&](u32 x, u32 y) {
            if (!stored_callbacks.count(x) || !fits_callback_routine(y) || addr_in_data_range(y)) return;
            const bool push_lr = can_read_at(y, 2) && (read_u16(y) >> 8) == 0xB5 &&
                                 looks_like_code(y, CpuMode::Thumb, true) && passes_call_effects(y);
            if (is_thumb_callback_leaf(y) || push_lr) defer(y);
        });
    }

    // 5. A function next to the setter of a slot it stores through.
    if (!slots.empty() && store_roots.size() >= 2) {
        for_each_pair([&](u32 x, u32 y) {
            if (!fits_callback_function(x) || addr_in_data_range(x) || !thumb_function(x)) return;
            if (!fits_callback_routine(y) || !slot_of(y)) return;
            const std::vector<u32> roots = thumb_ram_store_roots(x);
            if (std::find(roots.begin(), roots.end(), leaf(y)) == roots.end()) return;
            const auto shared = std::count_if(roots.begin(), roots.end(),
                                              [&](u32 r) { return store_roots.count(r) != 0; });
            // The function is deferred, while its setter, tied to a known slot, is emitted at
            // once.
            if (shared > 1) {
                defer(x);
                emit(y);
            }
        });
    }
    return out;
}

}  // namespace korvane
