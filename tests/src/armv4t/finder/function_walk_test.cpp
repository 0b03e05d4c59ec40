// The walk of one function (`discover_one`) on assembled fixture images:
// the classification of control flow, entry checks and naming, speculative
// walks, `propose_target`, the block worklist and code read from copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "src/armv4t/finder/function_finder.h"
#include "src/armv4t/finder/function_walk.h"
#include "tests/src/armv4t/finder/finder_fixture.h"

namespace korvane {
namespace {

using kvtest::FinderFixture;
using kvtest::finder_fixture;

using kvtest::kIwram;

// Each test takes an assembled fixture whose labels give the addresses, builds a fresh
// `FunctionFinder` from it, declares data ranges or code copies where needed, and then walks. Most
// tests go through `discover_one` and compare what it leaves in the finder: the function, its
// index entry, the queued seeds and the collisions. Tests that need a step in between drive a
// `FunctionWalk` by hand, with `begin` first, then `propose_target` or `queue_block`, then `walk`
// and `finish`. The last test seeds the finder and lets `run` follow the seeds from function to
// function.
constexpr CpuMode other(CpuMode mode) { return mode == CpuMode::Thumb ? CpuMode::Arm : CpuMode::Thumb; }

// Keeps the order of the labels, because the results are compared as vectors and a right set in
// the wrong order must fail.
std::vector<u32> addresses(const FinderFixture& x, const std::vector<const char*>& labels) {
    std::vector<u32> out;
    for (const char* label : labels) out.push_back(x.at(label));
    return out;
}

// Reduces the collisions to their addresses in the order they were recorded; the tests check the
// other fields apart.
std::vector<u32> collision_addresses(const FunctionFinder& f) {
    std::vector<u32> out;
    for (const Collision& c : f.collisions) out.push_back(c.address);
    return out;
}

// A seed as a walk queues it for the other instruction set: no name, a zero after it and the last
// flag clear. The tests compare whole seeds, so a walk that named its seeds would not match.
FunctionSeed handed_on(u32 address, CpuMode mode, bool speculative) {
    return FunctionSeed{address, mode, "", 0, speculative, false};
}

// Seeds standing for what earlier walks queued and nobody drained yet.
void queue_leftovers(FunctionFinder& f) {
    // One seed in each queue, each at its own address, so a test can tell which queue was changed
    // or emptied.
    f.pending_seeds.push_back(handed_on(0x08000000, CpuMode::Arm, false));
    f.pending_pool_seeds.push_back(handed_on(0x08000004, CpuMode::Thumb, true));
    f.pending_callback_seeds.push_back(handed_on(0x08000008, CpuMode::Thumb, true));
}

// One row of the classification table. The trailing members have defaults, so a row that ends
// early expects no indirect branch and declares no data range. Empty lists are expectations too:
// nothing of that kind may appear.
struct WalkCase {
    const char* fixture;
    const char* entry;
    CpuMode mode;
    const char* what;
    const char* end;                        // label one past the walked code
    std::vector<const char*> calls;         // `call_targets`, in order
    std::vector<const char*> other_seeds;   // `pending_seeds` in the other set
    std::vector<const char*> collisions;    // "branch" collisions
    bool indirect = false;                  // `has_indirect_branch`
    const char* data = nullptr;             // a data range declared from this label...
    u32 data_length = 0;                    // ...of this many bytes
};

TEST(FunctionWalk, ClassifiesControlFlowOnFixtures) {
    using kvtest::T;
    using kvtest::A;
    // Thumb rows expect the return address after a BL among the call targets, while the ARM rows
    // list only the callee of a BL. A conditional ARM return or load into pc ends the walk after
    // that instruction and hands on the next address. In the BX pc rows pc reads as the address
    // plus 4 in Thumb, with the low bits cleared: from 4n + 2 it is 4n + 6, cut down to 4n + 4.
    // That code is ARM, so it becomes a seed of the other set and not a call target.
    const WalkCase cases[] = {
        // Thumb.
        {"walker_thumb", "call_and_return", T, "PUSH {lr}; BL f; POP {pc}: f and the return address",
         "call_and_return_end", {"callee", "after_call"}, {}, {}},
        {"walker_thumb", "branch_pair", T, "BNE x; B y: x then y, ends after the B", "branch_pair_end",
         {"branch_x", "branch_y"}, {}, {}},
        {"walker_thumb", "swi_resumes", T, "SWI hands on the next address and goes on", "swi_resumes_end",
         {"after_swi"}, {}, {}},
        {"walker_thumb", "undefined_stops", T, "an undefined instruction is not kept", "undefined_at", {}, {}, {}},
        {"walker_thumb", "bl_far", T, "BL beyond the image: the return address only", "bl_far_end",
         {"after_bl_far"}, {}, {}},
        {"walker_thumb", "bl_into_data", T, "BL into data: a collision, and the return address",
         "bl_into_data_end", {"after_bl_into_data"}, {}, {"data_callee"}, false, "data_callee", 2},
        {"walker_thumb", "bl_prefix_alone", T, "a BL prefix without its suffix calls nothing",
         "bl_prefix_alone_end", {}, {}, {}},
        {"walker_thumb", "runs_into_data", T, "the straight run stops at the first data address", "data_start",
         {}, {}, {"data_start"}, false, "data_start", 4},
        {"walker_thumb", "computed_jump", T, "MOV pc, r0 with r0 unknown", "computed_jump_end", {}, {}, {},
         true},
        {"walker_thumb", "bx_pc_aligned", T, "BX pc at 4n: ARM code at 4n + 4", "bx_pc_aligned_end", {},
         {"bx_pc_aligned_arm"}, {}, true},
        {"walker_thumb", "bx_pc_unaligned", T, "BX pc at 4n + 2: ARM code at 4n + 4", "bx_pc_unaligned_end", {},
         {"bx_pc_unaligned_arm"}, {}, true},
        {"walker_thumb", "long_run", T, "5000 instructions: the block ends after 4096", "long_run_budget", {},
         {}, {}},
        // ARM.
        {"walker_arm", "conditional_return", A, "BXNE lr hands on the next address and ends there",
         "after_bxne", {"after_bxne"}, {}, {}},
        {"walker_arm", "call_and_return", A, "STMDB; BL f; LDMIA {pc}: f", "call_and_return_end", {"callee"},
         {}, {}},
        {"walker_arm", "branch_into_data", A, "BEQ into data: a collision; B past it: a call",
         "branch_into_data_end", {"after_data"}, {}, {"data_word"}, false, "data_word", 4},
        {"walker_arm", "bx_pc", A, "BX pc: the ARM code at pc + 8", "bx_pc_end", {"bx_pc_target"}, {}, {}, true},
        {"walker_arm", "computed_jump", A, "MOV pc, r0 with r0 unknown", "computed_jump_end", {}, {}, {}, true},
        {"walker_arm", "conditional_load", A, "LDRNE pc hands on the next address", "after_ldrne",
         {"after_ldrne"}, {}, {}, true},
        {"walker_arm", "conditional_pop", A, "LDMNE {pc} hands on the next address", "after_ldmne",
         {"after_ldmne"}, {}, {}},
        {"walker_arm", "swi_resumes", A, "SWI hands on the next address and goes on", "swi_resumes_end",
         {"after_swi"}, {}, {}},
        {"walker_arm", "hand_made_call", A, "MOV lr, pc; BX r3: a call, the return address handed on",
         "hand_made_call_end", {"after_hand_made_call"}, {}, {}, true},
        {"walker_arm", "set_lr_apart", A, "MOV lr, pc with a BX two on is no call: ends at the BX",
         "set_lr_apart_end", {"set_lr_apart_bx"}, {}, {}, true},
        {"walker_arm", "long_run", A, "5000 instructions: the block ends after 4096", "long_run_budget", {}, {},
         {}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + ": " + c.what);
        const FinderFixture& x = finder_fixture(c.fixture);
        // A new finder for each row, since known entries, data ranges and queued seeds would
        // otherwise leak into the next one.
        FunctionFinder f = x.finder();
        // Must come before the walk, which tests addresses against the ranges as it goes. The
        // range is half open: 4 bytes from `data_start` end at `data_start` + 4, which is outside.
        if (c.data) f.add_data_range(x.at(c.data), x.at(c.data) + c.data_length, "data");
        const u32 entry = x.at(c.entry);
        // A source of 0 means the code is read at the entry's own address, which is why
        // `source_start` must equal `entry` below.
        f.discover_one(entry, c.mode, "walked", 0, false);

        // An ASSERT, because `functions[0]` is read next. When it fails it leaves the test, so the
        // rows after it are not run.
        ASSERT_EQ(f.functions.size(), 1u);
        const Function& fn = f.functions[0];
        EXPECT_EQ(fn.start, entry);
        EXPECT_EQ(fn.source_start, entry);
        EXPECT_EQ(fn.mode, c.mode);
        EXPECT_EQ(fn.name, "walked");
        EXPECT_EQ(fn.end, x.at(c.end));
        // After a single walk the two ends agree. The test that goes through `run` compares
        // `walk_end` alone.
        EXPECT_EQ(fn.walk_end, fn.end);
        EXPECT_EQ(fn.call_targets, addresses(x, c.calls));
        EXPECT_EQ(fn.has_indirect_branch, c.indirect);
        // Only the straight run was walked here: no row leads to a jump table or a queued block.
        EXPECT_TRUE(fn.blocks.empty());
        EXPECT_TRUE(fn.entries.empty());

        // The expected seeds carry the mode opposite to the walk's and are not speculative, like
        // the walk itself. The queue must match exactly, so a row without such targets demands an
        // empty one.
        std::vector<FunctionSeed> seeds;
        for (u32 a : addresses(x, c.other_seeds)) seeds.push_back(handed_on(a, other(c.mode), false));
        EXPECT_EQ(f.pending_seeds, seeds);
        EXPECT_EQ(collision_addresses(f), addresses(x, c.collisions));
        // Each collision names the function that ran or branched into the data as well as the
        // range it hit. Running straight into data is recorded with the kind "branch" too.
        for (const Collision& col : f.collisions) {
            EXPECT_EQ(col.owner, entry);
            EXPECT_EQ(col.owner_name, "walked");
            EXPECT_EQ(col.kind, "branch");
            EXPECT_EQ(col.range_name, "data");
        }
        // The index maps address and mode together to the place in walk order, which is 0 for the
        // first function of a finder.
        EXPECT_EQ(f.function_index.at(seed_key(entry, c.mode)), 0u);
        EXPECT_FALSE(f.speculative_collision);
    }
}

TEST(FunctionWalk, NamesAndKeysEntries) {
    const FinderFixture& arm = finder_fixture("walker_arm");
    const FinderFixture& thumb = finder_fixture("walker_thumb");
    // Ties the label to the literal address used below, so a fixture that moved fails here and not
    // in the name checks.
    ASSERT_EQ(arm.at("unnamed_entry"), 0x08000100u);

    FunctionFinder f = arm.finder();
    f.discover_one(0x08000100, CpuMode::Arm, "", 0, false);
    // The same address is a Thumb entry of its own.
    f.discover_one(0x08000100, CpuMode::Thumb, "", 0, false);
    // Two functions at one address: the second walk is not turned away as known, because the mode
    // is part of the key.
    ASSERT_EQ(f.functions.size(), 2u);
    EXPECT_EQ(f.functions[0].name, "afunc_08000100");
    EXPECT_EQ(f.functions[1].name, "tfunc_08000100");
    EXPECT_EQ(f.function_index.at(seed_key(0x08000100, CpuMode::Arm)), 0u);
    EXPECT_EQ(f.function_index.at(seed_key(0x08000100, CpuMode::Thumb)), 1u);

    FunctionFinder g = thumb.finder();
    g.discover_one(thumb.at("computed_jump"), CpuMode::Thumb, "", 0, false);
    // Six characters of prefix, eight hex digits and the terminator take 15 bytes.
    char expected[16];
    std::snprintf(expected, sizeof expected, "tfunc_%08X", thumb.at("computed_jump"));
    ASSERT_EQ(g.functions.size(), 1u);
    EXPECT_EQ(g.functions[0].name, expected);
}

// An entry that is turned away must leave no trace, neither in the functions and the index nor in
// the queues that earlier walks filled.
TEST(FunctionWalk, EntriesThatCannotBeWalkedChangeNothing) {
    const FinderFixture& x = finder_fixture("walker_thumb");
    struct Case {
        const char* what;
        u32 address;
        u32 source;
    };
    // Each row is meant to fail one check alone. In the source row, for example, the address is a
    // good entry that has not been walked, so only the source can turn it away.
    const Case cases[] = {
        {"the entry is already known", x.at("call_and_return"), 0},
        {"an address outside the image", x.end(), 0},
        {"an address below the image", x.base - 2, 0},
        {"a source outside the image", x.at("branch_pair"), x.end()},
        {"an address that maps to nothing", kIwram, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FunctionFinder f = x.finder();
        f.discover_one(x.at("call_and_return"), CpuMode::Thumb, "", 0, false);
        queue_leftovers(f);
        // Copies taken after the first walk and the leftovers, so the comparison covers exactly
        // what the refused call does.
        const auto index = f.function_index;
        const auto pending = f.pending_seeds;
        const auto pool = f.pending_pool_seeds;
        const auto callbacks = f.pending_callback_seeds;

        // Asks for a speculative walk after a normal one. If the call set the flag before checking
        // the entry, `speculative_walk` would be true below.
        f.discover_one(c.address, CpuMode::Thumb, "again", c.source, true);
        EXPECT_EQ(f.functions.size(), 1u);
        EXPECT_EQ(f.function_index, index);
        EXPECT_EQ(f.pending_seeds, pending);
        EXPECT_EQ(f.pending_pool_seeds, pool);
        EXPECT_EQ(f.pending_callback_seeds, callbacks);
        EXPECT_FALSE(f.speculative_walk);
    }
}

// A speculative walk is a guess that the entry is code, and meeting data refutes it, so function,
// key, seeds and collision all go. The same entry walked as a normal seed keeps its code and
// reports the collision instead.
TEST(FunctionWalk, SpeculativeWalkIntoDataIsDiscardedWithWhatItQueued) {
    const FinderFixture& x = finder_fixture("walker_thumb");
    struct Case {
        const char* what;
        const char* entry;
        const char* data;
        u32 length;
        const char* kept_end;  // the same entry walked as a normal seed
        const char* collision;
    };
    const Case cases[] = {
        {"the straight run reaches data", "runs_into_data", "data_start", 4, "data_start", "data_start"},
        {"a BL target lies in data", "bl_into_data", "data_callee", 2, "bl_into_data_end", "data_callee"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FunctionFinder f = x.finder();
        f.add_data_range(x.at(c.data), x.at(c.data) + c.length, "data");
        // These are queued before the walk, and the checks below expect all three queues empty
        // afterwards: the discard does not spare seeds that were already waiting.
        queue_leftovers(f);
        const u32 entry = x.at(c.entry);

        f.discover_one(entry, CpuMode::Thumb, "", 0, true);
        EXPECT_TRUE(f.functions.empty());
        EXPECT_FALSE(f.function_index.contains(seed_key(entry, CpuMode::Thumb)));
        EXPECT_TRUE(f.pending_seeds.empty());
        EXPECT_TRUE(f.pending_pool_seeds.empty());
        EXPECT_TRUE(f.pending_callback_seeds.empty());
        EXPECT_TRUE(f.collisions.empty());
        EXPECT_FALSE(f.speculative_collision);
        // The counter is the one thing that still shows the walk took place.
        EXPECT_EQ(f.stats.discarded_speculative_walks, 1u);

        // Its key is free again: walked as a normal seed it keeps the code
        // before the data and records the collision.
        f.discover_one(entry, CpuMode::Thumb, "", 0, false);
        ASSERT_EQ(f.functions.size(), 1u);
        EXPECT_EQ(f.functions[0].end, x.at(c.kept_end));
        ASSERT_EQ(f.collisions.size(), 1u);
        const Collision& col = f.collisions[0];
        EXPECT_EQ(col.address, x.at(c.collision));
        EXPECT_EQ(col.owner, entry);
        EXPECT_EQ(col.owner_name, f.functions[0].name);
        EXPECT_EQ(col.kind, "branch");
        EXPECT_EQ(col.range_start, x.at(c.data));
    }
}

TEST(FunctionWalk, SpeculativeWalkThatMeetsNoDataKeepsItsFlagOnWhatItHandsOn) {
    const FinderFixture& x = finder_fixture("walker_thumb");
    // The same entry is walked both ways; the results differ only in the flag, on the finder and
    // on the seed it hands on.
    for (const bool speculative : {false, true}) {
        FunctionFinder f = x.finder();
        f.discover_one(x.at("bx_pc_aligned"), CpuMode::Thumb, "", 0, speculative);
        EXPECT_EQ(f.functions.size(), 1u);
        EXPECT_EQ(f.speculative_walk, speculative);
        EXPECT_EQ(f.pending_seeds,
                  (std::vector<FunctionSeed>{handed_on(x.at("bx_pc_aligned_arm"), CpuMode::Arm, speculative)}));
    }
}

// Calls `propose_target` directly after `begin`, without walking, so the call targets, seeds and
// collisions below come from that one call.
TEST(FunctionWalk, ProposeTarget) {
    const FinderFixture& x = finder_fixture("walker_thumb");
    const u32 entry = x.at("call_and_return");
    struct Case {
        const char* what;
        u32 target;
        CpuMode mode;
        bool speculative;
        std::vector<u32> calls;
        std::vector<FunctionSeed> seeds;
        std::vector<u32> collisions;
    };
    const u32 callee = x.at("callee");
    const u32 arm = x.at("bx_pc_aligned_arm");
    // Two bytes before the end there is room for a Thumb instruction but not for an ARM one. The
    // copy declared below covers 8 bytes, so kIwram + 2 can be read through it and kIwram + 0x100
    // cannot. A target inside the copy is recorded under its RAM address, not under the address it
    // is read from.
    const Case cases[] = {
        {"0 is no target", 0, CpuMode::Thumb, false, {}, {}, {}},
        {"nor is 1", 1, CpuMode::Thumb, false, {}, {}, {}},
        {"the own set, bit 0 set: a call target without it", callee + 1, CpuMode::Thumb, false, {callee}, {}, {}},
        {"the other set: a seed", arm, CpuMode::Arm, false, {}, {handed_on(arm, CpuMode::Arm, false)}, {}},
        {"the other set, speculative walk", arm, CpuMode::Arm, true, {}, {handed_on(arm, CpuMode::Arm, true)}, {}},
        {"past the image", x.end(), CpuMode::Thumb, false, {}, {}, {}},
        {"two bytes before the end, ARM", x.end() - 2, CpuMode::Arm, false, {}, {}, {}},
        {"two bytes before the end, Thumb", x.end() - 2, CpuMode::Thumb, false, {x.end() - 2}, {}, {}},
        {"unmapped RAM", kIwram + 0x100, CpuMode::Thumb, false, {}, {}, {}},
        {"RAM in a code copy: the RAM address", kIwram + 2, CpuMode::Thumb, false, {kIwram + 2}, {}, {}},
        {"in data: a collision", x.at("data_start"), CpuMode::Thumb, false, {}, {}, {x.at("data_start")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FunctionFinder f = x.finder();
        f.add_data_range(x.at("data_start"), x.at("data_end"), "data");
        f.add_code_copy(kIwram, entry, 8, "copy");
        FunctionWalk walk(f);
        // `begin` reports whether the entry can be walked; proposing targets makes sense only once
        // it has succeeded.
        ASSERT_TRUE(walk.begin(entry, CpuMode::Thumb, "", 0, c.speculative));
        walk.propose_target(c.target, c.mode);
        // Read from the walk itself, since `finish` has not been called to hand the function to
        // the finder.
        EXPECT_EQ(walk.fn.call_targets, c.calls);
        EXPECT_EQ(f.pending_seeds, c.seeds);
        EXPECT_EQ(collision_addresses(f), c.collisions);
    }
}

TEST(FunctionWalk, WalksWorklistBlocksOnceEach) {
    const FinderFixture& x = finder_fixture("walker_thumb");
    FunctionFinder f = x.finder();
    FunctionWalk walk(f);
    ASSERT_TRUE(walk.begin(x.at("blocks_entry"), CpuMode::Thumb, "", 0, false));
    // Seven addresses are queued and three open blocks. `blocks_inner` and `block_a_inner` lie in
    // code already walked, the second `block_a` is a duplicate, and `block_b_end` starts with the
    // undefined instruction that ended `block_b`. `long_run` opens and stops at its budget.
    for (const char* label : {"block_a", "blocks_inner", "block_a_inner", "block_b", "block_a", "block_b_end",
                              "long_run"}) {
        walk.queue_block(x.at(label));
    }
    // `walk` works off the straight run and the queued blocks; `finish` then puts the function
    // into the finder, so the checks must come after both.
    walk.walk();
    walk.finish();

    ASSERT_EQ(f.functions.size(), 1u);
    const Function& fn = f.functions[0];
    // Blocks leave the straight run's end alone; an address inside the
    // straight run or a walked block opens nothing, nor does a block whose
    // first instruction is undefined.
    EXPECT_EQ(fn.end, x.at("blocks_entry_end"));
    EXPECT_EQ(fn.walk_end, fn.end);
    // Blocks stand in the order they were queued, each with its start and the address one past its
    // last instruction.
    EXPECT_EQ(fn.blocks, (std::vector<FunctionBlock>{{x.at("block_a"), x.at("block_a_end")},
                                                     {x.at("block_b"), x.at("block_b_end")},
                                                     {x.at("long_run"), x.at("long_run_budget")}}));
    // The call is made from a block, yet it is listed with the function's own targets.
    EXPECT_EQ(fn.call_targets, std::vector<u32>{x.at("block_target")});
}

// A collision in any block counts against the function as a whole. A normal walk stops there and
// keeps what it has, a speculative one is thrown away even though its straight run met no data.
TEST(FunctionWalk, BlockIntoDataEndsTheWholeFunction) {
    const FinderFixture& x = finder_fixture("walker_thumb");
    for (const bool speculative : {false, true}) {
        SCOPED_TRACE(speculative ? "speculative" : "normal");
        FunctionFinder f = x.finder();
        f.add_data_range(x.at("data_start"), x.at("data_end"), "data");
        FunctionWalk walk(f);
        ASSERT_TRUE(walk.begin(x.at("bx_pc_aligned"), CpuMode::Thumb, "", 0, speculative));
        // Queued ahead of `block_a`, so the collision comes first and the missing second block
        // shows that the worklist was abandoned.
        walk.queue_block(x.at("runs_into_data"));
        walk.queue_block(x.at("block_a"));  // never reached
        walk.walk();
        walk.finish();

        if (speculative) {
            EXPECT_TRUE(f.functions.empty());
            EXPECT_TRUE(f.pending_seeds.empty());  // the ARM seed of its BX pc went too
            EXPECT_TRUE(f.function_index.empty());
            continue;
        }
        ASSERT_EQ(f.functions.size(), 1u);
        // The block that ran into data is kept and cut at the first data address.
        EXPECT_EQ(f.functions[0].blocks, (std::vector<FunctionBlock>{{x.at("runs_into_data"), x.at("data_start")}}));
        EXPECT_EQ(collision_addresses(f), std::vector<u32>{x.at("data_start")});
        // The ARM seed of the BX pc, which only the speculative walk loses.
        EXPECT_EQ(f.pending_seeds.size(), 1u);
    }
}

// The function lives at its RAM address while its bytes are read elsewhere: start, end and targets
// are RAM addresses, and only `source_start` tells where the bytes lie.
TEST(FunctionWalk, ReadsCodeCopiedToRam) {
    struct Case {
        const char* what;
        const char* fixture;
        const char* routine;
        const char* routine_end;
        bool declare_copy;  // else the walk is given the source address
        std::vector<const char*> calls;
    };
    const Case cases[] = {
        {"ROM copied to IWRAM", "walker_thumb", "call_and_return", "call_and_return_end", true,
         {"callee", "after_call"}},
        {"an EWRAM image copied up to IWRAM", "walker_copy", "copied", "copied_return_end", true,
         {"copied_callee", "after_copied_call"}},
        // Targets are still read through the copies: without one, none maps.
        {"EWRAM code run from IWRAM by source address", "walker_copy", "copied", "copied_return_end", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FinderFixture& x = finder_fixture(c.fixture);
        FunctionFinder f = x.finder();
        const u32 source = x.at(c.routine);
        // Moves a fixture label to its place in RAM: a label 6 bytes into the routine becomes
        // kIwram + 6.
        const auto in_ram = [&](u32 address) { return kIwram + (address - source); };
        // The copy runs to the end of the image and not just to the end of the routine, so that
        // the callees behind it map as well.
        if (c.declare_copy) f.add_code_copy(kIwram, source, x.end() - source, "copy");
        // With a copy declared, the source is 0 and has to be found through the copy; without one
        // it is passed in.
        f.discover_one(kIwram, CpuMode::Thumb, "", c.declare_copy ? 0 : source, false);

        ASSERT_EQ(f.functions.size(), 1u);
        const Function& fn = f.functions[0];
        EXPECT_EQ(fn.start, kIwram);
        EXPECT_EQ(fn.source_start, source);
        EXPECT_EQ(fn.end, in_ram(x.at(c.routine_end)));
        std::vector<u32> calls;
        for (u32 a : addresses(x, c.calls)) calls.push_back(in_ram(a));
        EXPECT_EQ(fn.call_targets, calls);
    }
}

// Follows the seeds across functions: every call target and seed becomes a function, and an entry
// met again is not walked twice.
TEST(FunctionWalk, HandedOnEntriesBecomeFunctionsWalkedOnce) {
    const FinderFixture& x = finder_fixture("walker_thumb");
    struct Expected {
        const char* start;
        CpuMode mode;
        const char* end;
    };
    struct Case {
        const char* entry;
        std::vector<Expected> functions;  // in walk order
    };
    // The rows give a depth-first order. In the first, `bx_pc_aligned` and the ARM code it hands
    // on are both walked before `after_interwork_call`, the caller's second target.
    const Case cases[] = {
        {"interwork_entry",
         {{"interwork_entry", CpuMode::Thumb, "interwork_end"},
          {"bx_pc_aligned", CpuMode::Thumb, "bx_pc_aligned_end"},
          {"bx_pc_aligned_arm", CpuMode::Arm, "bx_pc_aligned_arm_end"},
          {"after_interwork_call", CpuMode::Thumb, "interwork_end"}}},
        // The call to itself is not walked again.
        {"self_call",
         {{"self_call", CpuMode::Thumb, "self_call_end"}, {"after_self_call", CpuMode::Thumb, "self_call_end"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        FunctionFinder f = x.finder();
        f.add_seed(handed_on(x.at(c.entry), CpuMode::Thumb, false));
        f.run(0);
        // Comparing the count first catches extra functions, which the loop over the expected ones
        // would miss.
        ASSERT_EQ(f.functions.size(), c.functions.size());
        for (const Expected& e : c.functions) {
            const u64 key = seed_key(x.at(e.start), e.mode);
            ASSERT_TRUE(f.function_index.contains(key)) << e.start;
            const std::size_t walked = f.function_index.at(key);
            // The pointer difference is the row's position, so this checks that the entry was
            // walked in that turn.
            EXPECT_EQ(walked, static_cast<std::size_t>(&e - c.functions.data())) << e.start;
            // Looked up by start and mode, so the test does not depend on the order in which `run`
            // leaves `functions`.
            const auto it = std::find_if(f.functions.begin(), f.functions.end(), [&](const Function& fn) {
                return seed_key(fn.start, fn.mode) == key;
            });
            ASSERT_NE(it, f.functions.end()) << e.start;
            // A function starting at a return address lies within its caller's run, so two walks
            // can end at the same label, as both `self_call` rows do.
            EXPECT_EQ(it->walk_end, x.at(e.end)) << e.start;
        }
    }
}

}  // namespace
}  // namespace korvane
