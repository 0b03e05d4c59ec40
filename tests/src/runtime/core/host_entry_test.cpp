// The host entry into guest code: a cycle of translated functions that pass
// control to each other for ever, by named tail calls and through the
// dispatcher, compiled here without sibling calls so that every transfer
// nests a host frame, as it does on a compiler that keeps them calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "src/runtime/core/runtime_arm.h"

namespace {

constexpr u32 kCycleA = 0x08000000, kCycleB = 0x08000010, kCycleC = 0x08000020, kCycleD = 0x08000030;
constexpr u32 kCycleExit = 0x08000100;

// What the cycle did: the passes it made, a hash of the order in which the
// functions ran, and the deepest host frame any of them saw.
struct CycleRun {
    u64 passes = 0;
    u64 stop_at = 0;
    u64 order = 0;
    std::uintptr_t deepest = UINTPTR_MAX;
    u64 nested_every = 0;  // 0: no nested entry
    u64 nested_passes = 0;
    int nesting = 0;
};
CycleRun g_cycle;

inline void cycle_visit(u32 step) {
    g_cycle.order = g_cycle.order * 1099511628211ull + step;
    const auto at = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (at < g_cycle.deepest) g_cycle.deepest = at;
}

#define KV_CYCLE_FN extern "C" __attribute__((noinline, optimize("no-optimize-sibling-calls"))) void

KV_CYCLE_FN cycle_b();
KV_CYCLE_FN cycle_d();

// A: a named tail call of B.
KV_CYCLE_FN cycle_a() {
    cycle_visit(1);
    g_cpu.R[4] += 1;
    g_cpu.R[15] = kCycleB;
    KORVANE_TAIL_CALL(cycle_b);
}

// B: through the dispatcher to C.
KV_CYCLE_FN cycle_b() {
    cycle_visit(2);
    g_cpu.R[5] ^= g_cpu.R[4] << 3;
    g_cpu.R[15] = kCycleC;
    KORVANE_TAIL_DISPATCH(kCycleC);
}

// C: a named tail call of D.
KV_CYCLE_FN cycle_c() {
    cycle_visit(3);
    g_cpu.R[6] += g_cpu.R[5] >> 5;
    g_cpu.R[15] = kCycleD;
    KORVANE_TAIL_CALL(cycle_d);
}

// D: back to A through the dispatcher, or out to the host once the passes are
// done. Every `nested_every` passes it enters guest code again from the host,
// as an interrupt entry does, and goes on once that inner cycle is done.
KV_CYCLE_FN cycle_d() {
    cycle_visit(4);
    ++g_cycle.passes;
    if (g_cycle.nesting == 0 && g_cycle.nested_every != 0 && g_cycle.passes % g_cycle.nested_every == 0) {
        const CycleRun outer = g_cycle;
        const ArmCpuState saved = g_cpu;
        g_cycle.nesting = 1;
        g_cycle.passes = 0;
        g_cycle.stop_at = 3000;
        runtime_dispatch_from_host(kCycleA);
        const u64 inner = g_cycle.passes;
        const std::uintptr_t deepest = g_cycle.deepest;
        const u64 order = g_cycle.order;
        g_cycle = outer;
        g_cycle.nested_passes += inner;
        g_cycle.order = order;
        if (deepest < g_cycle.deepest) g_cycle.deepest = deepest;
        g_cpu = saved;
    }
    if (g_cycle.passes == g_cycle.stop_at) {
        g_cpu.R[15] = kCycleExit;
        return;
    }
    g_cpu.R[15] = kCycleA;
    KORVANE_TAIL_DISPATCH(kCycleA);
}

const DispatchEntry kCycleTable[] = {
    {kCycleA, 0, 0, 0, cycle_a},
    {kCycleB, 0, 0, 0, cycle_b},
    {kCycleC, 0, 0, 0, cycle_c},
    {kCycleD, 0, 0, 0, cycle_d},
};
const NativeProgram kCycleProgram = {kCycleTable, 4, nullptr, 0, nullptr, 0};

// The registers and order hash the cycle leaves after `passes` passes, with
// `nested` inner cycles of 3000 passes that leave the registers as they were.
struct CycleExpect {
    u32 r4, r5, r6;
    u64 order;
};
CycleExpect cycle_expect(u64 passes, u64 nested_every) {
    CycleExpect e{0, 0, 0, 0};
    const auto pass = [](CycleExpect& s) {
        for (u32 step = 1; step <= 4; ++step) s.order = s.order * 1099511628211ull + step;
        s.r4 += 1;
        s.r5 ^= s.r4 << 3;
        s.r6 += s.r5 >> 5;
    };
    for (u64 p = 1; p <= passes; ++p) {
        pass(e);
        if (nested_every != 0 && p % nested_every == 0) {
            CycleExpect inner{e.r4, e.r5, e.r6, e.order};
            for (int i = 0; i < 3000; ++i) pass(inner);
            e.order = inner.order;
        }
    }
    return e;
}

class HostEntry : public ::testing::Test {
protected:
    void SetUp() override {
        runtime_init(nullptr);
        g_cpu = {};
        g_cpu.cpsr = ARM_MODE_SYS;
        runtime_select_native_program(&kCycleProgram);
    }
    void TearDown() override {
        runtime_select_native_program(nullptr);
        runtime_init(nullptr);
    }
};

// Far more transfers than the host stack could hold as nested frames: the
// cycle runs them all, in order, with the guest registers the passes give,
// and the host stack stays within the bound below the entry; a nested entry
// (an interrupt's) bounds its own cycle and leaves the outer one's bound as it
// found it.
TEST_F(HostEntry, ACycleOfTransfersKeepsTheHostStackBounded) {
    struct Case {
        const char* what;
        u64 passes;
        u64 nested_every;
    };
    const Case cases[] = {
        {"a cycle of 400,000 passes", 400000, 0},
        {"with a nested entry every 50,000 passes", 400000, 50000},
        {"a cycle that never meets the bound", 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_cpu.R[4] = g_cpu.R[5] = g_cpu.R[6] = 0;
        g_cycle = {};
        g_cycle.stop_at = c.passes;
        g_cycle.nested_every = c.nested_every;
        const auto entry = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        const std::uintptr_t low = g_runtime_transfer_stack_low, span = g_runtime_transfer_stack_span;
        runtime_dispatch_from_host(kCycleA);
        EXPECT_EQ(g_runtime_transfer_stack_low, low);
        EXPECT_EQ(g_runtime_transfer_stack_span, span);
        EXPECT_EQ(g_runtime_transfer_next, nullptr);

        const CycleExpect want = cycle_expect(c.passes, c.nested_every);
        EXPECT_EQ(g_cycle.passes, c.passes);
        EXPECT_EQ(g_cycle.nested_passes, c.nested_every == 0 ? 0 : c.passes / c.nested_every * 3000);
        EXPECT_EQ(g_cycle.order, want.order) << "the functions ran in another order";
        EXPECT_EQ(g_cpu.R[4], want.r4);
        EXPECT_EQ(g_cpu.R[5], want.r5);
        EXPECT_EQ(g_cpu.R[6], want.r6);
        EXPECT_EQ(g_cpu.R[15], kCycleExit);
        // Half the present-in-place budget (1 MiB by default) and the frames of
        // the last transfer; the nested entries' cycles start below the outer.
        const std::uintptr_t used = entry - g_cycle.deepest;
        EXPECT_LT(used, c.nested_every == 0 ? present_in_place_stack_budget() : 2 * present_in_place_stack_budget())
            << used << " bytes of host stack";
    }
}

}  // namespace
