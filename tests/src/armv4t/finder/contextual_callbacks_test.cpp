// Contextual callback propagation on assembled Thumb routines: the seeds it
// queues from stores and register veneers, its forks, its deduplication and
// budgets, and its three callers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <unordered_set>
#include <string>
#include <vector>

#include "src/armv4t/finder/function_finder.h"
#include "tests/src/armv4t/finder/finder_fixture.h"

namespace korvane {
namespace {

using kvtest::FinderFixture;
using kvtest::finder_fixture;
using Flow = FunctionFinder::CallbackFlow;

std::vector<u32> thumb_seed_addresses(const FunctionFinder& f) {
    std::vector<u32> out;
    for (const FunctionSeed& s : f.pending_callback_seeds) {
        EXPECT_EQ(s.mode, CpuMode::Thumb) << std::hex << s.address;
        EXPECT_TRUE(s.speculative) << std::hex << s.address;
        EXPECT_TRUE(s.name.empty());
        out.push_back(s.address);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ContextualCallbacks, SeedsFromStoresVeneersForksAndCalls) {
    const FinderFixture& x = finder_fixture("contextual_callbacks");
    struct Case {
        const char* routine;
        const char* what;
        u8 known_mask;
        std::array<u32, 4> regs;
        bool branch_mode;
        std::vector<std::string> seeds;  // labels, in address order
    };
    const u32 taken = x.at("cb_taken") + 1;
    const Case cases[] = {
        {"stores_pool_pointer", "a literal code pointer stored", 0x1, {0, 0, 0, 0}, false, {"cb_stored"}},
        {"stores_pool_pointer", "no known register, no branch mode", 0x0, {0, 0, 0, 0}, false, {}},
        {"stores_pool_pointer", "branch mode needs no known register", 0x0, {0, 0, 0, 0}, true, {"cb_stored"}},
        {"stores_halfword", "a halfword store", 0x1, {0, 0, 0, 0}, false, {}},
        {"calls_veneer", "BX r3 with r3 odd in the window", 0x8, {0, 0, 0, taken}, false, {"cb_taken"}},
        {"calls_veneer", "BX r3 with r3 unknown", 0x1, {0, 0, 0, taken}, false, {}},
        {"calls_veneer", "BX r3 with r3 outside the window", 0x8, {0, 0, 0, 0x08100001}, false, {}},
        {"masked_dispatch", "AND with 3 forks r0 = 0, 3, 2, 1", 0x2, {0, 3, 0, 0}, false,
         {"cb_zero", "cb_one", "cb_two", "cb_three"}},
        {"masked_dispatch", "AND with 2 forks r0 = 0, 2", 0x2, {0, 2, 0, 0}, false, {"cb_zero", "cb_two"}},
        {"masked_dispatch", "AND of two known values", 0x3, {7, 1, 0, 0}, false, {"cb_one"}},
        {"masked_dispatch", "a mask of five bits does not fork", 0x2, {0, 0x1F, 0, 0}, false, {}},
        {"veneer_from_pair", "a pointer loaded from a table, and the word before it", 0x1, {0, 0, 0, 0},
         false, {"cb_one", "cb_two"}},
        {"compare_zero", "r0 = 0: BEQ always taken", 0x1, {0, 0, 0, 0}, false, {"cb_taken"}},
        {"compare_zero", "r0 = 1: BEQ never taken", 0x1, {1, 0, 0, 0}, false, {"cb_fallthrough"}},
        {"compare_zero", "r0 unknown: both ways", 0x2, {0, 1, 0, 0}, false, {"cb_taken", "cb_fallthrough"}},
        {"passes_argument", "the callee stores the caller's constant", 0x2, {0, 0, 0, 0}, false, {"cb_stored"}},
        {"keeps_across_call", "r3 kept by a callee writing r0", 0x1, {0, 0, 0, 0}, false, {"cb_taken"}},
        {"loses_across_call", "r0 lost to a callee writing r0", 0x2, {0, 0, 0, 0}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.routine) + ": " + c.what);
        FunctionFinder f = x.windowed();
        f.harvest_contextual_callbacks(x.at(c.routine), c.known_mask, c.regs, 0, c.branch_mode, Flow::CallSite);
        std::vector<u32> expected;
        for (const std::string& label : c.seeds) expected.push_back(x.at(label));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(thumb_seed_addresses(f), expected);
        for (const u32 a : expected) EXPECT_TRUE(f.callback_keys.contains(seed_key(a, CpuMode::Thumb)));

        // Closed window: nothing at all.
        FunctionFinder closed = x.finder();
        closed.harvest_contextual_callbacks(x.at(c.routine), c.known_mask, c.regs, 0, c.branch_mode,
                                            Flow::CallSite);
        EXPECT_TRUE(closed.pending_callback_seeds.empty());
        EXPECT_TRUE(closed.call_site_contexts.contexts.empty());
        EXPECT_TRUE(closed.branch_sites.sites.empty());
    }
}

TEST(ContextualCallbacks, ShiftsAndNarrowLoadsFollowTheHardware) {
    const FinderFixture& x = finder_fixture("contextual_callbacks");
    const u32 taken = x.at("cb_taken");
    struct Case {
        const char* routine;
        const char* what;
        u8 known_mask;
        std::array<u32, 4> regs;  // r3 = f(r0) + r1
        bool seeds_taken;
    };
    const Case cases[] = {
        {"lsr_32_add", "LSR #32 gives 0", 0x3, {0xFFFF, taken + 1, 0, 0}, true},
        {"asr_32_add", "ASR #32 of a negative value gives -1", 0x3, {0x80000000, taken + 2, 0, 0}, true},
        {"asr_32_add", "ASR #32 of a positive value gives 0", 0x3, {0x7FFFFFFF, taken + 1, 0, 0}, true},
        {"lsl_add", "LSL #4", 0x3, {0x10, taken + 1 - 0x100, 0, 0}, true},
        {"ror_add", "a rotation is not followed", 0x7, {0, taken + 1, 0, 0}, false},
        {"signed_byte_add", "LDRSB sign-extends", 0x3, {1, taken + 2, 0, 0}, true},
        {"signed_byte_add", "a positive byte", 0x3, {0, taken, 0, 0}, true},
        {"lsr_32_add", "r1 unknown", 0x1, {0, taken + 1, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.routine) + ": " + c.what);
        FunctionFinder f = x.windowed();
        f.harvest_contextual_callbacks(x.at(c.routine), c.known_mask, c.regs, 0, false, Flow::CallSite);
        EXPECT_EQ(thumb_seed_addresses(f), c.seeds_taken ? std::vector<u32>{taken} : std::vector<u32>{});
    }
}

TEST(ContextualCallbacks, VeneerSeedsAreCountedOnceAndRejectedEntriesDoNothing) {
    const FinderFixture& x = finder_fixture("contextual_callbacks");
    const u32 veneer = x.at("calls_veneer");
    const u32 taken = x.at("cb_taken");
    FunctionFinder f = x.windowed();
    f.harvest_contextual_callbacks(veneer, 0x8, {0, 0, 0, taken + 1}, 0, false, Flow::CallSite);
    f.harvest_contextual_callbacks(veneer, 0x9, {5, 0, 0, taken + 1}, 0, false, Flow::CallSite);
    EXPECT_EQ(f.pending_callback_seeds.size(), 1u);
    EXPECT_EQ(f.stats.callback_seeds, 1u);
    EXPECT_EQ(f.call_site_contexts.contexts.size(), 2u);

    // Depth 16, an odd address, outside the image, inside data: not even recorded.
    FunctionFinder g = x.windowed();
    g.add_data_range(veneer, veneer + 4, "table");
    g.harvest_contextual_callbacks(veneer, 0x8, {0, 0, 0, taken + 1}, 16, false, Flow::CallSite);
    g.harvest_contextual_callbacks(veneer + 1, 0x8, {0, 0, 0, taken + 1}, 0, false, Flow::CallSite);
    g.harvest_contextual_callbacks(x.end(), 0x8, {0, 0, 0, taken + 1}, 0, false, Flow::CallSite);
    g.harvest_contextual_callbacks(veneer, 0x8, {0, 0, 0, taken + 1}, 0, false, Flow::CallSite);
    EXPECT_TRUE(g.pending_callback_seeds.empty());
    EXPECT_TRUE(g.call_site_contexts.contexts.empty());
}

TEST(ContextualCallbacks, EachContextIsAnalysedOncePerFlow) {
    const FinderFixture& x = finder_fixture("contextual_callbacks");
    const u32 routine = x.at("stores_pool_pointer");
    const u32 stored = x.at("cb_stored");
    struct Case {
        Flow flow;
        FunctionFinder::CallbackContextSet FunctionFinder::*set;
    };
    const Case cases[] = {
        {Flow::CallSite, &FunctionFinder::call_site_contexts},
        {Flow::ByteDomainCallSite, &FunctionFinder::byte_domain_contexts},
        {Flow::BranchCallSite, &FunctionFinder::branch_call_site_contexts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(callback_flow_label(c.flow));
        FunctionFinder f = x.windowed();
        // An unknown register's word does not tell contexts apart.
        f.harvest_contextual_callbacks(routine, 0x1, {9, 1, 2, 3}, 0, false, c.flow);
        ASSERT_EQ(f.pending_callback_seeds.size(), 1u);
        f.pending_callback_seeds.clear();
        f.callback_keys.clear();
        f.harvest_contextual_callbacks(routine, 0x1, {9, 4, 5, 6}, 0, false, c.flow);
        EXPECT_TRUE(f.pending_callback_seeds.empty()) << "the same context ran again";
        EXPECT_EQ((f.*c.set).contexts, (std::set<FunctionFinder::CallbackContext>{{routine, 1, 9, 0, 0, 0}}));
        // Another value is another context.
        f.harvest_contextual_callbacks(routine, 0x1, {10, 0, 0, 0}, 0, false, c.flow);
        EXPECT_EQ(thumb_seed_addresses(f), std::vector<u32>{stored});
    }

    // Branch mode keys on the address alone.
    FunctionFinder f = x.windowed();
    f.harvest_contextual_callbacks(routine, 0, {}, 0, true, Flow::CallSite);
    f.pending_callback_seeds.clear();
    f.callback_keys.clear();
    f.harvest_contextual_callbacks(routine, 0, {}, 0, true, Flow::CallSite);
    EXPECT_TRUE(f.pending_callback_seeds.empty());
    EXPECT_EQ(f.branch_sites.sites, (std::unordered_set<u32>{routine}));
    EXPECT_TRUE(f.call_site_contexts.contexts.empty());
}

TEST(ContextualCallbacks, BudgetMessagesPrintOncePerFinder) {
    const FinderFixture& x = finder_fixture("contextual_callbacks");
    const u32 a = x.at("stores_pool_pointer");
    const u32 b = x.at("compare_zero");
    const u32 c = x.at("masked_dispatch");
    struct Case {
        Flow flow;
        bool branch_mode;
        const char* message;
    };
    const Case cases[] = {
        {Flow::CallSite, false,
         "[finder] callback call-site analysis budget exhausted; additional contexts remain unexamined\n"},
        {Flow::ByteDomainCallSite, false,
         "[finder] callback byte-domain call-site analysis budget exhausted; additional contexts remain "
         "unexamined\n"},
        {Flow::BranchCallSite, false,
         "[finder] callback branch call-site analysis budget exhausted; additional contexts remain "
         "unexamined\n"},
        {Flow::CallSite, true,
         "[finder] callback branch analysis budget exhausted; additional branch contexts remain unexamined\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        FunctionFinder f = x.windowed();
        f.call_site_contexts.limit = 2;
        f.byte_domain_contexts.limit = 2;
        f.branch_call_site_contexts.limit = 2;
        f.branch_sites.limit = 2;
        testing::internal::CaptureStderr();
        for (const u32 at : {a, b, c, c, a}) {
            f.harvest_contextual_callbacks(at, 0x1, {1, 0, 0, 0}, 0, k.branch_mode, k.flow);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.message);
        // The third address was ignored: a full set takes nothing new.
        EXPECT_EQ(f.call_site_contexts.contexts.size() + f.byte_domain_contexts.contexts.size() +
                      f.branch_call_site_contexts.contexts.size() + f.branch_sites.sites.size(),
                  2u);
        EXPECT_EQ(thumb_seed_addresses(f), (std::vector<u32>{x.at("cb_stored"), x.at("cb_fallthrough")}));
    }

    // At the real limit: the 4,097th branch site is the first refused.
    FunctionFinder f = x.windowed();
    for (u32 i = 0; i < 4096; ++i) f.branch_sites.sites.insert(0x09000000 + 2 * i);
    testing::internal::CaptureStderr();
    f.harvest_contextual_callbacks(a, 0, {}, 0, true, Flow::CallSite);
    f.harvest_contextual_callbacks(b, 0, {}, 0, true, Flow::CallSite);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[finder] callback branch analysis budget exhausted; additional branch contexts remain unexamined\n");
    EXPECT_TRUE(f.pending_callback_seeds.empty());
}

TEST(ContextualCallbacks, CallersQueueTheSeedsOfTheRealAnalysis) {
    const FinderFixture& x = finder_fixture("contextual_callbacks");

    // The walker at a call with r0 = 2 known.
    FunctionFinder f = x.windowed();
    f.discover_one(x.at("walk_known_argument"), CpuMode::Thumb, "", 0, false);
    EXPECT_TRUE(f.call_site_contexts.contexts.contains({x.at("dispatch_by_r0"), 1, 2, 0, 0, 0}));
    EXPECT_TRUE(f.callback_keys.contains(seed_key(x.at("cb_two"), CpuMode::Thumb)));
    EXPECT_FALSE(f.callback_keys.contains(seed_key(x.at("cb_one"), CpuMode::Thumb)));

    // The walker with r0 a loaded byte: all 256 values, one of them selects.
    FunctionFinder g = x.windowed();
    g.discover_one(x.at("walk_byte_argument"), CpuMode::Thumb, "", 0, false);
    EXPECT_EQ(g.byte_domain_contexts.contexts.size(), 256u);
    EXPECT_TRUE(g.callback_keys.contains(seed_key(x.at("cb_fallthrough"), CpuMode::Thumb)));

    // The run loop over a deferred site, walking what the site stores.
    FunctionFinder h = x.windowed();
    h.deferred_callback_sites = {x.at("stores_pool_pointer")};
    h.run(256);
    EXPECT_TRUE(h.function_index.contains(seed_key(x.at("cb_stored"), CpuMode::Thumb)));
    EXPECT_EQ(h.branch_sites.sites, (std::unordered_set<u32>{x.at("stores_pool_pointer")}));
}

}  // namespace
}  // namespace korvane
