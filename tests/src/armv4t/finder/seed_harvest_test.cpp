// Seed harvesting on assembled fixture images: literal code pointers, code
// copies, word and base-relative tables, and callback registrations.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "src/armv4t/finder/function_finder.h"
#include "tests/src/armv4t/finder/finder_fixture.h"

namespace korvane {
namespace {

using kvtest::FinderFixture;
using kvtest::finder_fixture;

using kvtest::kIwram;

// The harvesting methods of FunctionFinder are called one at a time, without the run loop, and the
// seeds they leave behind are compared. Results come out in different places:
// harvest_aot_reference and harvest_relative_callbacks fill pending_callback_seeds, while the two
// collect methods return their seeds, with weaker candidates going to deferred_callback_seeds.
// Relative tables need two steps, a reference that records the table and then the harvest with its
// offsets. This helper builds a seed as a harvester would, with no name, not pinned and with the
// flag set that explicit seeds leave off.
FunctionSeed harvested(u32 address, CpuMode mode, u32 source = 0) {
    return FunctionSeed{address, mode, "", source, true, false};
}

// Thumb seeds at the given labels.
std::vector<FunctionSeed> thumb_seeds(const FinderFixture& x, std::initializer_list<const char*> labels) {
    // The order of the labels is kept, and it matters: the tests compare whole vectors, so the
    // order of discovery is checked too.
    std::vector<FunctionSeed> out;
    for (const char* label : labels) out.push_back(harvested(x.at(label), CpuMode::Thumb));
    return out;
}

TEST(SeedHarvest, LiteralPointsAtAThumbPushWithSixGoodInstructions) {
    const FinderFixture& x = finder_fixture("literal_pointers");
    struct Case {
        const char* label;
        // Added to the label's address to form the literal. The expected seed is still at the
        // plain address, so the bit must be stripped.
        u32 low_bit;
        bool seeds;
    };
    const Case cases[] = {
        {"pushes_six_good", 1, true},
        {"pushes_six_good", 0, true},  // bit 0 says nothing here
        {"pushes_then_undefined", 1, false},
        {"no_push", 1, false},
    };
    for (const Case& c : cases) {
        // A new finder for each row. The first two rows lead to the same routine, and a shared
        // finder would drop the second as already known.
        FunctionFinder f = x.finder();
        f.harvest_aot_reference(x.at(c.label) + c.low_bit);
        const std::vector<FunctionSeed> expected =
            c.seeds ? std::vector<FunctionSeed>{harvested(x.at(c.label), CpuMode::Thumb)} : std::vector<FunctionSeed>{};
        EXPECT_EQ(f.pending_callback_seeds, expected) << c.label << " + " << c.low_bit;
        // A literal that points at code, or at nothing usable, must not be remembered as a table
        // while the window is empty.
        EXPECT_TRUE(f.table_refs.empty()) << c.label;
    }

    // Two literals that differ in bit 0 alone name one routine, so they give one seed and one
    // count.
    FunctionFinder twice = x.finder();
    twice.harvest_aot_reference(x.at("pushes_six_good") + 1);
    twice.harvest_aot_reference(x.at("pushes_six_good"));
    EXPECT_EQ(twice.pending_callback_seeds.size(), 1u);
    EXPECT_EQ(twice.stats.callback_seeds, 1u);
}

TEST(SeedHarvest, WithTheWindowEmptyOnlyDirectPointersSeed) {
    // The registration block and its routines seed callbacks once the window
    // is open; with the window empty, as the overlay writer leaves it, nothing
    // but a direct pointer to a Thumb push does.
    const FinderFixture& x = finder_fixture("setter_block");
    for (const bool window : {false, true}) {
        FunctionFinder f = window ? x.windowed() : x.finder();
        const std::vector<FunctionSeed> referenced = f.collect_referenced_callback_seeds();
        f.harvest_aot_reference(x.at("setter_block"));
        // Zero and one further offset are what a relative harvest needs. With them supplied, a
        // missing result is due to the empty window and not to missing offsets.
        f.relative_offsets = {0, 4};
        f.harvest_relative_callbacks();
        if (window) {
            EXPECT_FALSE(referenced.empty());
            // A referenced address that is not itself a routine is kept as a possible table, which
            // happens only with the window set.
            EXPECT_EQ(f.table_refs, (std::set<u32>{x.at("setter_block")}));
        } else {
            EXPECT_TRUE(referenced.empty());
            EXPECT_TRUE(f.deferred_callback_seeds.empty());
            EXPECT_TRUE(f.table_refs.empty());
            EXPECT_TRUE(f.pending_callback_seeds.empty());
            // Comes after the checks for emptiness, because this pointer is meant to give a seed
            // even without a window.
            f.harvest_aot_reference(x.at("func_a") + 1);
            EXPECT_EQ(f.pending_callback_seeds, thumb_seeds(x, {"func_a"}));
        }
    }
}

// A copy is searched for prologues only in the modes of the explicit seeds lying in it. The seeds
// found carry the address in the copy, and as their source the place of the bytes in the image.
TEST(SeedHarvest, CodeCopiesSeedTheModesOfTheirSeeds) {
    const FinderFixture& x = finder_fixture("code_copy");
    const u32 copy_start = x.at("copy_start");
    const u32 length = x.at("copy_end") - copy_start;
    auto in_copy = [&](const char* label) { return kIwram + (x.at(label) - copy_start); };
    const u32 push_only = 0x03004000;  // a second copy starting at the STMDB itself

    struct Case {
        const char* what;
        std::vector<FunctionSeed> seeds;
        std::vector<FunctionSeed> expected;
    };
    const FunctionSeed arm_routine = harvested(in_copy("arm_routine"), CpuMode::Arm, x.at("arm_routine"));
    const FunctionSeed thumb_routine = harvested(in_copy("thumb_routine"), CpuMode::Thumb, x.at("thumb_routine"));
    // In the third case the Thumb seed is added first and ARM still comes out first, so the order
    // follows the scans and not the seeds. In the fourth, the explicit seed sits 8 bytes into the
    // copy; placed at its start, it would make the expected seed a duplicate.
    const Case cases[] = {
        {"an ARM seed: the prologue starts at its MOV ip, sp",
         {{kIwram, CpuMode::Arm, "", 0, false, false}},
         {arm_routine}},
        {"a Thumb seed only: no ARM scan",
         {{kIwram, CpuMode::Thumb, "", 0, false, false}},
         {thumb_routine}},
        {"both modes: ARM first",
         {{kIwram + 4, CpuMode::Thumb, "", 0, false, false}, {kIwram, CpuMode::Arm, "", 0, false, false}},
         {arm_routine, thumb_routine}},
        {"the STMDB is the copy's first word: the seed starts there",
         {{push_only + 8, CpuMode::Arm, "", 0, false, false}},
         {harvested(push_only, CpuMode::Arm, x.at("arm_routine_push"))}},
        {"a seed that is already there is not made again",
         {{kIwram, CpuMode::Arm, "", 0, false, false}, {in_copy("arm_routine"), CpuMode::Arm, "", 0, false, false}},
         {}},
        {"no seed inside any copy",
         {{x.base, CpuMode::Arm, "", 0, false, false}},
         {}},
    };
    for (const Case& c : cases) {
        FunctionFinder f = x.finder();
        // Both copies are registered in every case, though they share the bytes of the ARM
        // routine. A seed in one must not cause the other to be scanned.
        f.add_code_copy(kIwram, copy_start, length, "iwram code");
        f.add_code_copy(push_only, x.at("arm_routine_push"), x.at("thumb_routine") - x.at("arm_routine_push"),
                        "push only");
        for (const FunctionSeed& s : c.seeds) f.add_seed(s);
        EXPECT_EQ(f.collect_code_copy_seeds(), c.expected) << c.what;
    }
}

TEST(SeedHarvest, WordTablesWithTheWindowSet) {
    const FinderFixture& x = finder_fixture("code_tables");
    struct Case {
        const char* table;
        std::vector<std::pair<const char*, CpuMode>> expected;
    };
    // The functions in a table have to agree on a mode. Three ARM entries are accepted as ARM,
    // while the same kind of table with a Thumb function among them gives nothing.
    const Case cases[] = {
        {"three_arm_table",
         {{"arm_fn_1", CpuMode::Arm}, {"arm_fn_2", CpuMode::Arm}, {"arm_fn_3", CpuMode::Arm}}},
        // One Thumb function among them rules the ARM choice out.
        {"three_arm_one_thumb_table", {}},
        // Only the first 1024 words are read: the third function lies past them.
        {"long_table", {{"thumb_fn_1", CpuMode::Thumb}, {"thumb_fn_2", CpuMode::Thumb}}},
    };
    for (const Case& c : cases) {
        FunctionFinder f = x.windowed();
        f.harvest_aot_reference(x.at(c.table));
        f.harvest_aot_reference(x.at(c.table));  // a table is scanned once
        std::vector<FunctionSeed> expected;
        for (const auto& [label, mode] : c.expected) expected.push_back(harvested(x.at(label), mode));
        EXPECT_EQ(f.pending_callback_seeds, expected) << c.table;
        // The address is recorded even when the table gives no seeds, so a useless table is not
        // scanned again either.
        EXPECT_EQ(f.table_refs, (std::set<u32>{x.at(c.table)})) << c.table;
    }
}

// Entries of a relative table are found by adding offsets to it, and the harvest needs both offset
// 0 and at least one more before it takes any of them.
TEST(SeedHarvest, RelativeTablesNeedOffsetZeroAndAnother) {
    const FinderFixture& x = finder_fixture("code_tables");
    struct Case {
        std::set<u32> offsets;
        std::vector<FunctionSeed> expected;
    };
    const Case cases[] = {
        {{0, 4, 8}, thumb_seeds(x, {"thumb_fn_1", "thumb_fn_2", "thumb_leaf"})},
        {{4, 8}, {}},
        {{0}, {}},
    };
    for (const Case& c : cases) {
        FunctionFinder f = x.windowed();
        // The reference has to come first: it records the table and marks the relative tables
        // dirty, so that the harvest below has something to work on.
        f.harvest_aot_reference(x.at("relative_table"));
        ASSERT_TRUE(f.relative_tables_dirty);
        f.relative_offsets = c.offsets;
        f.harvest_relative_callbacks();
        EXPECT_EQ(f.pending_callback_seeds, c.expected) << c.offsets.size() << " offsets";
        // The mark is cleared in the rows without seeds too. A harvest that finds nothing still
        // counts as done.
        EXPECT_FALSE(f.relative_tables_dirty);
    }
}

// A block is accepted or refused as a whole: one pair with a single zero half costs all its seeds,
// while a pair of two zeros is passed over.
TEST(SeedHarvest, SetterBlocksSkipZeroPairsAndDropHalfZeroOnes) {
    struct Case {
        const char* fixture;
        std::vector<const char*> expected;
    };
    const Case cases[] = {
        {"setter_block", {"setter_a", "setter_b", "func_a", "func_b"}},
        {"setter_block_half_zero", {}},
    };
    for (const Case& c : cases) {
        const FinderFixture& x = finder_fixture(c.fixture);
        FunctionFinder f = x.windowed();
        std::vector<FunctionSeed> expected;
        for (const char* label : c.expected) expected.push_back(harvested(x.at(label), CpuMode::Thumb));
        EXPECT_EQ(f.collect_referenced_callback_seeds(), expected) << c.fixture;
        // One key is recorded for each seed, so a refused block must leave no keys behind that
        // would block its routines later.
        EXPECT_EQ(f.callback_keys.size(), expected.size()) << c.fixture;
        EXPECT_TRUE(f.deferred_callback_seeds.empty()) << c.fixture;
    }
}

TEST(SeedHarvest, ReferencedCallbacksMeetTheSlotsThroughTheirStoreRoots) {
    // The setter block names two slots; references to routines that store
    // through them are deferred when they are leaves or keep the callee-saved
    // registers and their caller's frame, and so is a routine listed right
    // after such a callback, and a function listed before a setter whose
    // slot it stores through beside another.
    const FinderFixture& x = finder_fixture("referenced_callbacks");
    // Setters come before functions here because that is the order in which the seeds are
    // expected, not an order by address.
    const std::vector<FunctionSeed> block = thumb_seeds(x, {"setter_a", "setter_b", "func_a", "func_b"});
    const std::vector<FunctionSeed> deferred =
        thumb_seeds(x, {"stored_leaf", "stored_func", "after_leaf", "clobbers_r5"});
    struct Case {
        const char* what;
        bool list_declared;  // a data range makes the pointer list a two-word list
        std::vector<FunctionSeed> seeds;
    };
    // The list adds its two seeds behind those of the block, function first, so the expected
    // vector is extended and not sorted.
    std::vector<FunctionSeed> with_list = block;
    for (const FunctionSeed& s : thumb_seeds(x, {"func_c", "setter_c"})) with_list.push_back(s);
    const Case cases[] = {
        {"the block alone", false, block},
        {"the block and the pointer list", true, with_list},
    };
    for (const Case& c : cases) {
        FunctionFinder f = x.windowed();
        // The range must be declared before collecting, as it is what turns the pointers into a
        // list the scan accepts.
        if (c.list_declared) f.add_data_range(x.at("pointer_list"), x.at("pointer_list") + 16, "callback list");
        EXPECT_EQ(f.collect_referenced_callback_seeds(), c.seeds) << c.what;
        // The deferred candidates are the same in both cases: declaring the list adds direct seeds
        // and must not move any candidate from one group to the other.
        EXPECT_EQ(f.deferred_callback_seeds, deferred) << c.what;
        // Direct seeds and deferred candidates have counters of their own, so the four deferred
        // ones must not show up in the first: it expects 4 and then 6.
        EXPECT_EQ(f.stats.referenced_callback_seeds, c.seeds.size()) << c.what;
        EXPECT_EQ(f.stats.deferred_callback_candidates, deferred.size()) << c.what;
    }
}

}  // namespace
}  // namespace korvane
