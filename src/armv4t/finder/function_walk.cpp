// The function walk: entry checks, the instruction loop, the classification
// of control flow, the block worklist and the end of a function.
#include "src/armv4t/finder/function_walk.h"

#include <cstdio>

#include "src/armv4t/finder/image_bytes.h"

namespace korvane {

namespace {

using armv4t::Cond;
using armv4t::Instr;
using armv4t::IrOp;

// Bit 0 of a branch value selects the instruction set: 0x08000101 gives Thumb, 0x08000100 gives
// ARM. The bit stays in the value; `propose_target` clears it.
constexpr CpuMode mode_of_bit0(u32 value) { return (value & 1u) != 0 ? CpuMode::Thumb : CpuMode::Arm; }

// Data processing writing pc whose target the facts may compute.
constexpr bool is_computable_pc_write(IrOp op) {
    switch (op) {
    case IrOp::mov: case IrOp::mvn: case IrOp::add: case IrOp::sub: case IrOp::rsb:
    case IrOp::and_: case IrOp::eor: case IrOp::orr: case IrOp::bic:
        return true;
    default:
        return false;
    }
}

// The longest text is "tfunc_" or "afunc_" plus eight hex digits, 14 characters and the
// terminator, so it fits the 16 bytes.
std::string default_name(u32 address, CpuMode mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%s_%08X", mode == CpuMode::Thumb ? "tfunc" : "afunc", address);
    return text;
}

}  // namespace

// `finish` may run only after a `begin` that returned true, because `begin` sets up `fn` and
// stores the key that `finish` keeps or erases.
void FunctionFinder::discover_one(u32 address, CpuMode mode, const std::string& name, u32 source_address,
                                  bool speculative) {
    FunctionWalk walk(*this);
    if (!walk.begin(address, mode, name, source_address, speculative)) return;
    walk.walk();
    walk.finish();
}

FunctionWalk::FunctionWalk(FunctionFinder& owner) : finder(owner) {}

bool FunctionWalk::begin(u32 address, CpuMode mode, const std::string& name, u32 source_address,
                         bool is_speculative) {
    u32 source = source_address;
    // A non-zero source is taken as the entry's image address and only bounds-checked; 0 makes
    // `map_addr_to_source` work it out through the code copies.
    if (source != 0) {
        if (!finder.in_image(source)) return false;
    } else if (!finder.map_addr_to_source(address, source)) {
        return false;
    }
    const u64 key = seed_key(address, mode);
    if (finder.function_index.contains(key)) return false;

    // `record_collision` reads `speculative_walk` and raises `speculative_collision`, which
    // `finish` tests. Both are finder state shared by successive walks, so they must be set afresh
    // here.
    finder.speculative_collision = false;
    finder.speculative_walk = is_speculative;
    speculative = is_speculative;
    // An entry at 0x03000000 read from 0x08001000 gives 0x05001000, so the instruction at
    // 0x03000010 is later read from 0x08001010.
    displacement = static_cast<i64>(source) - static_cast<i64>(address);

    fn = Function{};
    fn.start = address;
    fn.source_start = source;
    fn.mode = mode;
    fn.name = name.empty() ? default_name(address, mode) : name;
    // The straight run starts out as an empty range and grows as `walk` advances `pc`.
    fn.end = address;
    // Stored before the walk, so an entry the walk hands on to itself is
    // not walked again.
    finder.function_index.emplace(key, finder.functions.size());

    reset_facts();
    reset_table_patterns();
    generation = 1;
    apply_entry_bound();
    pc = block_start = address;
    in_block = false;
    steps = 0;
    worklist.clear();
    next_block = 0;
    queued.clear();
    restart_context_window(address);
    return true;
}

bool FunctionWalk::readable(u32 address, u32 length) const {
    // The sum is signed 64-bit, so a displaced address below the image or above 32 bits shows up
    // as out of range instead of wrapping back into it.
    const i64 source = static_cast<i64>(address) + displacement;
    if (source < static_cast<i64>(finder.base) || source > 0xFFFFFFFFll) return false;
    return static_cast<u64>(source) - finder.base + length <= finder.image_size;
}

bool FunctionWalk::decode_at(u32 address, Instr& out) const {
    const u32 size = instruction_size(fn.mode);
    if (!readable(address, size)) return false;
    const i64 offset = static_cast<i64>(address) + displacement - finder.base;
    // The bytes come from the displaced position, but the decoder is given the guest address, so
    // pc-relative targets come out as guest addresses.
    out = decode_image_instruction(finder.image + offset, address, fn.mode);
    return true;
}

void FunctionWalk::walk() {
    const u32 size = instruction_size(fn.mode);
    Instr last;  // the instruction before, while the walk goes on in sequence
    for (;;) {
        Instr in;
        // The budget applies to the straight run and to each worklist block separately. `pc` has
        // not moved past the instruction that failed to decode, so the range being closed leaves
        // it out.
        if (steps >= kWalkBlockBudget || !decode_at(pc, in)) {
            if (!next_block_or_finish()) return;
            last = Instr{};
            continue;
        }
        // The count restarts at 0 with each block, so the `steps > 1` test below cannot pair a
        // block's first instruction with the last one of the block walked before it.
        ++steps;
        // A call through a register returns to the word after its BX, as a
        // BL's callee does: the walk goes on there.
        if (steps > 1 && armv4t::is_hand_made_call(last, in)) in.is_call = true;
        last = in;
        // This exit bypasses `next_block_or_finish`, so a worklist block open at this point is
        // still unrecorded; `finish` adds it.
        if (finder.addr_in_data_range(pc)) {
            collide(pc);
            return;  // the whole function ends here, whatever the worklist holds
        }
        if (in.undefined || in.op == IrOp::UND) {
            if (!next_block_or_finish()) return;
            continue;
        }

        // The order matters: the detectors and `classify` need the register values and `pc` as
        // they stand before `in` takes effect, so `update_facts` comes after them and `pc`
        // advances last.
        observe_facts(in);
        observe_tables(in);
        classify(in);
        update_facts(in);

        // From here on `pc` is the address after `in`, which serves as the fall-through address
        // and as the exclusive end of the range.
        pc += size;
        if (in.is_branch || in.is_call || in.op == IrOp::swi) restart_context_window(pc);
        if (in.is_call || in.op == IrOp::swi) {
            ++generation;
            drop_relative_pattern();
            after_call();
        }
        // Only the straight run moves `fn.end`; worklist blocks may lie elsewhere and are kept as
        // ranges in `fn.blocks`.
        if (!in_block) fn.end = pc;

        bool block_ends = false;
        // A conditional return such as BXNE lr at 0x08000100 still ends the range, but 0x08000104
        // is handed on as an entry so the not-taken path is not lost. A conditional direct branch
        // does not end it: the walk simply continues.
        if ((in.is_return || in.is_indirect) && !in.is_call) {
            if (in.cond != Cond::AL) propose_target(pc, fn.mode);
            block_ends = true;
        } else if (in.is_branch && in.cond == Cond::AL && !in.is_call) {
            block_ends = true;
        }
        if (block_ends && !next_block_or_finish()) return;
    }
}

// Closes the open block, then takes queued addresses in order until one is not yet covered.
// Coverage is tested here and not when queueing, because the straight run and the blocks may have
// grown over the address since.
bool FunctionWalk::next_block_or_finish() {
    // The straight run is described by `fn.start` and `fn.end`, so it is not added as a block;
    // neither is a block that decoded nothing.
    if (in_block && block_start < pc) fn.blocks.push_back({block_start, pc});
    while (next_block < worklist.size()) {
        const u32 address = worklist[next_block++];
        if (fn.start <= address && address < fn.end) continue;
        bool walked = false;
        for (const FunctionBlock& b : fn.blocks) walked = walked || (b.start <= address && address < b.end);
        if (walked) continue;

        pc = block_start = address;
        in_block = true;
        steps = 0;
        restart_context_window(address);
        // The block is reached by a jump, so facts from the code walked just before it need not
        // hold at its start.
        clear_block_facts();
        reset_table_patterns();
        ++generation;
        return true;
    }
    return false;
}

void FunctionWalk::finish() {
    // Catches the block left open by the data-range exit. After an ordinary end
    // `next_block_or_finish` has already stored it, and comparing the start with the last block's
    // keeps it from being added twice.
    if (in_block && block_start < pc && (fn.blocks.empty() || fn.blocks.back().start != block_start)) {
        fn.blocks.push_back({block_start, pc});
    }
    if (finder.speculative_collision) {
        // A speculative entry that met data was not code after all: it goes
        // with everything its walk handed on.
        finder.function_index.erase(seed_key(fn.start, fn.mode));
        // The lists are emptied whole, not just of this walk's entries, so they must hold nothing
        // else worth keeping when a speculative walk begins. The walk's `call_targets` are dropped
        // along with `fn`.
        finder.pending_seeds.clear();
        finder.pending_pool_seeds.clear();
        finder.pending_callback_seeds.clear();
        finder.speculative_collision = false;
        ++finder.stats.discarded_speculative_walks;
        return;
    }
    fn.walk_end = fn.end;
    finder.deferred_callback_sites.insert(branch_contexts.begin(), branch_contexts.end());
    // The function must land at the index `begin` stored for its key, so nothing may append to
    // `functions` between `begin` and this line.
    finder.functions.push_back(std::move(fn));
}

void FunctionWalk::queue_block(u32 address) {
    // Addresses stay in `queued` after their block is opened, so queueing one again later in the
    // same walk has no effect.
    if (queued.insert(address).second) worklist.push_back(address);
}

void FunctionWalk::collide(u32 address) {
    ++finder.stats.branch_collisions;
    finder.record_collision(address, fn.start, fn.name, "branch");
}

void FunctionWalk::propose_target(u32 target, CpuMode target_mode) {
    // Only bit 0 is cleared, which turns 0x08000123 into 0x08000122 and lets the next test drop
    // both 0 and 1.
    target &= ~1u;
    if (target == 0) return;
    // Mapped through the code copies, the whole instruction in the image.
    if (!finder.can_read_at(target, instruction_size(target_mode))) return;
    if (finder.addr_in_data_range(target)) {
        collide(target);
        return;
    }
    ++finder.stats.proposed_targets;
    if (target_mode == fn.mode) {
        fn.call_targets.push_back(target);
    } else {
        finder.pending_seeds.push_back(FunctionSeed{target, target_mode, "", 0, speculative, false});
    }
}

void FunctionWalk::take_direct_target(u32 target) {
    if (target == 0) return;
    if (finder.addr_in_data_range(target)) {
        collide(target);
    } else {
        fn.call_targets.push_back(target);
    }
}

void FunctionWalk::classify(const Instr& in) {
    const u32 size = instruction_size(fn.mode);
    if (in.is_indirect && !in.is_return) {
        fn.has_indirect_branch = true;
        ++finder.stats.indirect_branches;
    }
    switch (in.op) {
    case IrOp::b:
        take_direct_target(in.target);
        return;
    case IrOp::bl:
        pointer_table_dispatch(in);
        take_direct_target(in.target);
        return;
    case IrOp::bl_hi:
        pointer_table_dispatch(in);
        classify_long_branch(in);
        return;
    case IrOp::bx:
        classify_bx(in);
        return;
    case IrOp::swi:
        // The address after the SWI becomes an entry of its own, although the walk also carries on
        // through it.
        propose_target(pc + size, fn.mode);
        return;
    case IrOp::ldr:
        if (in.writes_pc) {
            u32 target = 0;
            CpuMode target_mode = fn.mode;
            if (loaded_target(in, target, target_mode)) propose_target(target, target_mode);
            // A hand-made call through a loaded word returns to the word after it.
            if (in.is_call) propose_target(in.pc + size, fn.mode);
        }
        return;
    case IrOp::ldm:
        if (in.writes_pc) {
            u32 target = 0;
            if (popped_target(in, target)) propose_target(target, fn.mode);
        }
        return;
    default:
        if (in.writes_pc && is_computable_pc_write(in.op)) {
            u32 target = 0;
            CpuMode target_mode = fn.mode;
            if (computed_target(in, target, target_mode)) propose_target(target, target_mode);
            // The word-table test runs only when the relative test did not accept a table, so one
            // instruction is not dispatched through both.
            if (!relative_table_dispatch(in)) pointer_table_dispatch(in);
        }
        return;
    }
}

// The prefix holds only part of the target, so nothing is taken unless the suffix follows it. A
// prefix target of 0x08000104 and a suffix offset of 0x20 give 0x08000124.
void FunctionWalk::classify_long_branch(const Instr& in) {
    Instr suffix;
    if (!decode_at(pc + 2, suffix) || suffix.op != IrOp::bl_lo) return;
    const u32 target = (in.target + suffix.comment) & ~1u;
    // Readability is tested here because `take_direct_target` does not do so.
    if (target != 0 && finder.can_read_at(target, 2)) take_direct_target(target);
    call_site_callbacks(target);
    // The return address is an entry of its own, whether or not the call
    // target could be taken.
    if (finder.can_read_at(pc + 4, 2)) propose_target(pc + 4, fn.mode);
}

void FunctionWalk::classify_bx(const Instr& in) {
    if (in.rm == 15) {
        // Reading pc gives the address of the BX plus 4 in Thumb and plus 8 in ARM. Its bit 0 is
        // clear, so execution continues in ARM state, word-aligned: a Thumb BX pc at 0x08000102
        // goes to 0x08000104.
        propose_target(fn.mode == CpuMode::Thumb ? (pc + 4) & ~3u : pc + 8, CpuMode::Arm);
    } else if (u32 value = 0; register_value(in.rm, value)) {
        propose_target(value, mode_of_bit0(value));
    }
    // A hand-made call (lr set, then BX to the callee) returns to lr.
    if (u32 lr = 0; in.rm != 14 && register_value(14, lr)) propose_target(lr, mode_of_bit0(lr));
    pointer_table_dispatch(in);
}

}  // namespace korvane
