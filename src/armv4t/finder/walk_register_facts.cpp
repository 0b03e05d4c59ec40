// Register facts of a function walk and the code pointers they turn up:
// how every instruction changes what the walk knows, the targets of
// computed branches, loads and pops of pc, and the harvesting of literal
// code pointers, stored and call-site callbacks, branch contexts,
// base-relative table offsets, RAM code patches and copy loops.
#include <bit>
#include <set>

#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/thumb_decoder.h"
#include "src/armv4t/finder/function_walk.h"

namespace korvane {

namespace {

using armv4t::Cond;
using armv4t::Instr;
using armv4t::IrOp;
using armv4t::Op2;

// The guest's interrupt-handler pointer in IWRAM.
constexpr u32 kIrqHandlerSlot = 0x03007FFC;
// Code pointers stored there are taken from cartridge space only.
constexpr u32 kCartridgeStart = 0x08000000;
// Loops and branch contexts a short code sequence spans at most.
constexpr u32 kShortSpan = 64;
// A simulated loop still running after this many rounds yields no seeds.
constexpr u32 kCopyLoopIterations = 256;

constexpr bool facts_single_load(IrOp op) {
    return op == IrOp::ldr || op == IrOp::ldrb || op == IrOp::ldrh || op == IrOp::ldrsb || op == IrOp::ldrsh;
}
constexpr bool facts_single_store(IrOp op) { return op == IrOp::str || op == IrOp::strb || op == IrOp::strh; }
constexpr bool facts_long_multiply(IrOp op) { return op >= IrOp::umull && op <= IrOp::smlal; }

// pc as an operand of the instruction, and pc as a stored value.
constexpr u32 pc_value(const Instr& in) { return in.thumb ? (in.pc + 4) & ~3u : in.pc + 8; }
// STR and STM of pc in ARM state store a value 4 above the one other operands read: at 0x08000100
// that is 0x0800010C against 0x08000108.
constexpr u32 stored_pc_value(const Instr& in) { return in.thumb ? (in.pc + 4) & ~3u : in.pc + 12; }

// A register operand taken as it is: LSL #0, not shifted by a register.
constexpr bool facts_plain_register(const Op2& op2) {
    return op2.is_reg && !op2.shift_by_reg && op2.shift == armv4t::kShiftLsl && op2.shift_amount == 0;
}
// A register operand shifted left by a constant (0 included).
constexpr bool lsl_by_constant(const Op2& op2) {
    return op2.is_reg && !op2.shift_by_reg && op2.shift == armv4t::kShiftLsl;
}

// The offset of a single transfer's address from its base: 0 when post-indexed.
constexpr i32 single_offset(const Instr& in) {
    // Knows nothing of a register offset, so callers test offset_is_reg first.
    if (!in.pre_index) return 0;
    return in.add_offset ? static_cast<i32>(in.offset_imm) : -static_cast<i32>(in.offset_imm);
}

// Where a block transfer's words lie relative to its base before write-back.
struct BlockLayout {
    u16 list = 0;    // the registers transferred; an empty list transfers pc alone
    i32 first = 0;   // offset of the lowest register's word
    i32 change = 0;  // what write-back adds to the base
};

BlockLayout block_layout(const Instr& in) {
    BlockLayout l;
    l.list = in.reg_list != 0 ? in.reg_list : u16{0x8000};
    // An empty list moves the base as sixteen registers would.
    const i32 span = 4 * (in.reg_list != 0 ? std::popcount(in.reg_list) : 16);
    // Words go to ascending addresses whatever the direction. STMDB of three registers has span
    // 12, so first and change are both -12 and the words lie at -12, -8 and -4; LDMIA of three has
    // first 0 and change 12.
    if (in.block_up) {
        l.first = in.block_pre ? 4 : 0;
        l.change = span;
    } else {
        l.first = in.block_pre ? -span : -span + 4;
        l.change = -span;
    }
    return l;
}

// Whether `scale` times 255, the largest byte, still fits in 32 bits.
constexpr bool byte_scale_fits(u64 scale) { return scale * 255u <= 0xFFFFFFFFu; }

// The facts of one register that the rules read before the instruction
// changes them.
struct RegSnapshot {
    RegConst value;
    RegAlias alias;
    RegBound bound;
    ShiftedIndex shifted;
    TableBase table;
    ByteMark mark;
    ByteIndex byte_index;
};

// Copies, not references: update_facts overwrites the same entries while it still needs the old
// ones, as in ADD r0, r0, r1.
RegSnapshot snapshot(const RegisterFacts& f, u8 r) {
    return {f.values[r], f.aliases[r], f.bounds[r], f.shifted[r], f.tables[r], f.byte_marks[r], f.byte_indices[r]};
}

// ---- Stack slots ----

// The slot key (reg, offset), with reg replaced by the register it aliases.
void resolve_slot_key(const RegisterFacts& f, u8& reg, i32& offset) {
    // One step is enough, because update_facts gives a copy of an alias the alias's own base.
    // After MOV r7, sp the word at [r7, #4] has the key (sp, 4).
    if (!f.aliases[reg].known) return;
    offset += f.aliases[reg].offset;
    reg = f.aliases[reg].base;
}

const StackSlot* find_slot(const RegisterFacts& f, u8 reg, i32 offset) {
    resolve_slot_key(f, reg, offset);
    for (const StackSlot& s : f.slots) {
        if (s.used && s.base == reg && s.offset == offset) return &s;
    }
    return nullptr;
}

void store_slot(RegisterFacts& f, u8 reg, i32 offset, u32 value) {
    resolve_slot_key(f, reg, offset);
    // A key is held by one slot at most: a match is overwritten, and a free slot is taken only
    // after the whole array has been searched.
    StackSlot* free_slot = nullptr;
    for (StackSlot& s : f.slots) {
        if (s.used && s.base == reg && s.offset == offset) {
            s.value = value;
            return;
        }
        if (!s.used && !free_slot) free_slot = &s;
    }
    // All eight in use: the first gives way.
    *(free_slot ? free_slot : &f.slots[0]) = StackSlot{true, reg, offset, value};
}

void drop_slot(RegisterFacts& f, u8 reg, i32 offset) {
    resolve_slot_key(f, reg, offset);
    for (StackSlot& s : f.slots) {
        if (s.used && s.base == reg && s.offset == offset) s = {};
    }
}

void clear_slots(RegisterFacts& f) { f.slots = {}; }

// ---- Register changes ----

// What other facts say about a register whose value changes: slots keyed on
// it, aliases based on it and shifted indices taken from it.
void drop_links_to(RegisterFacts& f, u8 r) {
    for (StackSlot& s : f.slots) {
        if (s.used && s.base == r) s = {};
    }
    for (RegAlias& a : f.aliases) {
        if (a.known && a.base == r) a = {};
    }
    // The shifted value itself stays right, so the entry is kept; unlinking stops a later bound on
    // the source register, which by then describes another value, from being applied to it.
    for (ShiftedIndex& s : f.shifted) {
        if (s.valid && s.source == r) s.linked = false;
    }
}

// A register loaded by LDM, or a base written back: nothing is known of it.
void forget_register(RegisterFacts& f, u8 r) {
    // Byte facts are left alone here: update_facts clears them earlier, through
    // may_clobber_register.
    f.values[r] = {};
    f.aliases[r] = {};
    f.bounds[r] = {};
    f.shifted[r] = {};
    f.tables[r] = {};
    f.literal_stamp[r] = 0;
    drop_links_to(f, r);
}

// ---- The copy-loop simulation ----

struct SimReg {
    bool known = false;
    u32 value = 0;
    u32 tag = 0;  // the table address the value was loaded from; 0: none
};

// The second operand of an instruction in the simulation.
bool sim_operand(const std::array<SimReg, 16>& regs, const Op2& op2, u32& out) {
    if (!op2.is_reg) {
        out = op2.imm;
        return true;
    }
    if (op2.shift_by_reg || !regs[op2.rm].known) return false;
    const u32 v = regs[op2.rm].value;
    const u32 k = op2.shift_amount;
    switch (op2.shift) {
    case armv4t::kShiftLsl: out = v << k; return true;
    // LSR and ASR encode a shift by 32 as 0, and shifting a u32 by 32 is undefined in C++, so the
    // simulation gives up instead.
    case armv4t::kShiftLsr: if (k == 0) return false; out = v >> k; return true;
    case armv4t::kShiftAsr: if (k == 0) return false; out = static_cast<u32>(static_cast<i32>(v) >> k); return true;
    default: return false;
    }
}

// The address of a pre-indexed single transfer without write-back.
bool sim_address(const std::array<SimReg, 16>& regs, const Instr& in, u32& out) {
    if (!in.pre_index || in.writeback) return false;
    u32 base = 0;
    if (in.base == 15) {
        base = pc_value(in);
    } else if (regs[in.base].known) {
        base = regs[in.base].value;
    } else {
        return false;
    }
    u32 offset = in.offset_imm;
    if (in.offset_is_reg) {
        if (!regs[in.offset_rm].known || in.offset_shift != armv4t::kShiftLsl) return false;
        offset = regs[in.offset_rm].value << in.offset_shift_amount;
    }
    out = in.add_offset ? base + offset : base - offset;
    return true;
}

// Word-aligned addresses in EWRAM or IWRAM. The IWRAM range stops one word before kIrqHandlerSlot,
// which stored_callback deals with.
constexpr bool copy_loop_store_target(u32 a) {
    return (a & 3) == 0 && ((a >= 0x02000000 && a <= 0x0203FFFC) || (a >= 0x03000000 && a <= 0x03007FF8));
}

constexpr bool copy_loop_condition(Cond c) {
    return c == Cond::NE || c == Cond::CC || c == Cond::LS || c == Cond::LT || c == Cond::LE;
}

// Compares the CMP operands themselves instead of flags. It must cover what copy_loop_condition
// admits, or the default would end the loop after one round. With a = 0xFFFFFFFF and b = 1, CC is
// false but LT holds, since a is -1 when signed.
constexpr bool condition_holds(Cond c, u32 a, u32 b) {
    const i32 sa = static_cast<i32>(a);
    const i32 sb = static_cast<i32>(b);
    switch (c) {
    case Cond::NE: return a != b;
    case Cond::CC: return a < b;
    case Cond::LS: return a <= b;
    case Cond::LT: return sa < sb;
    case Cond::LE: return a == b || sa < sb;
    default: return false;
    }
}

}  // namespace

// Errs on the side of yes: the condition is ignored, and calls, SWI and undefined instructions
// count as changing every register. update_facts uses the answer to drop byte facts and to decide
// whether rd gets a new value.
bool may_clobber_register(const Instr& in, u8 reg) {
    if (in.is_call || in.undefined || in.op == IrOp::UND || in.op == IrOp::swi) return true;
    switch (in.op) {
    case IrOp::tst: case IrOp::teq: case IrOp::cmp: case IrOp::cmn:
    case IrOp::b: case IrOp::bx: case IrOp::msr:
        return false;
    case IrOp::ldr: case IrOp::ldrb: case IrOp::ldrh: case IrOp::ldrsb: case IrOp::ldrsh:
        return reg == in.rd || (in.writeback && reg == in.base);
    case IrOp::str: case IrOp::strb: case IrOp::strh:
        return in.writeback && reg == in.base;
    case IrOp::ldm:
        return (block_layout(in).list & (1u << reg)) != 0 || (in.block_writeback && reg == in.block_base);
    case IrOp::stm:
        return in.block_writeback && reg == in.block_base;
    case IrOp::umull: case IrOp::umlal: case IrOp::smull: case IrOp::smlal:
        return reg == in.rd || reg == in.rn;
    default:
        return reg == in.rd;
    }
}

// ---- Lifecycle ----

void FunctionWalk::reset_facts() { facts = {}; }

// Picks up the bound that update_facts stored for a branch target when this function starts there.
// It has to follow reset_facts, which would wipe it.
void FunctionWalk::apply_entry_bound() {
    const auto it = finder.seed_bounds.find(fn.start);
    if (it == finder.seed_bounds.end() || it->second.reg > 15) return;
    facts.bounds[it->second.reg] = RegBound{true, it->second.max_value, generation};
}

// Constants, aliases, stack slots and a pending compare all go, since they need not hold on
// another path into the code.
void FunctionWalk::clear_block_facts() {
    // The literal stamps and the branch-context window outlive a block.
    const auto stamps = facts.literal_stamp;
    const u32 window_start = facts.window_start;
    const bool immediate_seen = facts.immediate_seen;
    facts = {};
    facts.literal_stamp = stamps;
    facts.window_start = window_start;
    facts.immediate_seen = immediate_seen;
}

void FunctionWalk::after_call() {
    // A shifted index keeps the bound it already has, but can no longer take one from its source
    // register, which the callee may have changed.
    for (ShiftedIndex& s : facts.shifted) s.linked = false;
    // The callee returned through lr, and may have changed it.
    forget_register(facts, 14);
}

void FunctionWalk::restart_context_window(u32 address) {
    facts.window_start = address;
    facts.immediate_seen = false;
}

bool FunctionWalk::register_value(u8 reg, u32& value) const {
    // pc is refused because its value depends on the instruction; callers work it out themselves.
    // On failure `value` is left as it was.
    if (reg > 14 || !facts.values[reg].known) return false;
    value = facts.values[reg].value;
    return true;
}

// ---- Detectors reading the facts before the instruction ----

void FunctionWalk::observe_facts(const Instr& in) {
    // Has to run before update_facts handles the same instruction, so that registers hold what the
    // instruction reads. Branch contexts and copy loops are sought only in Thumb code with
    // displacement 0 inside the image.
    const bool at_own_address = displacement == 0 && finder.in_image(in.pc);
    if (in.thumb && at_own_address) {
        branch_context(in);
        copy_loop_history(in);
    }
    if (in.thumb && finder.callback_window_open()) relative_table_offset(in);
    if (in.op == IrOp::str) stored_callback(in);
    if (!in.thumb) ram_code_patch(in);
}

void FunctionWalk::branch_context(const Instr& in) {
    // A move of a constant into r0-r12 arms the window, and a forward unconditional branch no more
    // than 64 bytes after its start then records that start: from 0x08000100 a branch at
    // 0x08000140 counts, one at 0x08000142 does not.
    if (in.op == IrOp::mov && !in.op2.is_reg && in.rd <= 12) facts.immediate_seen = true;
    if (in.op == IrOp::b && in.cond == Cond::AL && in.target > in.pc && facts.immediate_seen &&
        u64{in.pc} <= u64{facts.window_start} + kShortSpan) {
        branch_contexts.insert(facts.window_start);
    }
}

void FunctionWalk::stored_callback(const Instr& in) {
    // Thumb stores offer their value wherever it goes; the address matters only for the interrupt
    // vector below. Conditional and write-back stores are passed over.
    if (in.cond != Cond::AL || in.writeback) return;
    u32 value = 0;
    if (in.rd == 15) {
        value = stored_pc_value(in);
    } else if (!register_value(in.rd, value)) {
        return;
    }
    if (in.thumb) finder.harvest_stored_callback(value);

    // A handler installed in the interrupt vector is an entry for certain.
    if (in.offset_is_reg) return;
    u32 base = 0;
    if (in.base == 15) {
        base = pc_value(in);
    } else if (!register_value(in.base, base)) {
        return;
    }
    // Adding the offset as unsigned wraps as the processor does: base 0x03008000 with offset -4
    // gives 0x03007FFC.
    if (base + static_cast<u32>(single_offset(in)) != kIrqHandlerSlot) return;
    const u32 target = value & ~1u;
    const CpuMode mode = (value & 1) != 0 ? CpuMode::Thumb : CpuMode::Arm;
    if (target < kCartridgeStart || !finder.in_image(target) || !finder.looks_like_code(target, mode, true)) return;
    if (!finder.callback_keys.insert(seed_key(target, mode)).second) return;
    finder.pending_callback_seeds.push_back(FunctionSeed{target, mode, "", 0, false, false});
    ++finder.stats.callback_seeds;
}

void FunctionWalk::call_site_callbacks(u32 target) {
    using Flow = FunctionFinder::CallbackFlow;
    // Bit r of the mask says that regs[r] is known; an unknown argument stays 0 in the array. With
    // r0 and r2 known the mask is 5.
    u8 mask = 0;
    std::array<u32, 4> regs{};
    for (u8 r = 0; r < 4; ++r) {
        if (!facts.values[r].known) continue;
        mask = static_cast<u8>(mask | (1u << r));
        regs[r] = facts.values[r].value;
    }
    finder.harvest_contextual_callbacks(target, mask, regs, 0, false, Flow::CallSite);
    // An unknown byte-sized argument: every value it can hold.
    for (u8 r = 0; r < 4; ++r) {
        // One unknown register varies at a time, with the others as in the first call, so a site
        // makes at most 4 * 256 = 1024 further calls.
        if (facts.values[r].known || !facts.byte_marks[r].byte) continue;
        const bool is_signed = facts.byte_marks[r].is_signed;
        std::array<u32, 4> with_byte = regs;
        for (u32 v = 0; v < 256; ++v) {
            // Sign-extends by hand: a signed 200 becomes 200 - 256 = -56, or 0xFFFFFFC8.
            with_byte[r] = is_signed && v > 127 ? v - 256u : v;
            finder.harvest_contextual_callbacks(target, static_cast<u8>(mask | (1u << r)), with_byte, 0, false,
                                                Flow::ByteDomainCallSite);
        }
    }
}

void FunctionWalk::relative_table_offset(const Instr& in) {
    // Recognises LDR x, [base, #n]; ADD sum, base, x; BL to a BX sum veneer, and records n. The
    // stage is taken out and cleared for each instruction, so the three must follow one another
    // directly; after a broken sequence the current instruction may still start a new one.
    RelativeLoad& r = facts.relative;
    const RelativeLoad pending = r;
    r = {};
    if (pending.stage == 1 && in.pc == pending.next && in.op == IrOp::add && facts_plain_register(in.op2) &&
        in.rd <= 14 &&
        ((in.rn == pending.base && in.op2.rm == pending.loaded) ||
         (in.rn == pending.loaded && in.op2.rm == pending.base))) {
        r = pending;
        r.stage = 2;
        r.sum = in.rd;
        r.next = in.pc + 2;
        return;
    }
    if (pending.stage == 2 && in.pc == pending.next && in.op == IrOp::bl_hi) {
        // A call through a BX veneer of the sum.
        Instr suffix;
        if (decode_at(in.pc + 2, suffix) && suffix.op == IrOp::bl_lo) {
            const u32 target = (in.target + suffix.comment) & ~1u;
            if (finder.can_read_at(target, 2)) {
                const Instr veneer = armv4t::ThumbDecoder::decode(finder.read_u16(target), target);
                if (veneer.op == IrOp::bx && veneer.rm == pending.sum &&
                    finder.relative_offsets.insert(pending.offset).second) {
                    finder.relative_tables_dirty = true;
                }
            }
        }
        return;
    }
    // base and rd must differ, because the following ADD needs both the table address and the
    // loaded word.
    if (in.op == IrOp::ldr && !in.offset_is_reg && in.pre_index && in.add_offset && !in.writeback &&
        in.base <= 14 && in.rd <= 14 && in.base != in.rd && in.offset_imm <= 256 && in.offset_imm % 4 == 0) {
        r = RelativeLoad{1, in.pc + 2, in.base, in.rd, 0, in.offset_imm};
    }
}

// Peeks at the two instructions after the load instead of keeping state between calls. K and V
// must be known already, since the facts are those from before the LDR.
void FunctionWalk::ram_code_patch(const Instr& in) {
    // LDR rd, [rn, rm, LSL #2] reading a copied instruction...
    const auto indexed_word = [](const Instr& x) {
        return x.offset_is_reg && x.offset_shift == armv4t::kShiftLsl && x.offset_shift_amount == 2 &&
               x.pre_index && x.add_offset && !x.writeback;
    };
    if (in.op != IrOp::ldr || in.cond != Cond::AL || !indexed_word(in) || in.rd > 14 || in.base > 14 ||
        in.rd == in.base || in.offset_rm == in.rd) {
        return;
    }
    u32 code = 0;
    if (!register_value(in.base, code) || ((code >> 24) != 2 && (code >> 24) != 3) || !finder.can_read_at(code, 4)) {
        return;
    }
    // ...CMP rd, rk; STREQ rv, [rn, rm, LSL #2]: where it matches K, it is replaced by V.
    Instr cmp;
    Instr store;
    if (!decode_at(in.pc + 4, cmp) || !decode_at(in.pc + 8, store)) return;
    u32 match = 0;
    u32 replacement = 0;
    // A K or V held in rd would be the loaded word by then, not the value in the facts, so rd is
    // excluded here and in the store.
    if (cmp.op != IrOp::cmp || cmp.cond != Cond::AL || !facts_plain_register(cmp.op2) || cmp.rn != in.rd ||
        cmp.op2.rm > 14 || cmp.op2.rm == in.rd || !register_value(cmp.op2.rm, match)) {
        return;
    }
    if (store.op != IrOp::str || store.cond != Cond::EQ || !indexed_word(store) || store.base != in.base ||
        store.offset_rm != in.offset_rm || store.rd > 14 || store.rd == in.rd ||
        !register_value(store.rd, replacement)) {
        return;
    }
    const Instr patched = armv4t::ArmDecoder::decode(replacement, code);
    if (patched.undefined || patched.op != IrOp::str || patched.cond != Cond::AL || patched.offset_is_reg ||
        patched.rd > 14 || patched.base > 14) {
        return;
    }
    finder.ram_code_patches.push_back({code, match, replacement});
    ++finder.stats.ram_code_patches;
}

// Keeps a ring of recent instructions, each with the register values before it. A conditional
// branch back to one of them supplies copy_loop_callbacks with the values at loop entry. The
// search comes before the reset below, which the same branch triggers.
void FunctionWalk::copy_loop_history(const Instr& in) {
    if (in.op == IrOp::b && in.cond != Cond::AL && in.target < in.pc) {
        for (std::size_t i = 0; i < facts.history_size; ++i) {
            const CopyLoopEntry& e = facts.history[(facts.history_first + i) % kCopyLoopHistory];
            if (e.address != in.target) continue;
            copy_loop_callbacks(in.target, in.pc, e.values);
            break;
        }
    }
    if (in.is_branch || in.is_call) {
        facts.history_first = 0;
        facts.history_size = 0;
        return;
    }
    // A full ring gives up its oldest entry, so a loop longer than the ring finds no entry for its
    // start.
    if (facts.history_size == kCopyLoopHistory) {
        facts.history_first = (facts.history_first + 1) % kCopyLoopHistory;
        --facts.history_size;
    }
    CopyLoopEntry& e = facts.history[(facts.history_first + facts.history_size) % kCopyLoopHistory];
    e.address = in.pc;
    e.values = facts.values;
    ++facts.history_size;
}

void FunctionWalk::copy_loop_callbacks(u32 start, u32 end, const std::array<RegConst, 16>& entry) {
    // Runs the loop on its entry values, recording the words it copies, and queues the Thumb
    // functions among them once the copy proves regular. An instruction it cannot follow ends the
    // attempt without a seed.
    if (!finder.callback_window_open() || start >= end || end - start > kShortSpan) return;

    // The loop body: straight-line code, a CMP, then the branch back.
    std::array<Instr, kShortSpan / 2 + 1> body{};
    std::size_t count = 0;
    // A span of 64 bytes is 32 steps of 2, and `end` itself is included, so there are at most 33
    // instructions, the size of body.
    for (u32 a = start; a <= end; a += 2) {
        Instr& x = body[count++];
        if (!decode_at(a, x) || finder.addr_in_data_range(a) || x.undefined || x.op == IrOp::UND) return;
        if (a < end && (x.cond != Cond::AL || x.is_branch || x.is_call)) return;
    }
    const Instr& branch = body[count - 1];
    // The CMP must directly precede the branch, so the operands noted there decide it.
    if (count <= 2 || branch.op != IrOp::b || branch.target != start || body[count - 2].op != IrOp::cmp ||
        !copy_loop_condition(branch.cond)) {
        return;
    }

    struct Record {
        u32 tag;
        u32 address;
        u32 value;
    };
    std::vector<Record> records;
    std::array<SimReg, 16> regs{};
    // Entry values carry no tag, so a value loaded before the loop is not taken for a copied table
    // word.
    for (std::size_t r = 0; r < 16; ++r) regs[r] = {entry[r].known, entry[r].value, 0};

    bool exited = false;
    for (u32 iteration = 0; iteration < kCopyLoopIterations && !exited; ++iteration) {
        u32 stores = 0;
        bool table_load = false;
        u32 cmp_a = 0;
        u32 cmp_b = 0;
        for (std::size_t i = 0; i + 1 < count; ++i) {
            const Instr& x = body[i];
            u32 operand = 0;
            u32 address = 0;
            switch (x.op) {
            case IrOp::add:
            case IrOp::sub: {
                if (x.rd > 12 || !sim_operand(regs, x.op2, operand)) return;
                u32 first = 0;
                if (x.rn == 15) {
                    first = pc_value(x);
                } else if (regs[x.rn].known) {
                    first = regs[x.rn].value;
                } else {
                    return;
                }
                regs[x.rd] = {true, x.op == IrOp::add ? first + operand : first - operand, 0};
                break;
            }
            case IrOp::mov:
                if (x.rd > 12 || !sim_operand(regs, x.op2, operand)) return;
                // A plain copy keeps the tag, so the loaded word may pass through another register
                // before it is stored. Shifts and arithmetic lose it.
                regs[x.rd] = {true, operand, facts_plain_register(x.op2) ? regs[x.op2.rm].tag : 0};
                break;
            case IrOp::ldr:
                if (x.rd > 12 || !sim_address(regs, x, address) || (address & 3) != 0 ||
                    !finder.can_read_at(address, 4)) {
                    return;
                }
                // A pc-relative load reads the same literal each round, so it gets no tag and does
                // not count as a table read.
                regs[x.rd] = {true, finder.read_u32(address), x.base == 15 ? 0 : address};
                table_load = table_load || x.base != 15;
                break;
            case IrOp::str: {
                const SimReg& v = regs[x.rd];
                if (x.rd > 14 || !v.known || v.tag == 0 || !sim_address(regs, x, address) ||
                    !copy_loop_store_target(address) || ++stores > 1) {
                    return;
                }
                records.push_back({v.tag, address, v.value});
                break;
            }
            case IrOp::cmp:
                if (!regs[x.rn].known || !sim_operand(regs, x.op2, operand)) return;
                cmp_a = regs[x.rn].value;
                cmp_b = operand;
                break;
            default:
                return;
            }
        }
        if (stores != 1 || !table_load) return;
        // Source and destination must both advance by one word: after 0x08005000 to 0x03001000
        // comes 0x08005004 to 0x03001004, and another stride ends the attempt.
        if (records.size() >= 2) {
            const Record& a = records[records.size() - 2];
            const Record& b = records.back();
            if (b.tag != a.tag + 4 || b.address != a.address + 4) return;
        }
        // The branch is taken while its condition holds, so the first failure is the loop's exit.
        // For CMP r2, #2 and BCC with r2 counting 1, 2, the second round ends it.
        exited = !condition_holds(branch.cond, cmp_a, cmp_b);
    }
    if (!exited || records.size() < 2) return;

    const auto callback = [this](u32 value) {
        const u32 t = value & ~1u;
        return (value & 1) != 0 && finder.fits_callback_function(t) && finder.in_image(t) &&
               finder.is_thumb_func_prologue(t) && finder.looks_like_code(t, CpuMode::Thumb, true);
    };
    // Two different functions are needed before one is queued. Other words of the table, such as
    // zeros or data, are skipped and do not reject it.
    std::set<u32> distinct;
    for (const Record& r : records) {
        if (callback(r.value)) distinct.insert(r.value);
    }
    if (distinct.size() < 2) return;
    for (const Record& r : records) {
        const u32 t = r.value & ~1u;
        if (!callback(r.value) || !finder.callback_keys.insert(seed_key(t, CpuMode::Thumb)).second) continue;
        finder.pending_callback_seeds.push_back(FunctionSeed{t, CpuMode::Thumb, "", 0, true, false});
        ++finder.stats.callback_seeds;
        ++finder.stats.copy_loop_callback_seeds;
    }
}

void FunctionWalk::harvest_pool_pointer(u32 value) {
    if (!finder.harvest_pool_pointers) return;
    CpuMode mode = CpuMode::Arm;
    if ((value & 1) != 0) {
        mode = CpuMode::Thumb;
    } else if ((value & 3) != 0) {
        return;
    }
    const u32 target = value & ~1u;
    if (!finder.looks_like_code(target, mode, true)) return;
    // A word-aligned data address looks just like an ARM pointer, so ARM needs a prologue besides;
    // for Thumb the set bit 0 is a hint of its own.
    if (mode == CpuMode::Arm && !finder.is_arm_func_prologue(target)) return;
    finder.pending_pool_seeds.push_back(FunctionSeed{target, mode, "", 0, true, false});
    ++finder.stats.pool_pointer_seeds;
}

// ---- Targets of instructions writing pc ----

bool FunctionWalk::computed_target(const Instr& in, u32& target, CpuMode& target_mode) const {
    // Works out the result of a data-processing instruction that writes pc. False means that an
    // operand or the operation could not be evaluated, with target and target_mode untouched.
    u32 operand = 0;
    if (in.op2.is_reg) {
        if (!facts_plain_register(in.op2) || !register_value(in.op2.rm, operand)) return false;
    } else {
        operand = in.op2.imm;
    }
    u32 result = 0;
    if (in.op == IrOp::mov || in.op == IrOp::mvn) {
        result = in.op == IrOp::mov ? operand : ~operand;
    } else {
        u32 first = 0;
        if (in.rn == 15) {
            // Not pc_value: register forms that write pc read it without the word alignment. At
            // 0x08000102 in Thumb that gives 0x08000106, where pc_value gives 0x08000104.
            first = in.pc + (in.thumb ? 4u : 8u);
        } else if (!register_value(in.rn, first)) {
            return false;
        }
        switch (in.op) {
        case IrOp::and_: result = first & operand; break;
        case IrOp::eor: result = first ^ operand; break;
        case IrOp::sub: result = first - operand; break;
        case IrOp::rsb: result = operand - first; break;
        case IrOp::add: result = first + operand; break;
        case IrOp::orr: result = first | operand; break;
        case IrOp::bic: result = first & ~operand; break;
        default: return false;
        }
    }
    const bool from_pc = in.rn == 15 && in.op != IrOp::mov && in.op != IrOp::mvn;
    target = result;
    // The mode turns to Thumb just for an odd result of an immediate form that does not start from
    // pc; otherwise the function's own mode stays. MOV and MVN do not use rn, so a 15 there is not
    // read as pc.
    target_mode = !in.op2.is_reg && !from_pc && (result & 1) != 0 ? CpuMode::Thumb : fn.mode;
    return true;
}

bool FunctionWalk::loaded_target(const Instr& in, u32& target, CpuMode& target_mode) const {
    if (in.op != IrOp::ldr || in.offset_is_reg) return false;
    u32 base = 0;
    bool found = false;
    if (in.base == 15 || register_value(in.base, base)) {
        if (in.base == 15) base = pc_value(in);
        const u32 address = base + static_cast<u32>(single_offset(in));
        if (finder.can_read_at(address & ~3u, 4)) {
            // An unaligned LDR rotates the aligned word: from an address ending in 2, the word
            // 0x11223344 comes out as 0x33441122.
            target = std::rotr(finder.read_u32(address & ~3u), static_cast<int>(8 * (address & 3)));
            found = true;
        }
    }
    if (!found && in.base <= 14) {
        const StackSlot* slot = find_slot(facts, in.base, single_offset(in));
        if (!slot) return false;
        target = slot->value;
        found = true;
    }
    if (!found) return false;
    target_mode = (target & 1) != 0 ? CpuMode::Thumb : fn.mode;
    return true;
}

bool FunctionWalk::popped_target(const Instr& in, u32& target) const {
    // Must be asked before update_facts sees the LDM, because write-back makes it forget the base
    // and with it the slots keyed on it.
    if (in.op != IrOp::ldm || in.block_base > 14) return false;
    const BlockLayout l = block_layout(in);
    if ((l.list & 0x8000) == 0) return false;
    // pc is the highest register, so its word is the last.
    const i32 offset = l.first + 4 * (std::popcount(l.list) - 1);
    const StackSlot* slot = find_slot(facts, in.block_base, offset);
    if (!slot) return false;
    target = slot->value;
    return true;
}

// ---- Updating the facts after the instruction ----

void FunctionWalk::update_facts(const Instr& in) {
    // The order matters: old facts are copied, the pending compare is settled, then the
    // destination, a written-back base and the stack slots are updated, and the harvest comes
    // last, when rd holds its new value.
    RegisterFacts& f = facts;
    const u8 rd = in.rd;
    const RegSnapshot rn = snapshot(f, in.rn);
    const RegSnapshot rm = snapshot(f, in.op2.rm);
    const bool operand_lsl = lsl_by_constant(in.op2);
    const u32 lsl = in.op2.shift_amount;

    // A comparison followed by a branch bounds the compared register.
    if (f.compare.active) {
        const PendingCompare c = f.compare;
        // Cleared whatever the instruction is, so a compare counts just for the one directly after
        // it.
        f.compare.active = false;
        if (in.is_branch && in.pc == c.address + (in.thumb ? 2u : 4u)) {
            bool bounded = false;
            u32 bound = c.imm;
            // CMP r0, #10 with BCS or BCC bounds r0 by 9, while BHI or BLS after CMP r0, #9 uses 9
            // itself. An immediate 0 is left out for CS and CC because 0 - 1 would wrap to
            // 0xFFFFFFFF.
            if (in.cond == Cond::HI || in.cond == Cond::LS) {
                bounded = true;
            } else if ((in.cond == Cond::CS || in.cond == Cond::CC) && c.imm != 0) {
                bounded = true;
                bound = c.imm - 1;
            }
            if (bounded && (in.cond == Cond::HI || in.cond == Cond::CS)) {
                // Taken above the bound: the fall-through is within it.
                f.bounds[c.reg] = RegBound{true, bound, generation};
            } else if (bounded && in.target != 0) {
                // Taken within the bound: the target starts with it.
                finder.seed_bounds[in.target] = FunctionFinder::SeedBound{c.reg, bound};
            }
        }
    }
    if (in.op == IrOp::cmp && !in.op2.is_reg) f.compare = PendingCompare{true, in.rn, in.op2.imm, in.pc};

    // Byte facts do not survive a change of their register.
    for (u8 r = 0; r < 16; ++r) {
        if (!may_clobber_register(in, r)) continue;
        f.byte_indices[r] = {};
        f.byte_bases[r] = {};
        f.byte_marks[r] = {};
    }

    // The destination's value.
    bool literal_load = false;
    bool pc_relative = false;
    if (may_clobber_register(in, rd)) {
        RegConst value;
        RegAlias alias;
        if (in.op == IrOp::mov && !in.op2.is_reg) {
            value = {true, in.op2.imm};
        } else if (in.op == IrOp::mov && facts_plain_register(in.op2)) {
            if (in.op2.rm == 15) {
                value = {true, pc_value(in)};
            } else {
                value = rm.value;
                // Taking over rm's alias keeps chains one step long: after MOV r7, sp and MOV r6,
                // r7, r6 is an alias of sp.
                alias = rm.alias.known ? rm.alias : RegAlias{true, in.op2.rm, 0};
            }
        } else if ((in.op == IrOp::add || in.op == IrOp::sub) && !in.op2.is_reg) {
            const u32 imm = in.op2.imm;
            if (in.rn == 15 && (in.op == IrOp::add || in.cond == Cond::AL)) {
                value = {true, in.op == IrOp::add ? pc_value(in) + imm : pc_value(in) - imm};
                pc_relative = true;
            } else if (in.rn != 15 && rn.value.known) {
                value = {true, in.op == IrOp::add ? rn.value.value + imm : rn.value.value - imm};
            }
        } else if (in.op == IrOp::ldr && !in.writeback && !in.offset_is_reg) {
            u32 base = 0;
            const bool formed = in.base == 15 ? (base = pc_value(in), true) : register_value(in.base, base);
            const u32 address = base + static_cast<u32>(single_offset(in));
            if (formed && finder.can_read_at(address & ~3u, 4)) {
                value = {true, std::rotr(finder.read_u32(address & ~3u), static_cast<int>(8 * (address & 3)))};
                pc_relative = literal_load = in.base == 15;
            }
        }
        drop_links_to(f, rd);
        // The compare step above may just have set a bound at this very branch, so a branch does
        // not clear it.
        if (!in.is_branch) f.bounds[rd] = {};
        f.values[rd] = value;
        // After MOV r7, sp a MOV sp, r7 would make sp an alias of itself, so that one is left out.
        f.aliases[rd] = alias.known && alias.base != rd ? alias : RegAlias{};
        f.literal_stamp[rd] = pc_relative ? generation : 0;
        // The second destination of a long multiply.
        if (facts_long_multiply(in.op)) forget_register(f, in.rn);
    }

    // Index and table-base shapes of the destination.
    if (rd <= 14 && may_clobber_register(in, rd)) {
        ShiftedIndex shifted;
        TableBase table;
        if (in.op == IrOp::mov && operand_lsl && lsl >= 1) {
            shifted = {true, static_cast<u8>(lsl), rm.bound.known, rm.bound.max_value, in.op2.rm, rm.bound.stamp,
                       in.op2.rm != rd};
        } else if (in.op == IrOp::mov && facts_plain_register(in.op2) && in.op2.rm != rd) {
            shifted = rm.shifted;
            table = rm.table;
        } else if (in.op == IrOp::add && operand_lsl && lsl >= 1) {
            if (rn.value.known && finder.can_read_at(rn.value.value, 4)) {
                table = {true, rn.value.value, 1u << lsl, rm.bound.known, rm.bound.max_value};
            }
        } else if (in.op == IrOp::add && facts_plain_register(in.op2)) {
            // Either operand of ADD may be the base, so this is tried both ways round. The base
            // must be a known readable address; the other operand is a shifted index, or an
            // unknown value, which gives scale 0 and no bound.
            const auto table_of = [&](const RegSnapshot& base, const RegSnapshot& index) {
                if (!base.value.known || !finder.can_read_at(base.value.value, 4)) return false;
                if (index.shifted.valid) {
                    const ShiftedIndex& s = index.shifted;
                    table = {true, base.value.value, 1u << s.shift, s.has_bound, s.bound};
                    // The bound may have come after the shift: LSL r1, r0, #2; CMP r0, #9; BHI;
                    // ADD r1, r1, r2. A linked index then takes the bound 9 that r0 has by now.
                    if (!s.has_bound && s.linked && f.bounds[s.source].known) {
                        table.has_bound = true;
                        table.bound = f.bounds[s.source].max_value;
                    }
                    return true;
                }
                if (index.value.known) return false;
                table = {true, base.value.value, 0, false, 0};
                return true;
            };
            if (!table_of(rn, rm)) table_of(rm, rn);
        }
        f.shifted[rd] = shifted;
        f.tables[rd] = table;

        // Byte-sized values and indices built from loaded bytes.
        const bool al = in.cond == Cond::AL;
        if (in.op == IrOp::ldrb && al) {
            f.byte_indices[rd] = {true, in.pc, 1, false};
            f.byte_marks[rd] = {true, false};
        } else if (in.op == IrOp::ldrsb && al) {
            if (finder.callback_window_open()) f.byte_indices[rd] = {true, in.pc, 1, true};
            f.byte_marks[rd] = {true, true};
        } else if (in.op == IrOp::mov && in.op2.is_reg && !in.op2.shift_by_reg) {
            if (facts_plain_register(in.op2)) f.byte_marks[rd] = rm.mark;
            // A right shift by 24 leaves eight bits: 0 to 255 with LSR, -128 to 127 with ASR.
            if ((in.op2.shift == armv4t::kShiftLsr || in.op2.shift == armv4t::kShiftAsr) && lsl == 24) {
                f.byte_marks[rd] = {true, in.op2.shift == armv4t::kShiftAsr};
            }
            const u64 scale = u64{rm.byte_index.scale} << lsl;
            if (operand_lsl && lsl < 24 && rm.byte_index.valid && byte_scale_fits(scale)) {
                f.byte_indices[rd] = {true, rm.byte_index.origin, static_cast<u32>(scale), rm.byte_index.is_signed};
            }
        } else if (in.op == IrOp::add && operand_lsl && lsl < 24) {
            const ByteIndex& a = rn.byte_index;
            const ByteIndex& b = rm.byte_index;
            const u64 b_scale = u64{b.scale} << lsl;
            const bool rn_in_image = rn.value.known && finder.can_read_at(rn.value.value, 1);
            const bool rm_in_image = rm.value.known && finder.can_read_at(rm.value.value, 1);
            // Three shapes: an image base plus a scaled byte; two multiples of one byte, as ADD
            // r1, r1, r0 after LSL r1, r0, #1 makes 2 + 1 = 3; and a scaled byte plus an image
            // base, where a shift would change the base and so must be 0.
            if (rn_in_image && b.valid && b_scale <= 0xFFFFFFFFu) {
                f.byte_bases[rd] = {true, rn.value.value, static_cast<u32>(b_scale), b.is_signed};
            } else if (a.valid && b.valid && a.origin == b.origin && a.is_signed == b.is_signed &&
                       byte_scale_fits(a.scale + b_scale)) {
                f.byte_indices[rd] = {true, a.origin, static_cast<u32>(a.scale + b_scale), a.is_signed};
            } else if (a.valid && rm_in_image && lsl == 0) {
                f.byte_bases[rd] = {true, rm.value.value, a.scale, a.is_signed};
            }
        }
    }

    // A base written back no longer holds what the facts say.
    if ((facts_single_load(in.op) || facts_single_store(in.op)) && in.writeback) forget_register(f, in.base);

    // Block transfers.
    if (in.op == IrOp::ldm) {
        const u16 list = block_layout(in).list;
        for (u8 r = 0; r < 16; ++r) {
            if ((list & (1u << r)) != 0) forget_register(f, r);
        }
        if (in.block_writeback) forget_register(f, in.block_base);
    } else if (in.op == IrOp::stm && in.block_base <= 14) {
        const BlockLayout l = block_layout(in);
        const u8 b = in.block_base;
        // Collected before write-back, which forgets the base and its value though the base may be
        // in the list.
        std::array<RegConst, 16> stored{};
        for (u8 r = 0; r < 16; ++r) {
            if ((l.list & (1u << r)) != 0) stored[r] = r == 15 ? RegConst{true, stored_pc_value(in)} : f.values[r];
        }
        i32 offset = l.first;
        if (in.block_writeback) {
            // Slots of an aliased base are keyed on the other register. Forgetting the base would
            // leave them in place while the stored words may overlap them, so all slots go.
            if (f.aliases[b].known) {
                clear_slots(f);
            }
            forget_register(f, b);
            // PUSH {r4, lr} has first and change -8, so the words get offsets 0 and 4 from the new
            // sp, where a later POP {r4, pc} looks for pc at 4.
            offset -= l.change;  // relative to the base after write-back
        }
        for (u8 r = 0; r < 16; ++r) {
            if ((l.list & (1u << r)) == 0) continue;
            // An unknown word still overwrites memory, so an older slot there has to go.
            if (stored[r].known) {
                store_slot(f, b, offset, stored[r].value);
            } else {
                drop_slot(f, b, offset);
            }
            offset += 4;
        }
    }

    // Single stores.
    if (in.op == IrOp::str) {
        u32 value = 0;
        const bool known = in.rd == 15 ? (value = stored_pc_value(in), true) : register_value(in.rd, value);
        // A register offset may hit any slot and write-back moves the base, so all slots are
        // dropped; an unknown value is handled just as broadly.
        if (in.writeback || in.offset_is_reg || (in.base <= 14 && !known)) {
            clear_slots(f);
        } else if (in.base <= 14) {
            store_slot(f, in.base, single_offset(in), value);
        }
    } else if (in.op == IrOp::strb || in.op == IrOp::strh) {
        // A byte or halfword changes part of a word, and its place is not worked out, so no slot
        // can be relied on.
        clear_slots(f);
    }

    // What a pc-relative value names.
    if (pc_relative) {
        // A loaded literal may be a function pointer in itself, so harvest_pool_pointer sees it
        // first; an address formed by adding to pc goes to harvest_aot_reference alone.
        if (literal_load) harvest_pool_pointer(f.values[rd].value);
        finder.harvest_aot_reference(f.values[rd].value);
    }
}

}  // namespace korvane
