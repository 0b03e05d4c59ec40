// The walk of one guest function, the state behind
// `FunctionFinder::discover_one`.
//
// A function is a straight run of code: the walk follows the fall-through
// path from the entry (past calls too: a BL, and ARM's hand-made calls, a BX
// or a load into pc after lr was set to the word after it) and hands every
// branch, call and resume target on as the entry of a further function (the
// new function's `call_targets`, or the finder's `pending_seeds` for the
// other instruction set) instead of walking it. The only code it adds besides the straight run are blocks that the
// jump-table recognition queues on its worklist; those become `blocks`.
//
// The walk never changes instruction set. It reads every instruction at the
// guest address plus one displacement (image address of the entry minus the
// entry), not through the code copies, so a function copied to RAM is read
// where its bytes lie in the image. Targets it hands on are guest addresses,
// tested for readability through the code copies.
//
// Where it lives:
//   function_walk.cpp           entry checks, instruction loop, classification,
//                               block worklist, finishing, `propose_target`
//   walk_register_facts.cpp     register facts and code-pointer harvesting
//   jump_table_recognition.cpp  Thumb relative and word jump tables
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "src/armv4t/cpu/instr.h"
#include "src/armv4t/finder/function_finder.h"
#include "src/armv4t/finder/jump_table_recognition.h"
#include "src/armv4t/finder/walk_register_facts.h"

namespace korvane {

// Instructions one block may decode before it ends.
inline constexpr u64 kWalkBlockBudget = 4096;

struct FunctionWalk {
    // ---- The walk (function_walk.cpp) ----

    // A walk over `finder`; nothing is checked or changed until `begin`.
    explicit FunctionWalk(FunctionFinder& finder);

    // The entry checks and set-up of a walk from `address`. False, with the
    // finder unchanged, when the source is not in the image (or, for
    // `source_address` 0, the address does not map into it) or the entry's
    // key is already known. True once the key is stored and the function
    // under construction is named.
    bool begin(u32 address, CpuMode mode, const std::string& name, u32 source_address, bool speculative);
    // Walks the straight run, then every worklist block.
    void walk();
    // Keeps the function (appended to `functions`), or discards it with its
    // key and everything it queued when a speculative walk met data.
    void finish();

    // Hands on an entry the walk did not reach through a direct branch: a
    // resume address, or a computed or loaded target. Targets of 0 or 1,
    // unmappable ones and those whose instruction does not lie wholly in the
    // image are ignored; one in a data range is a "branch" collision. A
    // target in the function's own set goes to `call_targets`, one in the
    // other set to the finder's `pending_seeds`.
    void propose_target(u32 target, CpuMode target_mode);
    // Puts a block on the worklist, once per address.
    void queue_block(u32 address);

    // Whether `length` bytes at guest `address` are readable through the
    // walk's displacement.
    bool readable(u32 address, u32 length) const;

    FunctionFinder& finder;
    Function fn;  // the function under construction
    bool speculative = false;
    // Image address of the entry minus the entry: a signed distance, as code
    // may run above or below the bytes it is read from.
    i64 displacement = 0;
    u32 pc = 0;
    u32 block_start = 0;
    bool in_block = false;  // walking a worklist block, not the straight run
    u64 steps = 0;          // instructions decoded in the current block
    u64 generation = 1;     // dates register facts: +1 per opened block, call and SWI
    std::vector<u32> worklist;
    std::size_t next_block = 0;  // read index into `worklist`
    std::unordered_set<u32> queued;
    std::set<u32> branch_contexts;  // merged into the finder's when the function is kept
    RegisterFacts facts;
    TablePatterns tables;

    // ---- Register facts (walk_register_facts.cpp) ----

    // Forgets every fact, the literal stamps included: the walk's start.
    void reset_facts();
    // Applies the `seed_bounds` record of the entry, if any.
    void apply_entry_bound();
    // Forgets the facts a new block cannot inherit.
    void clear_block_facts();
    // The detectors that read the facts before `in` runs: branch contexts,
    // call-site and stored callbacks, code-pointer harvesting.
    void observe_facts(const armv4t::Instr& in);
    // Call-site callbacks of a Thumb BL pair calling `target`.
    void call_site_callbacks(u32 target);
    // Updates the facts for the effects of `in`.
    void update_facts(const armv4t::Instr& in);
    // A call or SWI ran: drops the facts a callee may break.
    void after_call();
    // The branch-context window restarts at `address`.
    void restart_context_window(u32 address);
    // r`reg`'s value, when known.
    bool register_value(u8 reg, u32& value) const;
    // The target of a data-processing instruction writing pc, of an LDR of
    // pc, and of an LDM or POP loading pc, when the facts give it.
    bool computed_target(const armv4t::Instr& in, u32& target, CpuMode& target_mode) const;
    bool loaded_target(const armv4t::Instr& in, u32& target, CpuMode& target_mode) const;
    bool popped_target(const armv4t::Instr& in, u32& target) const;
    // Harvesting rules the facts feed (walk_register_facts.cpp).
    void harvest_pool_pointer(u32 value);
    void stored_callback(const armv4t::Instr& in);
    void branch_context(const armv4t::Instr& in);
    void relative_table_offset(const armv4t::Instr& in);
    void ram_code_patch(const armv4t::Instr& in);
    void copy_loop_history(const armv4t::Instr& in);
    // Runs the copy loop from `start` to the conditional branch at `end`
    // from the register values `entry` and seeds the callbacks it copies.
    void copy_loop_callbacks(u32 start, u32 end, const std::array<RegConst, 16>& entry);

    // ---- Jump tables (jump_table_recognition.cpp) ----

    // Drops every pending table pattern: the walk's start and a new block.
    void reset_table_patterns();
    // Arms or advances the table patterns on `in`, before it runs.
    void observe_tables(const armv4t::Instr& in);
    // A call or SWI ran: drops the pending Thumb relative pattern.
    void drop_relative_pattern();
    // Dispatch tests on an instruction writing pc; true when a table was
    // accepted (its case targets queued or handed on).
    bool relative_table_dispatch(const armv4t::Instr& in);
    bool pointer_table_dispatch(const armv4t::Instr& in);
    // The parts of both (jump_table_recognition.cpp).
    void arm_relative_pattern(const armv4t::Instr& in);
    void arm_word_pattern(const armv4t::Instr& in);
    // Turns the pending word pattern into a table of tables when `in`
    // loads from it through a byte index; true when it did.
    bool second_level_load(const armv4t::Instr& in);
    // How `in` branches through the pending word-table pattern's register, if it does.
    std::optional<WordDispatch> word_dispatch_kind(const armv4t::Instr& in) const;
    // Checks a Thumb table of `count` offsets of `size` bytes added to pc by
    // the ADD at `site`; queues its case targets as blocks when all pass.
    bool check_relative_table(u32 table, u32 size, u32 count, u32 site, bool declared);
    // Checks a word table branched through at `site` (`bound` 0: unbounded);
    // its targets become seeds when it is accepted.
    bool check_word_table(u32 table, u32 entry_size, u32 site, bool interworking, u32 bound);
    // Whether an ARM table just below the function ends at its start, and its entries.
    bool sized_word_table(u32 table, bool interworking, u32& count) const;
    // Whether the first `probe` instructions at `target` read and decode.
    bool probe_targets(u32 target, CpuMode mode, u32 probe) const;
    // Seeds the callbacks a byte index can select from a word table.
    void enumerate_byte_slots(const WordPattern& word);

private:
    // Ends the current block and opens the next worklist block; false when
    // the worklist is exhausted.
    bool next_block_or_finish();
    // Records a "branch" collision at `address` against this function.
    void collide(u32 address);
    // Hands on a direct branch or call target: a collision when it lies in
    // data, else a call target. No readability test.
    void take_direct_target(u32 target);
    // What the walk does with `in` besides the facts (classification).
    void classify(const armv4t::Instr& in);
    // The Thumb BL pair whose prefix is `in`.
    void classify_long_branch(const armv4t::Instr& in);
    void classify_bx(const armv4t::Instr& in);
    bool decode_at(u32 address, armv4t::Instr& out) const;
};

}  // namespace korvane
