// The run loop's refill from deferred call sites, seen through a recording
// contextual callback analysis that answers with seeds of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "src/armv4t/finder/function_finder.h"
#include "tests/src/armv4t/finder/contextual_callbacks_fake.h"
#include "tests/src/armv4t/finder/finder_fixture.h"

namespace korvane {
namespace {

using contextual_callbacks_fake::Call;
using contextual_callbacks_fake::calls;
using contextual_callbacks_fake::reply;
using kvtest::walk_order;

TEST(FinderRunLoopRefill, DeferredSitesAreAnalysedWhenTheWorklistRunsDry) {
    const kvtest::FinderFixture& x = kvtest::finder_fixture("run_loop");
    const u32 site_low = x.at("a");
    const u32 site_high = x.at("b");
    const u32 found = x.at("thumb_eight");
    const u32 waiting = x.at("arm_eight");

    calls().clear();
    // The lower site's analysis finds a callback and a candidate that waits
    // for the worklist to run dry again.
    reply() = [&](FunctionFinder& f, const Call& call) {
        if (call.target != site_low) return;
        f.pending_callback_seeds.push_back(FunctionSeed{found, CpuMode::Thumb, "", 0, true, false});
        f.pending_callback_seeds.push_back(FunctionSeed{x.at("a1"), CpuMode::Arm, "", 0, true, false});
        f.deferred_callback_seeds.push_back(FunctionSeed{waiting, CpuMode::Arm, "", 0, true, false});
    };
    FunctionFinder f = x.finder();
    f.add_seed(FunctionSeed{x.at("a"), CpuMode::Arm, "", 0, false, false});
    f.deferred_callback_sites = {site_high, site_low};
    f.run(256);
    reply() = nullptr;

    ASSERT_EQ(calls().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const Call& call = calls()[i];
        EXPECT_EQ(call.target, i == 0 ? site_low : site_high);  // ascending
        EXPECT_EQ(call.known_mask, 0u);
        EXPECT_EQ(call.regs, (std::array<u32, 4>{}));
        EXPECT_EQ(call.depth, 0u);
        EXPECT_TRUE(call.branch_mode);
        EXPECT_EQ(call.flow, FunctionFinder::CallbackFlow::CallSite);
    }
    // a1 was walked already: only the new seed is queued, then the waiting one.
    EXPECT_EQ(walk_order(f), (std::vector<u32>{x.at("a"), x.at("a1"), found, waiting}));
    EXPECT_TRUE(f.deferred_callback_sites.empty());
    EXPECT_TRUE(f.deferred_callback_seeds.empty());
    EXPECT_EQ(f.stats.callback_seeds, 1u);  // the waiting one; the harvesters count their own
    EXPECT_EQ(f.stats.discovered_only_functions, 3u);
}

}  // namespace
}  // namespace korvane
