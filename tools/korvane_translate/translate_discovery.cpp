#include "tools/korvane_translate/translate_discovery.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/thumb_decoder.h"

namespace korvane::translate {

namespace {

using armv4t::Cond;
using armv4t::Instr;
using armv4t::IrOp;

// Why an address starts a function; a cut point collects every reason met.
enum Reason : u8 {
    kRoutineStart = 1 << 0,  // the finder walked a routine from it
    kRangeStart = 1 << 1,    // a code range of a routine begins there
    kBranchTarget = 1 << 2,
    kCallTarget = 1 << 3,
    kReturnAddress = 1 << 4,
    kAfterSwi = 1 << 5,
    kJumpTableTarget = 1 << 6,
    kGivenEntry = 1 << 7,
};

// Reasons that make an address a function entry of its own rather than a
// jump-table target that merely took the address.
constexpr u8 kFlowReasons = kBranchTarget | kCallTarget | kReturnAddress | kAfterSwi | kGivenEntry;

// The code of one instruction set and one copy delta (source − guest
// address): the finder's routine ranges merged, and the cut points in them.
struct CodeGroup {
    CpuMode mode = CpuMode::Arm;
    i64 delta = 0;
    std::vector<std::pair<u32, u32>> ranges;  // merged [start, end), ascending
    std::map<u32, u8> cuts;                   // entry address -> reasons
    std::vector<u32> work;                    // cuts still to walk

    // Whether [a, a + size) lies wholly inside one range.
    bool contains(u32 a) const {
        const u32 size = instruction_size(mode);
        auto it = std::upper_bound(ranges.begin(), ranges.end(), std::make_pair(a, 0xFFFFFFFFu));
        if (it == ranges.begin()) return false;
        --it;
        return it->first <= a && u64{a} + size <= it->second;
    }

    void add_cut(u32 a, u8 reason) {
        if ((a & (instruction_size(mode) - 1)) != 0 || !contains(a)) return;
        auto [it, inserted] = cuts.emplace(a, reason);
        if (inserted) {
            work.push_back(a);
        } else {
            it->second |= reason;
        }
    }
};

// A word of a jump table that leads to code.
struct JumpTableTarget {
    u32 address = 0;
    CpuMode mode = CpuMode::Arm;
    u32 table = 0;
    u32 index = 0;
    std::string name;  // the configured table's name, or empty
};

class Cutter {
public:
    Cutter(ImageKind kind, const std::vector<u8>& image, u32 base) : kind_(kind), image_(image), base_(base) {}

    // The instruction at guest address `a` of `g`, read through its delta.
    bool decode(const CodeGroup& g, u32 a, Instr* out) const {
        const i64 source = i64{a} + g.delta;
        const u32 size = instruction_size(g.mode);
        if (source < i64{base_} || source - i64{base_} + size > static_cast<i64>(image_.size())) return false;
        const u8* p = image_.data() + (source - base_);
        if (g.mode == CpuMode::Thumb) {
            *out = armv4t::ThumbDecoder::decode(static_cast<u16>(p[0] | (p[1] << 8)), a);
        } else {
            const u32 w = u32{p[0]} | (u32{p[1]} << 8) | (u32{p[2]} << 16) | (u32{p[3]} << 24);
            *out = armv4t::ArmDecoder::decode(w, a);
        }
        return !out->undefined && out->op != IrOp::UND;
    }

    // Execution cannot go on in sequence after `in` (a BL ends its function
    // too: its return address starts the next one).
    static bool ends_run(const Instr& in) {
        if (in.op == IrOp::bl || in.op == IrOp::bl_lo) return true;
        if (in.cond != Cond::AL) return false;
        return in.op == IrOp::b || in.op == IrOp::bx || in.op == IrOp::swi || in.writes_pc;
    }

    // Walks from the cut `c` up to the end of its run and records the cut
    // points the run's instructions make.
    void walk(CodeGroup& g, u32 c) {
        const u32 size = instruction_size(g.mode);
        Instr prev;
        bool have_prev = false;
        for (u32 a = c;;) {
            Instr in;
            if (!g.contains(a) || !decode(g, a, &in)) return;
            switch (in.op) {
            case IrOp::b: g.add_cut(in.target, kBranchTarget); break;
            case IrOp::bl:
                g.add_cut(in.target, kCallTarget);
                g.add_cut(a + 4, kReturnAddress);
                break;
            case IrOp::bl_lo:
                if (have_prev && prev.op == IrOp::bl_hi) g.add_cut((prev.target + in.comment) & ~1u, kCallTarget);
                g.add_cut(a + 2, kReturnAddress);
                break;
            case IrOp::swi: g.add_cut(a + size, kAfterSwi); break;
            default: break;
            }
            if (ends_run(in)) return;
            prev = in;
            have_prev = true;
            a += size;
            if (g.cuts.contains(a)) return;
        }
    }

    // The end of the run that starts at the cut `c` (`c` when it has none).
    // A given end carries the run over branches and cut points up to it.
    u32 run_end(const CodeGroup& g, u32 c, u32 given_end) const {
        const u32 size = instruction_size(g.mode);
        u32 end = c;
        for (u32 a = c;;) {
            Instr in;
            if (!g.contains(a) || (given_end != 0 && u64{a} + size > given_end) || !decode(g, a, &in)) break;
            end = a + size;
            if (given_end != 0) {
                a += size;
                continue;
            }
            if (ends_run(in)) break;
            a += size;
            if (g.cuts.contains(a)) break;
        }
        return end;
    }

    std::string symbol(const std::string& raw) const {
        if (kind_ == ImageKind::Cartridge && raw.rfind("gf_", 0) != 0) return "gf_" + raw;
        return raw;
    }

private:
    ImageKind kind_;
    const std::vector<u8>& image_;
    u32 base_;
};

std::string hex_name(const char* format, u32 a) {
    char text[40];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

// The words of the jump tables the finder accepted, as code addresses.
std::vector<JumpTableTarget> finder_table_targets(const FunctionFinder& f) {
    std::vector<JumpTableTarget> out;
    for (const JumpTable& jt : f.jump_tables) {
        for (u32 i = 0; i < jt.count; ++i) {
            const u32 slot = jt.table + i * jt.entry_size;
            if (!f.can_read_at(slot, jt.entry_size)) break;
            JumpTableTarget t{0, static_cast<CpuMode>(jt.mode), jt.table, i, {}};
            if (jt.entry_size == 4) {
                const u32 w = f.read_u32(slot);
                if (jt.interworking != 0) {
                    t.mode = (w & 1u) != 0 ? CpuMode::Thumb : CpuMode::Arm;
                    t.address = w & ~1u;
                } else {
                    t.address = w & (t.mode == CpuMode::Thumb ? ~1u : ~3u);
                }
            } else {
                u32 entry = 0;
                if (jt.entry_size == 2) {
                    entry = f.read_u16(slot);
                } else {
                    u32 source = 0;
                    if (!f.map_addr_to_source(slot, source)) break;
                    entry = f.image[source - f.base];
                }
                t.mode = CpuMode::Thumb;
                t.address = jt.site + 4 + 2 * entry;
            }
            if (t.address != 0) out.push_back(t);
        }
    }
    return out;
}

// The words of a configured table: "thumb" and "arm" fix the instruction
// set; "auto" reads a table with any word of bit 0 set as Thumb code (a word
// with bit 0 clear then still leads to Thumb code, as MOV pc leaves the set
// alone), and any other table as ARM code when its words are word-aligned;
// "interworking" lets bit 0 of each word pick its set, as BX does.
std::vector<JumpTableTarget> configured_table_targets(const FunctionFinder& f, const JumpTableDecl& d) {
    std::vector<u32> words;
    for (u32 i = 0; i < d.count; ++i) {
        const u32 slot = d.addr + 4 * i;
        words.push_back(f.can_read_at(slot, 4) ? f.read_u32(slot) : 0);
    }
    CpuMode mode = d.entries_mode == TableEntriesMode::Thumb ? CpuMode::Thumb : CpuMode::Arm;
    if (d.entries_mode == TableEntriesMode::Auto) {
        const bool any_odd = std::any_of(words.begin(), words.end(), [](u32 w) { return (w & 1u) != 0; });
        const bool all_aligned = std::all_of(words.begin(), words.end(), [](u32 w) { return (w & 3u) == 0; });
        mode = any_odd || !all_aligned ? CpuMode::Thumb : CpuMode::Arm;
    }
    std::vector<JumpTableTarget> out;
    for (u32 i = 0; i < d.count; ++i) {
        CpuMode word_mode = mode;
        if (d.entries_mode == TableEntriesMode::Interworking) {
            word_mode = (words[i] & 1u) != 0 ? CpuMode::Thumb : CpuMode::Arm;
        }
        const u32 target = words[i] & (word_mode == CpuMode::Thumb ? ~1u : ~3u);
        if (target != 0) out.push_back({target, word_mode, d.addr, i, d.name});
    }
    return out;
}

void declare(FunctionFinder& f, ImageKind kind, const TranslateConfig& config) {
    for (const DataRangeDecl& d : config.data_ranges) {
        if (declaration_applies(kind, d.start)) f.add_data_range(d.start, d.end, d.name);
    }
    for (const CodeCopyDecl& c : config.code_copies) {
        if (declaration_applies(kind, c.source)) f.add_code_copy(c.dest, c.source, c.length, c.name);
    }
    for (const ThumbRelativeTableDecl& t : config.thumb_relative_tables) {
        if (declaration_applies(kind, t.table)) f.add_thumb_relative_table(t.table, t.entry_size, t.count, t.site);
    }
    for (const ExcludeDecl& e : config.excludes) {
        if (declaration_applies(kind, e.addr)) f.add_exclude(e.addr, e.reason.empty() ? "configuration" : e.reason);
    }
}

// The image addresses of the instructions the finder's code-rewriting loops
// and the configuration name as patched.
std::set<u32> patched_immediates(const FunctionFinder& f, ImageKind kind, const TranslateConfig& config) {
    std::set<u32> out;
    for (const PatchedImmediateDecl& p : config.patched_immediates) {
        if (declaration_applies(kind, p.addr)) out.insert(p.addr);
    }
    for (const RamCodePatch& p : f.ram_code_patches) {
        for (const CodeCopy& c : f.code_copies) {
            if (p.code_base < c.dest || p.code_base - c.dest >= c.length) continue;
            // The loop indexes words up from its base, as far as the copy goes.
            for (u32 o = p.code_base - c.dest; u64{o} + 4 <= c.length; o += 4) {
                const u32 source = c.source + o;
                if (f.can_read_at(source, 4) && f.read_u32(source) == p.match) out.insert(source);
            }
        }
    }
    return out;
}

}  // namespace

bool declaration_applies(ImageKind kind, u32 address) {
    return (kind == ImageKind::Bios) == (address < kBiosDeclarationLimit);
}

ImageDiscovery discover_image(ImageKind kind, const std::vector<u8>& image, const TranslateConfig& config) {
    const u32 base = kind == ImageKind::Cartridge ? kCartridgeBase : 0;
    FunctionFinder f(image.data(), image.size(), base);
    declare(f, kind, config);

    // Seeds, with the names they bring.
    std::unordered_map<u64, std::string> seed_names;
    const auto seed = [&](u32 address, CpuMode mode, const std::string& name) {
        f.add_seed(FunctionSeed{address, mode, name, 0, false, false});
        if (!name.empty()) seed_names.emplace(seed_key(address, mode), name);
    };
    if (kind == ImageKind::Cartridge) {
        seed(base, CpuMode::Arm, "start_vector");
        if (f.can_read_at(base, 4)) {
            const Instr head = armv4t::ArmDecoder::decode(f.read_u32(base), base);
            if (head.op == IrOp::b && head.cond == Cond::AL) seed(head.target, CpuMode::Arm, "");
        }
        f.set_callback_window(base, static_cast<u32>(std::min<u64>(u64{base} + image.size(), 0xFFFFFFFFu)));
    } else {
        static const char* const kVectorNames[8] = {"bios_reset_vector", "", "bios_swi_vector", "", "", "",
                                                    "bios_irq_vector", "reserved_vector"};
        for (u32 v = 0; v < 8; ++v) seed(v * 4, CpuMode::Arm, kVectorNames[v]);
    }

    std::unordered_map<u64, std::string> given_names;
    std::unordered_map<u64, u32> given_ends;
    for (const ExtraFunc& e : config.extra_funcs) {
        if (!declaration_applies(kind, e.addr)) continue;
        f.add_seed(FunctionSeed{e.addr, e.mode, e.name, 0, false, false});
        if (!e.name.empty()) given_names.emplace(seed_key(e.addr, e.mode), e.name);
        if (e.end != 0) given_ends.emplace(seed_key(e.addr, e.mode), e.end);
    }
    std::vector<JumpTableTarget> table_targets;
    for (const JumpTableDecl& d : config.jump_tables) {
        if (!declaration_applies(kind, d.addr)) continue;
        f.add_data_range(d.addr, d.addr + 4 * d.count, "jump_table");
        for (const JumpTableTarget& t : configured_table_targets(f, d)) {
            f.add_seed(FunctionSeed{t.address, t.mode, "", 0, false, false});
            table_targets.push_back(t);
        }
    }

    f.run(std::numeric_limits<u64>::max());
    for (const JumpTableTarget& t : finder_table_targets(f)) table_targets.push_back(t);

    // The finder's routines, grouped by instruction set and copy delta.
    std::map<std::pair<u8, i64>, CodeGroup> groups;
    for (const Function& fn : f.functions) {
        const i64 delta = i64{fn.source_start} - i64{fn.start};
        CodeGroup& g = groups[{static_cast<u8>(fn.mode), delta}];
        g.mode = fn.mode;
        g.delta = delta;
        if (fn.end > fn.start) g.ranges.emplace_back(fn.start, fn.end);
        for (const FunctionBlock& b : fn.blocks) {
            if (b.end > b.start) g.ranges.emplace_back(b.start, b.end);
        }
    }
    for (auto& [key, g] : groups) {
        std::sort(g.ranges.begin(), g.ranges.end());
        std::vector<std::pair<u32, u32>> merged;
        for (const auto& r : g.ranges) {
            if (!merged.empty() && r.first <= merged.back().second) {
                merged.back().second = std::max(merged.back().second, r.second);
            } else {
                merged.push_back(r);
            }
        }
        g.ranges = std::move(merged);
        for (const auto& r : g.ranges) g.add_cut(r.first, kRangeStart);
    }
    for (const Function& fn : f.functions) {
        CodeGroup& g = groups[{static_cast<u8>(fn.mode), i64{fn.source_start} - i64{fn.start}}];
        g.add_cut(fn.start, kRoutineStart);
        for (const u32 t : fn.call_targets) g.add_cut(t, kCallTarget);
    }
    // The name of a jump-table target comes from the lowest table and index
    // that lead to it; a configured name before the translator's own.
    std::sort(table_targets.begin(), table_targets.end(), [](const JumpTableTarget& a, const JumpTableTarget& b) {
        return std::make_tuple(a.table, a.index, a.name.empty()) < std::make_tuple(b.table, b.index, b.name.empty());
    });
    std::unordered_map<u64, JumpTableTarget> table_names;
    for (auto& [key, g] : groups) {
        for (const JumpTableTarget& t : table_targets) {
            if (t.mode != g.mode) continue;
            g.add_cut(t.address, kJumpTableTarget);
            table_names.emplace(seed_key(t.address, t.mode), t);
        }
        for (const ExtraFunc& e : config.extra_funcs) {
            if (e.mode == g.mode && declaration_applies(kind, e.addr)) g.add_cut(e.addr, kGivenEntry);
        }
    }

    Cutter cutter(kind, image, base);
    for (auto& [key, g] : groups) {
        while (!g.work.empty()) {
            const u32 c = g.work.back();
            g.work.pop_back();
            cutter.walk(g, c);
        }
    }
    // A function with a given end takes in the cut points inside it; only
    // the entries the configuration gives keep functions of their own there
    // (routines that share their tail overlap).
    for (const ExtraFunc& e : config.extra_funcs) {
        if (e.end == 0 || !declaration_applies(kind, e.addr)) continue;
        for (auto& [key, g] : groups) {
            if (g.mode != e.mode || !g.cuts.contains(e.addr)) continue;
            for (auto it = g.cuts.upper_bound(e.addr); it != g.cuts.end() && it->first < e.end;) {
                it = (it->second & kGivenEntry) != 0 ? std::next(it) : g.cuts.erase(it);
            }
        }
    }

    ImageDiscovery out;
    out.finder_stats = f.stats;
    out.patched_immediates = patched_immediates(f, kind, config);
    std::set<std::string> taken;
    for (auto& [key, g] : groups) {
        const u32 size = instruction_size(g.mode);
        for (const auto& [c, reasons] : g.cuts) {
            const u64 k = seed_key(c, g.mode);
            const auto end_it = given_ends.find(k);
            const u32 end = cutter.run_end(g, c, end_it == given_ends.end() ? 0 : end_it->second);
            if (end <= c) continue;
            TranslatedFunction t;
            t.fn.start = c;
            t.fn.source_start = static_cast<u32>(i64{c} + g.delta);
            t.fn.mode = g.mode;
            t.fn.end = end;
            t.fn.walk_end = end;
            for (u32 a = c + size; a < end; a += size) t.fn.entries.push_back(a);

            std::string raw;
            const auto table_it = table_names.find(k);
            if (const auto it = given_names.find(k); it != given_names.end()) {
                raw = it->second;
            } else if (const auto s = seed_names.find(k); s != seed_names.end()) {
                raw = s->second;
            } else if (table_it != table_names.end() && !table_it->second.name.empty()) {
                char text[24];
                std::snprintf(text, sizeof text, "_%02u", table_it->second.index);
                raw = table_it->second.name + text;
                t.jt_table = table_it->second.table;
                t.jt_index = table_it->second.index;
            } else if (table_it != table_names.end() && (reasons & kFlowReasons) == 0) {
                char text[48];
                std::snprintf(text, sizeof text, "autojt_%08X_%02u", table_it->second.table, table_it->second.index);
                raw = text;
                t.jt_table = table_it->second.table;
                t.jt_index = table_it->second.index;
            } else {
                raw = hex_name(g.mode == CpuMode::Thumb ? "tfunc_%08X" : "afunc_%08X", c);
            }
            t.name = cutter.symbol(raw);
            // Two copies of code at one address: the later gets its source.
            if (!taken.insert(t.name).second) {
                t.name += hex_name("_%08X", t.fn.source_start);
                for (u32 n = 2; !taken.insert(t.name).second; ++n) t.name += "_" + std::to_string(n);
            }
            t.fn.name = t.name;
            out.rows += (end - c) / size;
            out.functions.push_back(std::move(t));
        }
    }
    std::stable_sort(out.functions.begin(), out.functions.end(),
                     [](const TranslatedFunction& a, const TranslatedFunction& b) {
                         return std::tie(a.fn.start, a.fn.mode, a.fn.source_start) <
                                std::tie(b.fn.start, b.fn.mode, b.fn.source_start);
                     });
    return out;
}

}  // namespace korvane::translate
