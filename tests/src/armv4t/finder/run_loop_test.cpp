// The finder's run loop on assembled fixture images: the worklist and its
// budget, the refill from deferred candidates, the brake, and the clean-up
// of the result (exclusions, order, clipping, pinned entries, entry lists,
// counters, the image addresses of callees in copied code).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "src/armv4t/finder/function_finder.h"
#include "tests/src/armv4t/finder/finder_fixture.h"

namespace korvane {
namespace {

using kvtest::FinderFixture;
using kvtest::finder_fixture;
using kvtest::walk_order;

using kvtest::A;
using kvtest::T;
using kvtest::kIwram;

// Each test sets up a fresh FunctionFinder on an assembled image, adds seeds, copies, exclusions
// or deferred candidates, calls run with a budget and then inspects the result. Two views of that
// result matter: walk_order gives the order in which functions were walked, while f.functions is
// the cleaned-up list, sorted by start. Settings such as entries_every_instruction, worklist_brake
// and the callback window have to be in place before run. This helper builds an explicit seed,
// optionally pinned or with its bytes read from another address, and Found holds the parts of a
// function that the tests compare.
FunctionSeed seed(u32 address, CpuMode mode, bool pinned = false, u32 source = 0) {
    return FunctionSeed{address, mode, "", source, false, pinned};
}

// One function of a result: start, mode, end and entries.
struct Found {
    u32 start = 0;
    CpuMode mode = A;
    u32 end = 0;
    // Further entry addresses inside the function; start itself is not repeated here.
    std::vector<u32> entries;

    // Lets EXPECT_EQ compare whole vectors of results, so a missing, extra or misplaced function
    // fails as well as a wrong field.
    bool operator==(const Found&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Found. Without it a failure would show raw bytes instead of addresses.
void PrintTo(const Found& f, std::ostream* os) {
    *os << std::hex << "{0x" << f.start << (f.mode == T ? " T" : " A") << " to 0x" << f.end << " entries";
    for (u32 e : f.entries) *os << " 0x" << e;
    *os << "}";
}

// Keeps the order of f.functions, so comparing the returned vector checks the sorting too.
std::vector<Found> found(const FunctionFinder& f) {
    std::vector<Found> out;
    for (const Function& fn : f.functions) out.push_back({fn.start, fn.mode, fn.end, fn.entries});
    return out;
}

// All three cases end with the same five functions. What differs is the order of the walks and how
// the functions are divided between explicit and discovered.
TEST(FinderRunLoop, WalksCallsDepthFirstAndCountsOrigins) {
    const FinderFixture& x = finder_fixture("run_loop");
    struct Case {
        const char* what;
        std::vector<const char*> seeds;
        // Budgets 0 and 1 still expect all five functions: what is reached by calls from an
        // explicit seed is not held back by this number.
        u64 max_functions;
        std::vector<const char*> order;  // of the walks
        // The three counters split the functions without overlap, so they add up to 5 in each row,
        // for example 1 + 1 + 3 when a is both seeded and called.
        u64 explicit_only, explicit_and_discovered, discovered_only;
    };
    const Case cases[] = {
        // a's own call comes before root's second.
        {"one seed and budget 0: everything reached from it is walked", {"root"}, 0,
         {"root", "a", "a1", "b", "b1"}, 1, 0, 4},
        // Queued already, a waits behind what root's walk found.
        {"a seed that is also called", {"root", "a"}, 256, {"root", "b", "b1", "a", "a1"}, 1, 1, 3},
        {"the same seed twice", {"root", "root"}, 1, {"root", "a", "a1", "b", "b1"}, 1, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FunctionFinder f = x.finder();
        for (const char* s : c.seeds) f.add_seed(seed(x.at(s), A));
        f.run(c.max_functions);

        std::vector<u32> order;
        for (const char* label : c.order) order.push_back(x.at(label));
        EXPECT_EQ(walk_order(f), order);
        std::vector<u32> starts;
        for (const Function& fn : f.functions) starts.push_back(fn.start);
        // Checked apart from the walk order, since the finished list goes by address whatever
        // order the worklist took.
        EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
        EXPECT_EQ(f.stats.functions, 5u);
        EXPECT_EQ(f.stats.arm_functions, 5u);
        EXPECT_EQ(f.stats.thumb_functions, 0u);
        // Counts the seeds handed in and not the distinct functions: root given twice makes 2
        // here, although explicit_only_functions stays 1.
        EXPECT_EQ(f.stats.explicit_seeds, c.seeds.size());
        EXPECT_EQ(f.stats.explicit_only_functions, c.explicit_only);
        EXPECT_EQ(f.stats.explicit_and_discovered_functions, c.explicit_and_discovered);
        EXPECT_EQ(f.stats.discovered_only_functions, c.discovered_only);
    }
}

// The explicit seed is walked whatever the budget, but it uses up one place. The prologue found in
// the copy therefore needs a budget of at least 2.
TEST(FinderRunLoop, DerivedSeedsAreWalkedOnlyWithinTheBudget) {
    // The owner's seed lies in a copy holding a second ARM prologue, which
    // becomes a code-copy seed.
    const FinderFixture& x = finder_fixture("code_copy");
    const u32 length = x.at("copy_end") - x.at("copy_start");
    // Turns an image address into its address in the copy: the distance from copy_start is added
    // to the place the copy is loaded at.
    const u32 routine = kIwram + (x.at("arm_routine") - x.at("copy_start"));
    struct Case {
        u64 max_functions;
        std::vector<u32> starts;
    };
    const Case cases[] = {
        {0, {kIwram}},
        {1, {kIwram}},
        {2, {kIwram, routine}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_functions);
        FunctionFinder f = x.finder();
        f.add_code_copy(kIwram, x.at("copy_start"), length, "iwram");
        f.add_seed(seed(kIwram, A));
        f.run(c.max_functions);
        std::vector<u32> starts;
        for (const Function& fn : f.functions) starts.push_back(fn.start);
        EXPECT_EQ(starts, c.starts);
        // Counted when the seed is collected, so it is 1 even in the rows whose budget keeps the
        // routine from being walked.
        EXPECT_EQ(f.stats.code_copy_seeds, 1u);
        EXPECT_EQ(f.seeds.size(), 2u);  // the derived seed stays appended
        EXPECT_EQ(f.seeds[1].address, routine);
        // One function is the explicit seed and the rest are discovered: 0 for the first two
        // budgets, 1 for the third.
        EXPECT_EQ(f.stats.discovered_only_functions, c.starts.size() - 1);
    }
}

// The clean-up after the walk is tested as a whole: sorting by start and mode, cutting a function
// where the next begins, and folding pinned seeds into the function around them. Seeds are given
// in queue order, expected results in the order of the finished list.
TEST(FinderRunLoop, OrdersClipsAndFoldsPinnedEntries) {
    const FinderFixture& x = finder_fixture("run_loop");
    auto at = [&](const char* label) { return x.at(label); };
    struct Case {
        const char* what;
        std::vector<FunctionSeed> seeds;
        std::vector<Found> expected;
    };
    // A cut depends on more than addresses. In the second case fall_inner lies inside fall_outer
    // but takes its bytes from fall_inner_twin, so the two are not one run of code and both reach
    // fall_end. In the sixth case hosted cannot be folded into host, because hosted_second starts
    // before hosted_end and joining them would stretch host across another function's start.
    const Case cases[] = {
        {"a function ends where the next one starts",
         {seed(at("fall_outer"), A), seed(at("fall_inner"), A)},
         {{at("fall_outer"), A, at("fall_inner"), {}}, {at("fall_inner"), A, at("fall_end"), {}}}},
        {"read from elsewhere, the next one does not cut it",
         {seed(at("fall_outer"), A), seed(at("fall_inner"), A, false, at("fall_inner_twin"))},
         {{at("fall_outer"), A, at("fall_end"), {}}, {at("fall_inner"), A, at("fall_end"), {}}}},
        {"a pinned one inside does not cut it and becomes its entry",
         {seed(at("fall_outer"), A), seed(at("fall_pinned"), A, true)},
         {{at("fall_outer"), A, at("fall_end"), {at("fall_pinned")}}}},
        {"with a pinned one in between, the next plain one cuts it",
         {seed(at("fall_inner"), A), seed(at("fall_pinned"), A, true), seed(at("fall_outer"), A)},
         {{at("fall_outer"), A, at("fall_inner"), {at("fall_pinned")}}, {at("fall_inner"), A, at("fall_end"), {}}}},
        {"a pinned callee right behind its caller joins the caller",
         {seed(at("host"), A), seed(at("hosted"), A, true)},
         {{at("host"), A, at("hosted_end"), {at("hosted")}}}},
        {"a pinned callee reaching past the caller's next function stays apart",
         {seed(at("host"), A), seed(at("hosted"), A, true), seed(at("hosted_second"), A)},
         {{at("host"), A, at("hosted"), {}},
          {at("hosted"), A, at("hosted_end"), {}},
          {at("hosted_second"), A, at("hosted_end"), {}}}},
        {"ARM and Thumb at one address: both, ARM first",
         {seed(at("both"), T), seed(at("both"), A)},
         {{at("both"), A, at("both_arm_end"), {}}, {at("both"), T, at("both_thumb_end"), {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FunctionFinder f = x.finder();
        // With this on, each instruction address would be listed as an entry and would hide the
        // ones that come from folding pinned seeds.
        f.entries_every_instruction = false;
        for (const FunctionSeed& s : c.seeds) f.add_seed(s);
        f.run(256);
        // Only the functions at the seeds' addresses (the Thumb reading of
        // ARM code may call elsewhere).
        std::vector<Found> result = found(f);
        // A pinned seed that was folded has no function at its own address, so nothing is kept for
        // it. Should it wrongly survive, it passes this filter and the comparison below fails.
        std::erase_if(result, [&](const Found& r) {
            return std::none_of(c.seeds.begin(), c.seeds.end(), [&](const FunctionSeed& s) { return s.address == r.start; });
        });
        EXPECT_EQ(result, c.expected);
        // A function that was folded into another must be gone from the list, not just marked as
        // merged.
        EXPECT_TRUE(std::none_of(f.functions.begin(), f.functions.end(), [](const Function& fn) { return fn.merged; }));
    }
}

// Entries run from the second instruction up to, but not including, the end. Eight bytes of Thumb
// give offsets 2, 4 and 6; eight bytes of ARM give just offset 4.
TEST(FinderRunLoop, EntriesEveryInstructionStayInsideTheFunction) {
    const FinderFixture& x = finder_fixture("run_loop");
    const u32 thumb = x.at("thumb_eight");
    const u32 arm = x.at("arm_eight");
    struct Case {
        const char* what;
        FunctionSeed seed;
        bool every_instruction;
        Found expected;
    };
    const Case cases[] = {
        {"Thumb, eight bytes", seed(thumb, T), true, {thumb, T, thumb + 8, {thumb + 2, thumb + 4, thumb + 6}}},
        {"ARM, eight bytes", seed(arm, A), true, {arm, A, arm + 8, {arm + 4}}},
        {"switched off", seed(arm, A), false, {arm, A, arm + 8, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FunctionFinder f = x.finder();
        f.entries_every_instruction = c.every_instruction;
        f.add_seed(c.seed);
        f.run(256);
        EXPECT_EQ(found(f), std::vector<Found>{c.expected});
        // The start is not counted, so the three rows expect 3, 1 and 0. A function without
        // further entries does not count in functions_with_entries either.
        EXPECT_EQ(f.stats.entries, c.expected.entries.size());
        EXPECT_EQ(f.stats.functions_with_entries, c.expected.entries.empty() ? 0u : 1u);
    }
}

// The code reached through a jump table is kept in blocks beside the function's main range, and
// its instructions must be entries too.
TEST(FinderRunLoop, EntriesCoverJumpTableBlocks) {
    const FinderFixture& x = finder_fixture("jump_tables");
    FunctionFinder f = x.finder();
    f.add_seed(seed(x.at("thumb_switch"), T));
    // Budget 0 is enough, as the one function needed is an explicit seed.
    f.run(0);
    // These are ASSERTs because the code below indexes the list and relies on there being blocks;
    // with no blocks the block loop would check nothing.
    ASSERT_FALSE(f.functions.empty());
    const Function& fn = f.functions[0];
    ASSERT_EQ(fn.start, x.at("thumb_switch"));
    ASSERT_FALSE(fn.blocks.empty());
    std::vector<u32> expected;
    // Begins at the second instruction, since the start is not listed as an entry.
    for (u32 a = fn.start + 2; a < fn.end; a += 2) expected.push_back(a);
    for (const FunctionBlock& b : fn.blocks) {
        // Begins at the block's first address, unlike the loop above: the head of a block is not
        // the function's start and is therefore an entry itself.
        for (u32 a = b.start; a < b.end; a += 2) expected.push_back(a);
    }
    // The main range and the blocks are gathered one after the other, while the finder is expected
    // to give its entries in ascending order. The binary searches below need that order as well.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(fn.entries, expected);
    for (const char* c : {"thumb_case0", "thumb_case1", "thumb_case2", "thumb_case3"}) {
        EXPECT_TRUE(std::binary_search(fn.entries.begin(), fn.entries.end(), x.at(c))) << c;
    }
}

// A function in copied code runs at one address and has its bytes at another. The test checks
// which source_start a callee gets when it is reached by a relative call from such code.
TEST(FinderRunLoop, CalleesOfCopiedCodeAreReadWhereTheirBytesLie) {
    const FinderFixture& x = finder_fixture("run_loop");
    const u32 caller = x.at("copied_caller");
    // The caller calls 0x10 bytes on and 0x404 bytes on; the second lies
    // past the image's end when counted from the caller's bytes.
    struct Copy {
        // dest is where the code runs, and source is where its bytes lie in the image.
        u32 dest, source, length;
    };
    struct Case {
        const char* what;
        std::vector<Copy> copies;
        std::vector<std::pair<u32, u32>> functions;  // start, source_start
    };
    // The far call goes 0x404 bytes on from the caller, so a caller running at a1 - 0x404 hits a1,
    // an address that the image itself contains.
    const u32 low = x.at("a1") - 0x404;  // a copy below the image: the far call lands on a1
    // With the caller at kIwram the near callee runs at kIwram + 0x10, and its bytes are looked
    // for 0x10 past the caller's bytes unless a copy covers that address. The far callee at kIwram
    // + 0x404 has bytes neither by displacement nor at its own address, so the first two cases
    // expect no function for it. In the third case its own address is a1, which can be read
    // directly.
    const Case cases[] = {
        {"a callee outside every copy: the caller's displacement",
         {{kIwram, caller, 0x10}},
         {{kIwram, caller}, {kIwram + 0x10, x.at("copied_near")}}},
        {"a callee in another copy: that copy's bytes",
         {{kIwram, caller, 0x10}, {kIwram + 0x10, x.at("copied_other"), 8}},
         {{kIwram, caller}, {kIwram + 0x10, x.at("copied_other")}}},
        {"the displacement leads out of the image: read at the callee itself",
         {{low, caller, 0x10}},
         {{low, caller}, {low + 0x10, x.at("copied_near")}, {x.at("a1"), x.at("a1")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FunctionFinder f = x.finder();
        for (const Copy& copy : c.copies) f.add_code_copy(copy.dest, copy.source, copy.length, "copy");
        // The first copy in each row has to be the one that holds the caller, because the seed is
        // placed at its destination.
        f.add_seed(seed(c.copies[0].dest, A));
        f.run(256);
        std::vector<std::pair<u32, u32>> result;
        for (const Function& fn : f.functions) result.emplace_back(fn.start, fn.source_start);
        // Both sides are sorted, so the rows can list callees in reading order; low, for one, lies
        // below the image while kIwram does not depend on it.
        std::sort(result.begin(), result.end());
        auto expected = c.functions;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(result, expected);
    }
}

// Three separate scenes, each with its own finder, so that no counter or collision carries over
// from one to the next.
TEST(FinderRunLoop, ExclusionsSeedsInDataAndNoSeeds) {
    const FinderFixture& x = finder_fixture("run_loop");
    {
        SCOPED_TRACE("excluded starts go in either mode; their callees stay");
        FunctionFinder f = x.finder();
        f.add_seed(seed(x.at("root"), A));
        f.add_seed(seed(x.at("thumb_eight"), T));
        // An exclusion takes a function out of the result but does not stop the walk. a1 is found
        // through a and must remain after a is dropped.
        f.add_exclude(x.at("a"), "test");
        f.add_exclude(x.at("thumb_eight"), "test");
        f.run(256);
        std::vector<u32> starts;
        for (const Function& fn : f.functions) starts.push_back(fn.start);
        // Six functions are walked, the five from root and thumb_eight. Two are excluded, which
        // leaves these four.
        EXPECT_EQ(starts, (std::vector<u32>{x.at("root"), x.at("a1"), x.at("b"), x.at("b1")}));
        EXPECT_EQ(f.stats.excluded_functions, 2u);
        EXPECT_EQ(f.stats.functions, 4u);
    }
    {
        SCOPED_TRACE("a seed in data is recorded and still handed to the walk");
        FunctionFinder f = x.finder();
        f.add_data_range(x.at("b"), x.at("b1"), "table");
        f.add_seed(FunctionSeed{x.at("b"), A, "in_data", 0, false, false});
        f.run(256);
        // An ASSERT, because the checks below index both collisions.
        ASSERT_EQ(f.collisions.size(), 2u);
        EXPECT_EQ(f.collisions[0].kind, "seed");
        // A collision on an explicit seed has no owning function, so the owner is 0 and the seed's
        // name identifies it. The collision met during the walk names the function b instead.
        EXPECT_EQ(f.collisions[0].owner, 0u);
        EXPECT_EQ(f.collisions[0].owner_name, "in_data");
        EXPECT_EQ(f.collisions[0].range_name, "table");
        EXPECT_EQ(f.collisions[1].kind, "branch");  // the walk meets the same data
        EXPECT_EQ(f.collisions[1].owner, x.at("b"));
    }
    {
        SCOPED_TRACE("no seed of any kind");
        FunctionFinder f = x.finder();
        // A copy gives derived seeds only if an explicit seed lies in it, so registering one alone
        // must leave the result and the counters empty.
        f.add_code_copy(kIwram, x.base, 0x100, "unseeded copy");
        f.run(256);
        EXPECT_TRUE(f.functions.empty());
        const FinderStats& s = f.stats;
        for (u64 counter : {s.functions, s.arm_functions, s.thumb_functions, s.explicit_seeds,
                            s.discovered_only_functions, s.explicit_and_discovered_functions,
                            s.explicit_only_functions, s.excluded_functions, s.code_copy_seeds, s.callback_seeds,
                            s.entries, s.functions_with_entries}) {
            EXPECT_EQ(counter, 0u);
        }
    }
}

// Candidates in deferred_callback_seeds are taken up after the ordinary worklist is finished, and
// only while the budget leaves room.
TEST(FinderRunLoop, DeferredCallbackSeedsWaitUntilTheWorklistRunsDry) {
    const FinderFixture& x = finder_fixture("run_loop");
    struct Case {
        const char* what;
        u64 max_functions;
        std::vector<std::pair<const char*, CpuMode>> deferred;
        std::vector<const char*> starts;  // in walk order
        u64 callback_seeds;
        bool left_waiting;
    };
    // The first case defers three candidates but counts one: the second thumb_eight repeats a key,
    // and a1 was already walked through a. The second case sets the budget to 5, exactly the
    // number of functions that root reaches, so nothing is left for the candidate.
    const Case cases[] = {
        {"walked after everything else, once per key", 256, {{"thumb_eight", T}, {"a1", A}, {"thumb_eight", T}},
         {"root", "a", "a1", "b", "b1", "thumb_eight"}, 1, false},
        {"the budget is spent: they stay where they are", 5, {{"thumb_eight", T}},
         {"root", "a", "a1", "b", "b1"}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FunctionFinder f = x.finder();
        f.add_seed(seed(x.at("root"), A));
        for (const auto& [label, mode] : c.deferred) {
            f.deferred_callback_seeds.push_back(FunctionSeed{x.at(label), mode, "", 0, true, false});
        }
        f.run(c.max_functions);
        std::vector<u32> starts;
        for (const char* s : c.starts) starts.push_back(x.at(s));
        EXPECT_EQ(walk_order(f), starts);
        EXPECT_EQ(f.stats.callback_seeds, c.callback_seeds);
        EXPECT_EQ(f.deferred_callback_seeds.empty(), !c.left_waiting);
        // The key, made of address and mode, is recorded when a candidate is taken up. One still
        // waiting must not have it, or it would later pass for a duplicate.
        EXPECT_EQ(f.callback_keys.contains(seed_key(x.at("thumb_eight"), T)), !c.left_waiting);
    }
}

// The brake ends discovery, but the clean-up must still run on what has been walked by then.
TEST(FinderRunLoop, WorklistBrakeStopsOnceAndStillFinishes) {
    const FinderFixture& x = finder_fixture("run_loop");
    FunctionFinder f = x.finder();
    f.worklist_brake = 2;  // root's walk queues two calls: three entries
    f.add_seed(seed(x.at("root"), A));
    // Capturing has to start before run and be read right after it, since the brake reports on
    // stderr.
    testing::internal::CaptureStderr();
    f.run(256);
    const std::string err = testing::internal::GetCapturedStderr();
    // The 3 is the length of the worklist: root and the two calls queued by its walk. Position and
    // function count are both 1, because root alone was walked.
    EXPECT_EQ(err,
              "[finder] WORKLIST BRAKE at 3 (pos=1 functions=1) \u2014 halting; discovery is not converging\n");
    ASSERT_EQ(f.functions.size(), 1u);
    EXPECT_EQ(f.functions[0].start, x.at("root"));
    // These entries are filled in after the walk, so their presence shows that the halt did not
    // skip the clean-up. With 4 bytes to an ARM instruction they cover offsets 4, 8 and 12,
    // without the start.
    EXPECT_EQ(f.functions[0].entries, (std::vector<u32>{x.at("root") + 4, x.at("root") + 8, x.at("root") + 12}));
    EXPECT_EQ(f.stats.functions, 1u);
    EXPECT_EQ(f.stats.entries, 3u);
}

TEST(FinderRunLoop, CallbacksFoundWithTheWindowSet) {
    // From one seed: the leaf it stores into RAM, the registered routines, and
    // last, once the worklist is dry, the deferred stored callbacks. With the
    // window empty the seed is all there is. Pool pointers are off: the leaf
    // is found only as a stored word.
    const FinderFixture& x = finder_fixture("referenced_callbacks");
    struct Case {
        bool window;
        std::vector<const char*> walked;
        u64 callback_seeds;
    };
    // Ten functions are walked besides the seed, yet nine callback seeds are counted: the counter
    // is for seeds, and a function reached in another way does not add to it.
    const Case cases[] = {
        {true,
         {"registrar", "plain_leaf", "setter_a", "setter_b", "func_a", "func_b", "stored_leaf",
          "stored_leaf_return", "stored_func", "after_leaf", "clobbers_r5"},
         9},
        {false, {"registrar"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window ? "window set" : "window empty");
        FunctionFinder f = x.finder();
        // The window spans the whole image, so it does not narrow down which of the image's
        // routines may be taken as callbacks.
        if (c.window) f.set_callback_window(x.base, x.end());
        f.harvest_pool_pointers = false;
        f.add_seed(seed(x.at("registrar"), T));
        // Far above the eleven functions expected, so the budget cannot be what ends the run.
        f.run(1000);
        std::vector<u32> walked;
        for (const char* s : c.walked) walked.push_back(x.at(s));
        EXPECT_EQ(walk_order(f), walked);
        EXPECT_EQ(f.stats.callback_seeds, c.callback_seeds);
        EXPECT_TRUE(f.deferred_callback_seeds.empty());
    }
}

}  // namespace
}  // namespace korvane
