// Call-return stack: push, return matching, cancel, floor, eviction, restore.
#include <gtest/gtest.h>

#include <vector>

#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_arm_internal.h"

namespace {

using korvane::runtime_arm::call_stack_hostless;
using korvane::runtime_arm::call_stack_set_floor;

class CallStack : public ::testing::Test {
protected:
    void SetUp() override {
        runtime_init(nullptr);
        call_stack_set_floor(0);
    }
    void TearDown() override {
        runtime_init(nullptr);
        call_stack_set_floor(0);
    }
    static std::vector<u32> entries() {
        return {runtime_call_stack_data(), runtime_call_stack_data() + runtime_call_stack_depth()};
    }
    // A full stack of 0x1000, 0x1004, ... restored (host-less), then marked.
    static void fill(u32 hostless) {
        std::vector<u32> all(1024);
        for (u32 i = 0; i < 1024; ++i) all[i] = 0x1000 + 4 * i;
        runtime_call_stack_restore(all.data(), 1024);
        // Entries at and above `hostless` have native frames: pop them and push them back.
        runtime_call_stack_restore(all.data(), hostless);
        for (u32 i = hostless; i < 1024; ++i) runtime_call_push_return(all[i]);
    }
};

TEST_F(CallStack, PushClearsBitZeroAndReturnsMatchEitherForm) {
    runtime_call_push_return(0x08000105);
    EXPECT_EQ(entries(), std::vector<u32>{0x08000104});
    EXPECT_EQ(runtime_call_should_return(0x08000105), 1);
    EXPECT_EQ(runtime_call_stack_depth(), 0u);
    runtime_call_push_return(0x08000104);
    EXPECT_EQ(runtime_call_should_return(0x08000105), 1);
}

TEST_F(CallStack, ADeeperMatchPopsEverythingAboveIt) {
    for (u32 pc : {0x100u, 0x200u, 0x300u, 0x400u}) runtime_call_push_return(pc);
    EXPECT_EQ(runtime_call_should_return(0x500), 0);
    EXPECT_EQ(runtime_call_stack_depth(), 4u);
    EXPECT_EQ(runtime_call_should_return(0x200), 1);
    EXPECT_EQ(entries(), std::vector<u32>{0x100});
}

TEST_F(CallStack, ReturnsNeverPopBelowTheFloor) {
    runtime_call_push_return(0x100);
    runtime_call_push_return(0x200);
    call_stack_set_floor(2);
    EXPECT_EQ(runtime_call_should_return(0x200), 0);
    EXPECT_EQ(runtime_call_should_return(0x100), 0);
    runtime_call_cancel_return(0x200);
    EXPECT_EQ(runtime_call_stack_depth(), 2u);
    runtime_call_push_return(0x300);
    EXPECT_EQ(runtime_call_should_return(0x100), 0);
    EXPECT_EQ(runtime_call_should_return(0x300), 1);
    EXPECT_EQ(runtime_call_stack_floor(), 2u);
}

TEST_F(CallStack, CancelPopsOnlyAMatchingTop) {
    runtime_call_push_return(0x100);
    runtime_call_push_return(0x200);
    runtime_call_cancel_return(0x100);
    EXPECT_EQ(runtime_call_stack_depth(), 2u);
    runtime_call_cancel_return(0x201);
    EXPECT_EQ(entries(), std::vector<u32>{0x100});
}

TEST_F(CallStack, RestoreMarksEntriesHostlessAndPopsLowerTheMark) {
    std::vector<u32> many(2000);
    for (u32 i = 0; i < 2000; ++i) many[i] = 2 * i;
    runtime_call_stack_restore(many.data(), 2000);
    EXPECT_EQ(runtime_call_stack_depth(), 1024u);
    EXPECT_EQ(runtime_call_stack_data()[1023], 2046u);
    EXPECT_EQ(call_stack_hostless(), 1024u);
    EXPECT_EQ(runtime_call_should_return(2 * 10), 1);
    EXPECT_EQ(call_stack_hostless(), 10u);
}

TEST_F(CallStack, FullStackEvictsTheOldestHalfOfTheHostlessEntries) {
    struct Case {
        u32 floor, hostless, evicted;
    };
    for (const Case c : {Case{0, 1024, 512}, Case{0, 1, 1}, Case{4, 10, 3}, Case{0, 2, 1}}) {
        SCOPED_TRACE(testing::Message() << "floor " << c.floor << " host-less " << c.hostless);
        SetUp();
        fill(c.hostless);
        call_stack_set_floor(c.floor);
        const u64 evictions = g_runtime_call_return_evictions.load();
        testing::internal::CaptureStderr();
        runtime_call_push_return(0x0800FFF0);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_runtime_call_return_evictions.load(), evictions + 1);
        EXPECT_EQ(runtime_call_stack_depth(), 1024 - c.evicted + 1);
        EXPECT_EQ(call_stack_hostless(), c.hostless - c.evicted);
        const u32* data = runtime_call_stack_data();
        for (u32 i = 0; i < c.floor; ++i) EXPECT_EQ(data[i], 0x1000 + 4 * i);
        EXPECT_EQ(data[c.floor], 0x1000 + 4 * (c.floor + c.evicted));
        EXPECT_EQ(data[runtime_call_stack_depth() - 1], 0x0800FFF0u);
        EXPECT_EQ(data[runtime_call_stack_depth() - 2], 0x1000u + 4 * 1023);
    }
}

TEST_F(CallStack, EvictionIsReportedAtPowersOfTwo) {
    std::vector<u32> counts;
    std::string out;
    for (int i = 0; i < 4; ++i) {
        fill(1024);
        testing::internal::CaptureStderr();
        runtime_call_push_return(0x08001235);
        out += testing::internal::GetCapturedStderr();
    }
    // The counter is process-wide: some of these four land on a power of two.
    EXPECT_NE(out.find("runtime_arm: evicted 512 host-less call-return entries at return_pc=0x08001234 "
                       "(eviction #"),
              std::string::npos)
        << out;
}

TEST_F(CallStack, OverflowWithNothingEvictableIsFatal) {
    EXPECT_DEATH(
        {
            g_runtime_trace_enabled = 1;
            fill(0);
            call_stack_set_floor(0);
            runtime_call_push_return(0x08004321);
        },
        "runtime_arm: generated call-return stack overflow at return_pc=0x08004320\n"
        "runtime_trace: last 96 event\\(s\\)\n  #[0-9]+ call ");
    EXPECT_DEATH(
        {
            fill(8);
            call_stack_set_floor(8);
            runtime_call_push_return(0x100);
        },
        "call-return stack overflow at return_pc=0x00000100");
}

TEST_F(CallStack, CallEventsAreTracedWithTheirOperation) {
    g_runtime_trace_enabled = 1;
    runtime_call_push_return(0x100);
    runtime_call_push_return(0x200);
    runtime_call_should_return(0x300);  // 3: not found
    runtime_call_should_return(0x200);  // 2: top
    runtime_call_push_return(0x300);
    runtime_call_should_return(0x100);  // 5: deeper
    runtime_call_should_return(0x100);  // 3 on an empty stack
    runtime_call_push_return(0x400);
    runtime_call_cancel_return(0x400);  // 4
    RuntimeTraceEntry e[9];
    ASSERT_EQ(runtime_trace_copy_recent(e, 9), 9u);
    g_runtime_trace_enabled = 0;
    const u32 expected[9][4] = {{0x100, 0x100, 1, 1}, {0x200, 0x200, 2, 1},      {0x300, 0x200, 2, 3},
                                {0x200, 0x200, 2, 2}, {0x300, 0x300, 2, 1},      {0x100, 0x100, 2, 5},
                                {0x100, 0xFFFFFFFF, 0, 3}, {0x400, 0x400, 1, 1}, {0x400, 0x400, 1, 4}};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e[i].kind, RUNTIME_TRACE_CALL);
        EXPECT_EQ(e[i].pc, expected[i][0]);
        EXPECT_EQ(e[i].addr, expected[i][1]);
        EXPECT_EQ(e[i].value, expected[i][2]);
        EXPECT_EQ(e[i].aux, expected[i][3]);
    }
}

}  // namespace
