// Jump-table recognition of the function walk on an assembled fixture:
// Thumb tables of pc offsets walked as blocks, word tables of code
// addresses handed on as named seeds, and the two process-wide switches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/armv4t/finder/function_finder.h"
#include "src/armv4t/finder/function_walk.h"
#include "tests/src/armv4t/finder/finder_fixture.h"

namespace korvane {
namespace {

using kvtest::FinderFixture;
using kvtest::finder_fixture;

// Walks functions of one fixture that dispatch through tables and compares what the finder
// gathers: blocks for Thumb offset tables, named seeds for word tables, callback seeds for
// byte-indexed records, and the table and range entries that go with them. The Thumb checks are
// shared through `check_thumb_tables`, which can expect detection on or off. The switches hold for
// a whole process, so the last test starts children with the environment set, and
// `SwitchesInAChild` does the work there and prints a count for the parent to read. Tests skip
// themselves when they are in the wrong process.
const FinderFixture& fixture() { return finder_fixture("jump_tables"); }

std::vector<u32> block_starts(const Function& fn) {
    std::vector<u32> out;
    for (const FunctionBlock& b : fn.blocks) out.push_back(b.start);
    return out;
}

// Labels here come from the one fixture of this file; the order is kept because the results are
// compared in order.
std::vector<u32> addresses(const std::vector<const char*>& labels) {
    std::vector<u32> out;
    for (const char* label : labels) out.push_back(fixture().at(label));
    return out;
}

// Walks also queue seeds that have nothing to do with tables, so only names that begin with
// `autojt_` are taken.
std::vector<std::string> seed_names(const FunctionFinder& f) {
    std::vector<std::string> out;
    for (const FunctionSeed& s : f.pending_seeds) {
        if (s.name.rfind("autojt_", 0) == 0) out.push_back(s.name);
    }
    return out;
}

// What a walk of `entry` leaves behind, with `declare` naming a Thumb table
// (its first label, entries, dispatch label) to declare first.
struct WalkResult {
    std::vector<u32> blocks;
    std::vector<u32> entries;
    std::vector<JumpTable> tables;
    std::vector<DataRange> ranges;
};

// Collects the result of one walk in a fresh finder. Without `declared_table` the walk has to
// recognise the table by itself; with it, the other two arguments must be given as well.
WalkResult walk_thumb(const char* entry, const char* declared_table = nullptr, u32 declared_count = 0,
                      const char* declared_dispatch = nullptr) {
    const FinderFixture& x = fixture();
    FunctionFinder f = x.finder();
    if (declared_table != nullptr) {
        // One-byte entries, counted from the dispatch address plus 4, which is what pc reads as in
        // a Thumb instruction.
        f.add_thumb_relative_table(x.at(declared_table), 1, declared_count, x.at(declared_dispatch) + 4);
    }
    // Remembers how many ranges existed before the walk, so the result holds only those the walk
    // added behind them.
    const std::size_t declared_ranges = f.data_ranges.size();
    f.discover_one(x.at(entry), CpuMode::Thumb, "", 0, false);
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value; an
    // empty result is returned two lines on instead.
    EXPECT_EQ(f.functions.size(), 1u);
    WalkResult r;
    if (f.functions.empty()) return r;
    r.blocks = block_starts(f.functions[0]);
    r.entries = f.functions[0].entries;
    r.tables = f.jump_tables;
    r.ranges.assign(f.data_ranges.begin() + static_cast<std::ptrdiff_t>(declared_ranges), f.data_ranges.end());
    return r;
}

// The Thumb cases, run both in this process and, with detection switched
// off, in a child: `detection` says which applies.
void check_thumb_tables(bool detection) {
    const FinderFixture& x = fixture();
    const std::vector<u32> cases = addresses({"thumb_case0", "thumb_case1", "thumb_case2", "thumb_case3"});

    // With detection on, the four cases show up twice, as blocks and as `entries`. The range
    // covers four one-byte offsets, hence table + 4, and `site` is the address of the dispatch
    // instruction.
    const WalkResult found = walk_thumb("thumb_switch");
    if (detection) {
        EXPECT_EQ(found.blocks, cases);
        EXPECT_EQ(found.entries, cases);
        ASSERT_EQ(found.ranges.size(), 1u);
        EXPECT_EQ(found.ranges[0].start, x.at("thumb_table"));
        EXPECT_EQ(found.ranges[0].end, x.at("thumb_table") + 4);
        EXPECT_EQ(found.ranges[0].name, "auto Thumb relative jump_table");
        ASSERT_EQ(found.tables.size(), 1u);
        const JumpTable& t = found.tables[0];
        EXPECT_EQ(t.table, x.at("thumb_table"));
        EXPECT_EQ(t.entry_size, 1u);
        EXPECT_EQ(t.count, 4u);
        EXPECT_EQ(t.site, x.at("thumb_dispatch"));
        EXPECT_EQ(t.mode, static_cast<u8>(CpuMode::Thumb));
        EXPECT_EQ(t.interworking, 0);
        EXPECT_EQ(t.exact, 1);
    } else {
        EXPECT_TRUE(found.blocks.empty());
        EXPECT_TRUE(found.tables.empty());
        EXPECT_TRUE(found.ranges.empty());
    }

    // Halfword offsets, the index doubled before the load.
    const WalkResult half = walk_thumb("half_switch");
    if (detection) {
        EXPECT_EQ(half.blocks, addresses({"half_case0", "half_case1"}));
        ASSERT_EQ(half.tables.size(), 1u);
        EXPECT_EQ(half.tables[0].table, x.at("half_table"));
        EXPECT_EQ(half.tables[0].entry_size, 2u);
        EXPECT_EQ(half.tables[0].count, 2u);
    } else {
        EXPECT_TRUE(half.blocks.empty());
    }

    // An entry pointing into the table rejects the whole table.
    const WalkResult bad = walk_thumb("bad_switch");
    EXPECT_TRUE(bad.blocks.empty());
    EXPECT_TRUE(bad.tables.empty());
    EXPECT_TRUE(bad.ranges.empty());

    // A declared table applies at its site whatever the switch says: its
    // cases become blocks, with no table or range of its own.
    const WalkResult declared = walk_thumb("unbounded_switch", "unbounded_table", 2, "unbounded_dispatch");
    EXPECT_EQ(declared.blocks, addresses({"unbounded_case0", "unbounded_case1"}));
    EXPECT_TRUE(declared.tables.empty());
    EXPECT_TRUE(declared.ranges.empty());
    // Without the declaration the unbounded index gives nothing.
    EXPECT_TRUE(walk_thumb("unbounded_switch").blocks.empty());
}

// The child process may have detection switched off, where these expectations would not hold.
TEST(JumpTableRecognition, ThumbRelativeTablesBecomeBlocksOfTheFunction) {
    if (kvtest::in_child()) GTEST_SKIP() << "run by its parent";
    check_thumb_tables(true);
}

TEST(JumpTableRecognition, UnboundedArmTableBelowItsFunctionSeedsEveryNonzeroWord) {
    const FinderFixture& x = fixture();
    // The seed names contain the table's address, so the fixture must keep the table at this
    // place.
    ASSERT_EQ(x.at("arm_table"), 0x08000200u);
    FunctionFinder f = x.finder();
    f.discover_one(x.at("arm_switch"), CpuMode::Arm, "", 0, false);
    // The number in a name is the slot in the table and not a running count: slot 1 holds zero and
    // gets no seed, so the names go from 00 to 02.
    EXPECT_EQ(seed_names(f), (std::vector<std::string>{"autojt_08000200_00", "autojt_08000200_02",
                                                        "autojt_08000200_03"}));
    std::vector<u32> seeded;
    for (const FunctionSeed& s : f.pending_seeds) {
        if (s.name.rfind("autojt_", 0) != 0) continue;
        seeded.push_back(s.address);
        EXPECT_EQ(s.mode, CpuMode::Arm);
        EXPECT_FALSE(s.speculative);
        EXPECT_FALSE(s.pinned);
    }
    EXPECT_EQ(seeded, addresses({"arm_case0", "arm_case2", "arm_case3"}));
    ASSERT_EQ(f.jump_tables.size(), 1u);
    const JumpTable& t = f.jump_tables[0];
    EXPECT_EQ(t.table, 0x08000200u);
    EXPECT_EQ(t.entry_size, 4u);
    EXPECT_EQ(t.count, 4u);  // the zero word included: the table ends at the function
    // The dispatch is the last instruction of the function, 4 bytes before its end.
    EXPECT_EQ(t.site, x.at("arm_switch_end") - 4);
    EXPECT_EQ(t.interworking, 1);
    EXPECT_EQ(t.exact, 1);
    ASSERT_NE(f.find_data_range(0x0800020C), nullptr);
    EXPECT_EQ(f.find_data_range(0x0800020C)->name, "auto jump_table");
    // Four words from 0x08000200 reach exactly to the function behind the table, where the range
    // has to end.
    EXPECT_EQ(f.find_data_range(0x08000200)->end, x.at("arm_switch"));
}

TEST(JumpTableRecognition, BoundedWordTablesAndTheirDispatchForms) {
    const FinderFixture& x = fixture();
    struct Case {
        const char* entry;
        const char* what;
        const char* table;      // null: rejected
        u32 count;
        u8 interworking;
        std::vector<const char*> targets;
    };
    // A table with a known bound is taken whole or not at all: with 5 entries wanted and 4 valid,
    // not even the 4 good ones are seeded. `interworking` is 1 when the jump goes through BX, also
    // by way of the veneer, and 0 for MOV pc.
    const Case cases[] = {
        {"bounded_short", "wants 5, 4 valid: rejected", nullptr, 0, 0, {}},
        {"bounded_full", "MOV pc through the loaded word", "full_table", 3, 0,
         {"arm_case0", "arm_case2", "arm_case3"}},
        {"veneer_switch", "BL to a BX veneer", "full_table", 3, 1, {"arm_case0", "arm_case2", "arm_case3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FunctionFinder f = x.finder();
        f.discover_one(x.at(c.entry), CpuMode::Arm, "", 0, false);
        std::vector<u32> seeded;
        for (const FunctionSeed& s : f.pending_seeds) {
            if (s.name.rfind("autojt_", 0) == 0) seeded.push_back(s.address);
        }
        EXPECT_EQ(seeded, addresses(c.targets));
        if (c.table == nullptr) {
            EXPECT_TRUE(f.jump_tables.empty());
            // The rejection is counted, which tells a table that was examined and refused from one
            // that was never noticed.
            EXPECT_EQ(f.stats.rejected_word_tables, 1u);
            continue;
        }
        ASSERT_EQ(f.jump_tables.size(), 1u);
        EXPECT_EQ(f.jump_tables[0].table, x.at(c.table));
        EXPECT_EQ(f.jump_tables[0].count, c.count);
        EXPECT_EQ(f.jump_tables[0].interworking, c.interworking);
        EXPECT_EQ(f.jump_tables[0].exact, 1);
    }
}

// With neither a bound nor a function behind it to mark the end, the table is read until a word is
// no valid target. The length is then an estimate, which `exact` shows by being 0.
TEST(JumpTableRecognition, UnboundedTableEndsAtItsFirstWordThatIsNoTarget) {
    const FinderFixture& x = fixture();
    FunctionFinder f = x.finder();
    f.discover_one(x.at("word_switch"), CpuMode::Thumb, "", 0, false);
    const u32 table = x.at("word_table");
    char first[32];
    std::snprintf(first, sizeof first, "autojt_%08X_00", table);
    std::vector<FunctionSeed> seeds;
    for (const FunctionSeed& s : f.pending_seeds) {
        // Whole seeds are kept, since the mode differs between entries of this table.
        if (s.name.rfind("autojt_", 0) == 0) seeds.push_back(s);
    }
    ASSERT_EQ(seeds.size(), 3u);
    EXPECT_EQ(seeds[0].name, first);
    EXPECT_EQ(seeds[0].address, x.at("thumb_case0"));
    EXPECT_EQ(seeds[0].mode, CpuMode::Thumb);
    EXPECT_EQ(seeds[1].address, x.at("thumb_case1"));
    EXPECT_EQ(seeds[2].address, x.at("arm_case0"));
    EXPECT_EQ(seeds[2].mode, CpuMode::Arm);  // bit 0 clear under BX
    ASSERT_EQ(f.jump_tables.size(), 1u);
    EXPECT_EQ(f.jump_tables[0].count, 3u);
    EXPECT_EQ(f.jump_tables[0].site, x.at("word_dispatch"));
    EXPECT_EQ(f.jump_tables[0].exact, 0);
    ASSERT_NE(f.find_data_range(table), nullptr);
    // Three words of 4 bytes: the word that stopped the scan is not part of the range.
    EXPECT_EQ(f.find_data_range(table)->end, table + 12);
}

// The second function dispatches through a table that is already known, so it adds neither a table
// nor seeds: three names in all, not six.
TEST(JumpTableRecognition, ATableReachedFromTwoFunctionsIsAnalysedOnce) {
    const FinderFixture& x = fixture();
    FunctionFinder f = x.finder();
    f.discover_one(x.at("bounded_full"), CpuMode::Arm, "", 0, false);
    f.discover_one(x.at("bounded_again"), CpuMode::Arm, "", 0, false);
    EXPECT_EQ(f.jump_tables.size(), 1u);
    EXPECT_EQ(seed_names(f).size(), 3u);
}

// The handlers go to the callback queue as unnamed speculative seeds, each in its own mode, so a
// wrong guess can still be discarded when it is walked.
TEST(JumpTableRecognition, ByteIndexedRecordsSeedTheCallbacksTheyName) {
    const FinderFixture& x = fixture();
    FunctionFinder f = x.finder();
    f.discover_one(x.at("byte_switch"), CpuMode::Arm, "", 0, false);
    const std::vector<FunctionSeed> expected = {
        FunctionSeed{x.at("thumb_handler"), CpuMode::Thumb, "", 0, true, false},
        FunctionSeed{x.at("arm_handler"), CpuMode::Arm, "", 0, true, false},
    };
    EXPECT_EQ(f.pending_callback_seeds, expected);
    // The records are not a table of their own.
    EXPECT_TRUE(f.jump_tables.empty());
    EXPECT_TRUE(seed_names(f).empty());
}

TEST(JumpTableRecognition, SignedByteIndicesReachBelowTheRecordsOnlyWithACallbackWindow) {
    const FinderFixture& x = fixture();
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "window set" : "no window");
        FunctionFinder f = x.finder();
        // Spans the whole image here. Without it the expected list stays empty, so the walk must
        // not seed anything from these records.
        if (window) f.set_callback_window(x.base, x.end());
        f.discover_one(x.at("signed_switch"), CpuMode::Arm, "", 0, false);
        std::vector<FunctionSeed> expected;
        if (window) {
            expected = {FunctionSeed{x.at("thumb_handler"), CpuMode::Thumb, "", 0, true, false},
                        FunctionSeed{x.at("arm_handler"), CpuMode::Arm, "", 0, true, false}};
        }
        EXPECT_EQ(f.pending_callback_seeds, expected);
    }
}

// Run in children with the switches set.
TEST(JumpTableRecognition, SwitchesInAChild) {
    if (!kvtest::in_child()) GTEST_SKIP() << "run by its parent";
    const FinderFixture& x = fixture();
    FunctionFinder f = x.finder();
    // This table is rejected and provides the report line the parent looks for; `arm_switch` then
    // provides the one accepted table, so the count is 1 with detection on and 0 with it off.
    f.discover_one(x.at("bounded_short"), CpuMode::Arm, "", 0, false);
    f.discover_one(x.at("arm_switch"), CpuMode::Arm, "", 0, false);
    const bool off = !jump_table_detection_enabled();
    if (off) {
        check_thumb_tables(false);
        // BX r0 proposes only what the facts know of r0: nothing, the index being unknown.
        for (const Function& fn : f.functions) {
            if (fn.start == x.at("arm_switch")) {
                EXPECT_TRUE(fn.call_targets.empty());
            }
        }
        EXPECT_TRUE(seed_names(f).empty());
        EXPECT_TRUE(f.jump_tables.empty());
    }
    std::printf("tables=%zu\n", f.jump_tables.size());
}

TEST(JumpTableRecognition, SwitchesAreReadFromTheEnvironment) {
    if (kvtest::in_child()) GTEST_SKIP() << "run by its parent";
    const FinderFixture& x = fixture();
    char expected_line[128];
    // The line must match to the character, spaces included. It reports the table that wants 5
    // entries and has 4.
    std::snprintf(expected_line, sizeof expected_line,
                  "[jt] base=0x%08X site=0x%08X BX     bound=yes  want=5 got=4 -> reject\n", x.at("short_table"),
                  x.at("bounded_short_dispatch"));
    // The values "" and "0" must act like "1": what counts is that the variable is set, not what
    // it says.
    for (const char* value : {"1", "", "0"}) {
        SCOPED_TRACE(std::string("value \"") + value + "\"");
        const auto report = kvtest::run_test_in_child("JumpTableRecognition.SwitchesInAChild",
                                                      {{"KORVANE_JT_REPORT", value}});
        ASSERT_EQ(report.exit_code, 0) << report.out << report.err;
        EXPECT_NE(report.err.find(expected_line), std::string::npos) << report.err;
        // Reporting alone must not change the analysis, so the table is still found.
        EXPECT_NE(report.out.find("tables=1\n"), std::string::npos) << report.out;

        const auto off = kvtest::run_test_in_child("JumpTableRecognition.SwitchesInAChild",
                                                   {{"KORVANE_NO_JT", value}});
        ASSERT_EQ(off.exit_code, 0) << off.out << off.err;
        EXPECT_NE(off.out.find("tables=0\n"), std::string::npos) << off.out;
        // With detection off, nothing may be reported either.
        EXPECT_EQ(off.err.find("[jt]"), std::string::npos) << off.err;
    }
}

}  // namespace
}  // namespace korvane
