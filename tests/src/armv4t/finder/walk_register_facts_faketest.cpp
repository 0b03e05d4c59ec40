// The call-site callback pass of the walk, seen through a recording
// contextual callback analysis: one call with the known argument registers
// per BL pair, and 256 more for each unknown byte-sized argument.
#include <gtest/gtest.h>

#include <string>

#include "src/armv4t/finder/function_finder.h"
#include "tests/src/armv4t/finder/contextual_callbacks_fake.h"
#include "tests/src/armv4t/finder/finder_fixture.h"

namespace korvane {
namespace {

using contextual_callbacks_fake::Call;
using contextual_callbacks_fake::calls;
using Flow = FunctionFinder::CallbackFlow;

TEST(WalkCallSiteCallbacks, KnownArgumentsAndEveryValueOfAByte) {
    const kvtest::FinderFixture& x = kvtest::finder_fixture("walk_facts_thumb");
    const u32 target = x.at("thumb_target");
    struct Case {
        const char* entry;
        const char* what;
        u8 known_mask;            // of the first call
        std::array<u32, 4> regs;  // of the first call
        int byte_reg;             // the register the byte calls vary; -1: none
        bool is_signed;
        std::size_t total;        // calls of the whole walk
    };
    const Case cases[] = {
        {"call_byte", "r0 = 7 known, r1 a loaded byte", 0x1, {7, 0, 0, 0}, 1, false, 1 + 256},
        {"call_signed_byte", "r2 a signed byte", 0x0, {0, 0, 0, 0}, 2, true, 1 + 256},
        {"call_shifted_byte", "r3 the top byte of r0, r1 = 4 known", 0x2, {0, 4, 0, 0}, 3, false, 1 + 256},
        {"call_byte_twice", "the first call forgets the byte", 0x0, {0, 0, 0, 0}, 1, false, 1 + 256 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + ": " + c.what);
        calls().clear();
        FunctionFinder f = x.finder();
        f.discover_one(x.at(c.entry), CpuMode::Thumb, "", 0, false);

        ASSERT_EQ(calls().size(), c.total);
        const Call& first = calls()[0];
        EXPECT_EQ(first.target, target);
        EXPECT_EQ(first.known_mask, c.known_mask);
        EXPECT_EQ(first.regs, c.regs);
        EXPECT_EQ(first.depth, 0u);
        EXPECT_FALSE(first.branch_mode);
        EXPECT_EQ(first.flow, Flow::CallSite);
        for (u32 v = 0; v < 256; ++v) {
            const Call& call = calls()[1 + v];
            std::array<u32, 4> regs = c.regs;
            regs[c.byte_reg] = c.is_signed && v > 127 ? v - 256u : v;
            EXPECT_EQ(call.target, target);
            EXPECT_EQ(call.known_mask, c.known_mask | (1u << c.byte_reg));
            EXPECT_EQ(call.regs, regs) << v;
            EXPECT_EQ(call.flow, Flow::ByteDomainCallSite);
        }
        if (c.total == 1 + 256 + 1) {
            EXPECT_EQ(calls().back().target, x.at("irq_handler"));
            EXPECT_EQ(calls().back().flow, Flow::CallSite);
        }
    }
}

}  // namespace
}  // namespace korvane
