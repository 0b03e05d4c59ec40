// Callback candidates on assembled Thumb routines: the leaf test, the
// RAM-store roots and stored words offered as callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/armv4t/finder/function_finder.h"
#include "tests/src/armv4t/finder/finder_fixture.h"

namespace korvane {
namespace {

using kvtest::FinderFixture;
using kvtest::finder_fixture;

// Checks how FunctionFinder recognises Thumb callbacks in one assembled fixture whose routines are
// looked up by label. It covers three steps: deciding whether a routine is a simple leaf,
// collecting the RAM addresses a routine stores through, and queueing a stored word as a function
// seed. Each depends on the callback window, which has to be set first, since with an empty window
// nothing is accepted.
TEST(CallbackCandidates, LeavesWriteOnlyArgumentsAndReturnForward) {
    const FinderFixture& x = finder_fixture("callback_analyses");
    struct Case {
        const char* label;
        bool leaf;
    };
    const Case cases[] = {
        {"leaf_movs", true},
        {"leaf_forward_branch", true},
        {"leaf_r12_and_store", true},
        {"writes_r4", false},
        {"pushes", false},
        {"calls", false},
        {"loops_back", false},
        {"stores_on_stack", false},
        {"jumps_through_r0", false},
        {"too_long", false},
        {"pushing_function", false},
    };
    for (const Case& c : cases) {
        const FunctionFinder f = x.windowed();
        EXPECT_EQ(f.is_thumb_callback_leaf(x.at(c.label)), c.leaf) << c.label;
    }

    // The window bounds the test: an odd address, a return past the window's
    // end, an entry below its start and an empty window all say no.
    const u32 leaf = x.at("leaf_movs");
    // This finder starts without a window, unlike the windowed ones above, so the first
    // expectation covers the empty case before the bounds are moved around the same leaf.
    FunctionFinder f = x.finder();
    EXPECT_FALSE(f.is_thumb_callback_leaf(leaf));
    f.set_callback_window(x.base, x.end());
    EXPECT_FALSE(f.is_thumb_callback_leaf(leaf + 1));
    f.set_callback_window(x.base, leaf + 2);
    EXPECT_FALSE(f.is_thumb_callback_leaf(leaf));
    f.set_callback_window(leaf + 2, x.end());
    EXPECT_FALSE(f.is_thumb_callback_leaf(leaf));
    // The tightest window that still passes: the entry may sit exactly on the start, and four
    // bytes are enough to reach the return, whereas two were not.
    f.set_callback_window(leaf, leaf + 4);
    EXPECT_TRUE(f.is_thumb_callback_leaf(leaf));
}

TEST(CallbackCandidates, StoreRootsAreThePointersLoadedFromThePool) {
    const FinderFixture& x = finder_fixture("callback_analyses");
    // The roots are compared as a vector, so their order and number count as well as their values.
    struct Case {
        const char* label;
        std::vector<u32> roots;
    };
    // Alignment is judged by the width of the store: the misaligned word yields no root, while the
    // byte store keeps its odd address 0x03001001. A push before the store does not stop the
    // search, but the row with a branch before it yields nothing.
    const Case cases[] = {
        {"root_pool_offset", {0x03001000}},
        {"roots_derived", {0x02000100, 0x03000010}},
        {"roots_register_offset", {0x03002000}},
        {"roots_after_push", {0x03003000}},
        {"roots_not_ram", {}},
        {"roots_misaligned_word", {}},
        {"roots_misaligned_byte", {0x03001001}},
        {"roots_two_pointers", {}},
        {"roots_after_branch", {}},
        {"leaf_movs", {}},
    };
    for (const Case& c : cases) {
        const FunctionFinder f = x.windowed();
        EXPECT_EQ(f.thumb_ram_store_roots(x.at(c.label)), c.roots) << c.label;
    }

    const u32 start = x.at("root_pool_offset");
    FunctionFinder f = x.finder();
    EXPECT_TRUE(f.thumb_ram_store_roots(start).empty()) << "window empty";
    f.set_callback_window(x.base, start + 2);  // the store lies past the window's end
    EXPECT_TRUE(f.thumb_ram_store_roots(start).empty());
    // Restores the full window so that the odd start is the only reason left for an empty result.
    f.set_callback_window(x.base, x.end());
    EXPECT_TRUE(f.thumb_ram_store_roots(start + 1).empty()) << "odd start";
}

TEST(CallbackCandidates, StoredWordsQueueThumbFunctionsAndLeavesOnce) {
    const FinderFixture& x = finder_fixture("callback_analyses");
    const u32 leaf = x.at("leaf_movs");
    const u32 function = x.at("pushing_function");
    struct Case {
        const char* what;
        u32 word;
        u32 window_start;
        u32 window_end;
        bool data_range;  // declared over the target
        bool queued;
    };
    // A word is queued only if bit 0 is set, its target lies in the window and outside declared
    // data, and the target is a leaf or looks like a function. The pushing function fails the leaf
    // test above yet is queued here, so the two checks are alternatives.
    const Case cases[] = {
        {"a leaf", leaf + 1, x.base, x.end(), false, true},
        {"a pushing function", function + 1, x.base, x.end(), false, true},
        {"an even word", leaf, x.base, x.end(), false, false},
        {"neither a leaf nor a function", x.at("writes_r4") + 1, x.base, x.end(), false, false},
        {"outside the window", leaf + 1, leaf + 4, x.end(), false, false},
        {"inside a data range", leaf + 1, x.base, x.end(), true, false},
        {"a function with less than 12 bytes before the window's end", function + 1, x.base, function + 10, false,
         false},
        {"the window empty", leaf + 1, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        FunctionFinder f = x.finder();
        f.set_callback_window(c.window_start, c.window_end);
        // The range has to cover the routine's real address, so the Thumb bit is cleared from the
        // word first.
        if (c.data_range) f.add_data_range(c.word & ~1u, (c.word & ~1u) + 4, "table");
        // The same word is offered twice on purpose: the second call must find the key already
        // recorded and add neither a seed nor a count.
        f.harvest_stored_callback(c.word);
        f.harvest_stored_callback(c.word);
        const std::vector<FunctionSeed> expected =
            c.queued ? std::vector<FunctionSeed>{{c.word & ~1u, CpuMode::Thumb, "", 0, true, false}}
                     : std::vector<FunctionSeed>{};
        // The seeds, the counter and the key set must move together. A refused word therefore
        // leaves no key behind, which would otherwise block a later valid request for that
        // address.
        EXPECT_EQ(f.pending_callback_seeds, expected) << c.what;
        EXPECT_EQ(f.stats.callback_seeds, expected.size()) << c.what;
        EXPECT_EQ(f.callback_keys.size(), expected.size()) << c.what;
    }

    // A key another route queued first is not queued again.
    FunctionFinder f = x.windowed();
    // Only the key is inserted, with no seed, so an empty pending list afterwards shows that the
    // key alone prevents queueing.
    f.callback_keys.insert(seed_key(leaf, CpuMode::Thumb));
    f.harvest_stored_callback(leaf + 1);
    EXPECT_TRUE(f.pending_callback_seeds.empty());
    EXPECT_EQ(f.stats.callback_seeds, 0u);
}

}  // namespace
}  // namespace korvane
