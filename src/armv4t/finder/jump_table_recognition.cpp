// Jump-table recognition of a function walk: Thumb tables of offsets added
// to pc, walked as blocks of the function, and word tables of code
// addresses, whose entries become functions of their own.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "src/armv4t/finder/function_walk.h"
#include "src/armv4t/finder/image_bytes.h"
#include "src/platform/env.h"
#include "src/platform/log.h"

namespace korvane {

namespace {

using armv4t::Instr;
using armv4t::IrOp;

// Entries a word table without a bound or a known extent is read up to.
constexpr u32 kUnsizedWordTableLimit = 1024;
// Instructions decoded at each target of an unbounded word table.
constexpr u32 kUnboundedProbe = 6;
// Slots a byte index can name.
constexpr u32 kByteSlots = 256;
// The farthest a table just below its function may start from it.
constexpr u32 kSizedTableReach = 4096;

bool plain_register_operand(const Instr& in) {
    return in.op2.is_reg && !in.op2.shift_by_reg && in.op2.shift == armv4t::kShiftLsl && in.op2.shift_amount == 0;
}

// LDRB or LDRH rd, [rn, rm]: register offset, pre-indexed, up, no write-back.
bool is_register_offset_load(const Instr& in) {
    return (in.op == IrOp::ldrb || in.op == IrOp::ldrh) && in.offset_is_reg && in.pre_index && in.add_offset &&
           !in.writeback && in.offset_shift_amount == 0 && in.rd <= 14 && in.base <= 14 && in.offset_rm <= 14;
}

// LSL rd, rd, #1.
bool is_double_of(const Instr& in, u8 reg) {
    return in.op == IrOp::mov && in.rd == reg && in.op2.is_reg && !in.op2.shift_by_reg &&
           in.op2.shift == armv4t::kShiftLsl && in.op2.shift_amount == 1 && in.op2.rm == reg;
}

// ADD pc, pc, rx.
bool is_add_to_pc(const Instr& in) {
    return in.op == IrOp::add && in.rd == 15 && in.rn == 15 && plain_register_operand(in);
}

// The instruction at guest `address`, read through the code copies; the
// caller checked that its bytes are readable.
Instr decode_guest(const FunctionFinder& finder, u32 address, CpuMode mode) {
    return mode == CpuMode::Thumb ? armv4t::ThumbDecoder::decode(finder.read_u16(address), address)
                                  : armv4t::ArmDecoder::decode(finder.read_u32(address), address);
}

bool is_undefined(const Instr& in) { return in.undefined || in.op == IrOp::UND; }

u32 signed_offset(const Instr& in) {
    if (!in.pre_index) return 0;
    return in.add_offset ? in.offset_imm : 0u - in.offset_imm;
}

}  // namespace

bool jump_table_detection_enabled() {
    static const bool enabled = !platform::env_switch("KORVANE_NO_JT", platform::env_rule::any_value);
    return enabled;
}

bool jt_report_enabled() {
    static const bool enabled = platform::env_switch("KORVANE_JT_REPORT", platform::env_rule::any_value);
    return enabled;
}

void FunctionWalk::reset_table_patterns() { tables = {}; }

void FunctionWalk::drop_relative_pattern() { tables.relative = {}; }

void FunctionWalk::observe_tables(const Instr& in) {
    // The Thumb relative pattern: the LSL #1 must follow the load directly.
    RelativePattern& rel = tables.relative;
    if (rel.active && !is_add_to_pc(in)) {
        if (!rel.shifted && in.pc == rel.expected && is_double_of(in, rel.index)) {
            rel.shifted = true;
            rel.expected = in.pc + 2;
        } else {
            rel = {};
        }
    }
    if (fn.mode == CpuMode::Thumb && is_register_offset_load(in)) arm_relative_pattern(in);

    // The word-table pattern: anything that may change the loaded word
    // drops it, the branches through it excepted.
    WordPattern& word = tables.word;
    if (word.active && in.op == IrOp::ldr && second_level_load(in)) return;
    if (word.active && !word_dispatch_kind(in).has_value() && may_clobber_register(in, word.loaded)) word = {};
    if (jump_table_detection_enabled() && in.op == IrOp::ldr) arm_word_pattern(in);
}

bool FunctionWalk::second_level_load(const Instr& in) {
    WordPattern& word = tables.word;
    const ByteIndexedBase& b = facts.byte_bases[in.base];
    if (in.offset_is_reg || in.writeback || in.base > 14 || in.rd > 14 || !b.valid || b.stride != 4) return false;
    if (!finder.callback_window_open() || word.bounded || word.byte_index) return false;
    if (b.base + signed_offset(in) != word.table) return false;
    // The word loaded here is the one branched through.
    word.second_level = true;
    word.is_signed = b.is_signed;
    word.loaded = in.rd;
    return true;
}

void FunctionWalk::arm_relative_pattern(const Instr& in) {
    const u8 rn = in.base;
    const u8 rm = in.offset_rm;
    if (!facts.values[rn].known || facts.literal_stamp[rn] != generation) return;
    u32 bound = 0;
    if (in.op == IrOp::ldrb) {
        const RegBound& b = facts.bounds[rm];
        if (!b.known || b.stamp != generation) return;
        bound = b.max_value;
    } else {
        const ShiftedIndex& s = facts.shifted[rm];
        if (!s.valid || s.shift != 1) return;
        if (s.has_bound && s.source_stamp == generation) {
            bound = s.bound;
        } else if (s.linked && facts.bounds[s.source].known && facts.bounds[s.source].stamp == generation) {
            bound = facts.bounds[s.source].max_value;
        } else {
            return;
        }
    }
    if (bound == 0xFFFFFFFFu) return;
    tables.relative = {true, false, in.rd, facts.values[rn].value, in.op == IrOp::ldrb ? 1u : 2u, bound + 1,
                       in.pc + 2};
}

void FunctionWalk::arm_word_pattern(const Instr& in) {
    WordPattern& word = tables.word;
    if (!in.offset_is_reg) {
        const TableBase& t = facts.tables[in.base];
        if (t.valid && (t.scale == 0 || t.scale == 4)) {
            const bool bounded = t.scale == 4 && t.has_bound;
            word = {true, t.base + signed_offset(in), 4, in.rd, bounded, bounded ? t.bound + 1 : 0};
            return;
        }
        const ByteIndexedBase& b = facts.byte_bases[in.base];
        if (!b.valid || in.writeback || in.base > 14 || in.rd > 14) return;
        const u32 address = b.base + signed_offset(in);
        if ((address & 3u) != 0) return;
        if (b.stride >= 5 && b.stride % 4 == 0) word = {true, address, b.stride, in.rd, false, 0, true, false, b.is_signed};
        return;
    }
    const u8 shift = in.offset_shift_amount;
    if (in.offset_shift != armv4t::kShiftLsl || (shift != 0 && shift != 2) || in.base > 15) return;
    u32 table = 0;
    if (!register_value(in.base, table) || !finder.can_read_at(table, 4)) return;
    const RegBound& b = facts.bounds[in.offset_rm];
    const bool bounded = shift == 2 && b.known;
    word = {true, table, 4, in.rd, bounded, bounded ? b.max_value + 1 : 0};
}

std::optional<WordDispatch> FunctionWalk::word_dispatch_kind(const Instr& in) const {
    const WordPattern& word = tables.word;
    if (!word.active) return std::nullopt;
    if (in.op == IrOp::bx) {
        if (in.rm == word.loaded) return WordDispatch::interworking;
        return std::nullopt;
    }
    if (in.op == IrOp::mov && in.rd == 15 && plain_register_operand(in) && in.op2.rm == word.loaded) {
        return WordDispatch::plain;
    }
    // A call to a veneer that is BX of the loaded register.
    u32 target = 0;
    if (in.op == IrOp::bl && fn.mode == CpuMode::Arm) {
        target = in.target;
    } else if (in.op == IrOp::bl_hi && fn.mode == CpuMode::Thumb) {
        Instr suffix;
        if (!decode_at(in.pc + 2, suffix) || suffix.op != IrOp::bl_lo) return std::nullopt;
        target = (in.target + suffix.comment) & ~1u;
    } else {
        return std::nullopt;
    }
    const u32 size = instruction_size(fn.mode);
    if (target == 0 || !finder.can_read_at(target, size)) return std::nullopt;
    const Instr veneer = decode_guest(finder, target, fn.mode);
    if (veneer.op == IrOp::bx && veneer.rm == word.loaded) return WordDispatch::interworking;
    return std::nullopt;
}

bool FunctionWalk::relative_table_dispatch(const Instr& in) {
    if (fn.mode != CpuMode::Thumb || !is_add_to_pc(in)) return false;
    const RelativePattern rel = tables.relative;
    tables.relative = {};
    bool accepted = false;
    for (const ThumbRelativeTable& t : finder.thumb_relative_tables) {
        if (t.site != in.pc + 4) continue;
        accepted = check_relative_table(t.table, t.entry_size, t.count, in.pc, true) || accepted;
    }
    if (accepted) return true;
    if (!jump_table_detection_enabled() || !rel.active || !rel.shifted || rel.expected != in.pc ||
        rel.index != in.op2.rm) {
        return false;
    }
    return check_relative_table(rel.table, rel.entry_size, rel.count, in.pc, false);
}

bool FunctionWalk::check_relative_table(u32 table, u32 size, u32 count, u32 site, bool declared) {
    if ((size != 1 && size != 2) || count == 0) return false;
    if (size == 2 && (table & 1u) != 0) return false;
    if (count > finder.image_size / size) return false;
    const u64 end = u64{table} + u64{size} * count;
    if (end > 0xFFFFFFFFu || !finder.can_read_at(table, size * count)) return false;

    const u32 case_base = site + 4;
    if ((case_base & 1u) != 0) return false;
    std::vector<u32> targets;
    targets.reserve(count);
    for (u32 i = 0; i < count; ++i) {
        const u32 slot = table + i * size;
        u32 source = 0;
        if (!finder.map_addr_to_source(slot, source)) return false;
        const u8* p = finder.image + (source - finder.base);
        const u32 entry = size == 2 ? le16(p) : p[0];
        const u64 target = u64{case_base} + 2u * u64{entry};
        if (target > 0xFFFFFFFFu) return false;
        const u32 t = static_cast<u32>(target);
        if (table <= t && t < end) return false;
        if (!finder.can_read_at(t, 2) || finder.addr_in_data_range(t)) return false;
        if (is_undefined(decode_guest(finder, t, CpuMode::Thumb))) return false;
        targets.push_back(t);
    }

    if (!declared && finder.seen_tables.insert(table).second) {
        finder.add_data_range(table, static_cast<u32>(end), "auto Thumb relative jump_table");
        finder.jump_tables.push_back(JumpTable{table, size, count, site, static_cast<u8>(CpuMode::Thumb), 0, 1});
        ++finder.stats.relative_jump_tables;
    }
    for (const u32 t : targets) {
        if (queued.contains(t)) continue;
        queue_block(t);
        fn.entries.push_back(t);
    }
    return true;
}

bool FunctionWalk::pointer_table_dispatch(const Instr& in) {
    const std::optional<WordDispatch> kind = word_dispatch_kind(in);
    if (!kind) return false;
    const WordPattern word = tables.word;
    tables.word = {};
    const bool interworking = *kind == WordDispatch::interworking;
    if (interworking && (word.byte_index || word.second_level)) enumerate_byte_slots(word);
    if (word.byte_index) return false;
    return check_word_table(word.table, word.entry_size, in.pc, interworking, word.bounded ? word.bound : 0);
}

void FunctionWalk::enumerate_byte_slots(const WordPattern& word) {
    for (u32 v = 0; v < kByteSlots; ++v) {
        const i64 index = word.is_signed && v > 127 ? static_cast<i64>(v) - 256 : static_cast<i64>(v);
        const i64 slot = static_cast<i64>(word.table) + index * static_cast<i64>(word.entry_size);
        if (slot < 0 || slot > 0xFFFFFFFFll) continue;
        const u32 address = static_cast<u32>(slot);
        if (!finder.can_read_at(address, 4)) continue;
        const u32 w = finder.read_u32(address);
        const CpuMode mode = (w & 1u) != 0 ? CpuMode::Thumb : CpuMode::Arm;
        const u32 target = w & ~1u;
        if (word.second_level && !finder.fits_callback_function(target)) continue;
        const bool prologue =
            mode == CpuMode::Thumb ? finder.is_thumb_func_prologue(target) : finder.is_arm_func_prologue(target);
        if (!prologue || !finder.looks_like_code(target, mode, true)) continue;
        if (!finder.callback_keys.insert(seed_key(target, mode)).second) continue;
        finder.pending_callback_seeds.push_back(FunctionSeed{target, mode, "", 0, true, false});
        ++finder.stats.callback_seeds;
    }
}

bool FunctionWalk::sized_word_table(u32 table, bool interworking, u32& count) const {
    if (fn.mode != CpuMode::Arm || table >= fn.start) return false;
    const u32 span = fn.start - table;
    if (span % 4 != 0 || span > kSizedTableReach || !finder.is_arm_func_prologue(fn.start)) return false;
    u32 nonzero = 0;
    for (u32 a = table; a < fn.start; a += 4) {
        if (!finder.can_read_at(a, 4) || finder.addr_in_data_range(a)) return false;
        const u32 w = finder.read_u32(a);
        if (w == 0) continue;
        const CpuMode mode = interworking && (w & 1u) != 0 ? CpuMode::Thumb : CpuMode::Arm;
        const u32 target = interworking ? w & ~1u : w & ~3u;
        if (!finder.looks_like_code(target, mode, true)) return false;
        ++nonzero;
    }
    if (nonzero < 2) return false;
    count = span / 4;
    return true;
}

bool FunctionWalk::check_word_table(u32 table, u32 entry_size, u32 site, bool interworking, u32 bound) {
    if (entry_size != 4 || !finder.seen_tables.insert(table).second) return false;

    u32 exact_count = 0;
    const bool sized = bound == 0 && sized_word_table(table, interworking, exact_count);
    const u32 limit = bound != 0 ? bound : sized ? exact_count : kUnsizedWordTableLimit;
    const u32 probe = bound != 0 ? 1 : kUnboundedProbe;

    struct Target {
        u32 address;
        CpuMode mode;
        u32 index;
    };
    std::vector<Target> targets;
    bool overlap = false;
    for (u32 i = 0; i < limit; ++i) {
        const u64 slot = u64{table} + 4u * u64{i};
        if (slot > 0xFFFFFFFCu || !finder.can_read_at(static_cast<u32>(slot), 4)) break;
        const u32 at = static_cast<u32>(slot);
        if (finder.addr_in_data_range(at)) {
            overlap = i == 0;
            break;
        }
        const u32 w = finder.read_u32(at);
        CpuMode mode = fn.mode;
        u32 target = 0;
        if (interworking) {
            target = w & ~1u;
            if (target == 0 && !sized) break;
            mode = (w & 1u) != 0 ? CpuMode::Thumb : CpuMode::Arm;
            if (mode == CpuMode::Arm && (w & 2u) != 0) break;
        } else {
            target = w & (fn.mode == CpuMode::Thumb ? ~1u : ~3u);
            if (target == 0 && !sized) break;
        }
        if (target == 0) continue;  // a hole in a table of known extent
        if (!probe_targets(target, mode, probe)) break;
        targets.push_back({target, mode, i});
    }

    const bool accepted = bound != 0 ? targets.size() == bound : targets.size() > 1;
    if (jt_report_enabled()) {
        korvane::platform::log_line(korvane::platform::LogCategory::kJumpTable, korvane::platform::LogLevel::kInfo,
                                    "base=0x%08X site=0x%08X %-6s bound=%-4s want=%u got=%zu -> %s\n", table, site,
                                    interworking ? "BX" : "MOVpc", bound != 0 ? "yes" : "no", bound, targets.size(),
                                    accepted ? "EMIT" : overlap ? "overlap" : "reject");
    }
    if (!accepted) {
        ++finder.stats.rejected_word_tables;
        return false;
    }
    const u32 extent = sized ? exact_count : static_cast<u32>(targets.size());
    finder.add_data_range(table, table + 4 * extent, "auto jump_table");
    for (const Target& t : targets) {
        char name[32];
        std::snprintf(name, sizeof name, "autojt_%08X_%02u", table, t.index);
        finder.pending_seeds.push_back(FunctionSeed{t.address, t.mode, name, 0, false, false});
        ++finder.stats.jump_table_seeds;
    }
    finder.jump_tables.push_back(JumpTable{table, 4, extent, site, static_cast<u8>(fn.mode),
                                           static_cast<u8>(interworking ? 1 : 0),
                                           static_cast<u8>(bound != 0 || sized ? 1 : 0)});
    ++finder.stats.word_jump_tables;
    return true;
}

bool FunctionWalk::probe_targets(u32 target, CpuMode mode, u32 probe) const {
    const u32 size = instruction_size(mode);
    if (!finder.can_read_at(target, size) || finder.addr_in_data_range(target)) return false;
    u32 source = 0;
    if (!finder.map_addr_to_source(target, source)) return false;
    u32 readable_count = 0;
    for (u32 k = 0; k < probe; ++k) {
        const u32 a = target + k * size;
        if (!finder.can_read_at(a, size)) break;
        if (is_undefined(decode_guest(finder, a, mode))) return false;
        ++readable_count;
    }
    return readable_count > 0;
}

}  // namespace korvane
