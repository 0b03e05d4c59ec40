// The order of one interpreted instruction, seen by a recording mod hook: the
// hook first (before the yield check, with every earlier cycle ticked and the
// tick label back at "gen"), then the yield check, the instruction and its
// tick; a hook that takes the address or a yield stops the instruction. The
// same on the bridge and the forced step, with the fast paths on and off.
#include <gtest/gtest.h>

#include <vector>

#include "machine/ppu/gba_ppu.h"
#include "src/armv4t/miss/interp_bridge.h"
#include "src/runtime/core/mod_function_hooks.h"
#include "tests/src/armv4t/miss/guest_fixture.h"
#include "tests/src/armv4t/miss/mod_function_hooks_fake.h"

namespace {

using namespace misstest;

using misstest::kCode;
constexpr u32 kReturn = 0x03000200;

class InterpOrder : public GuestFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        korvane::set_active_ppu(&ppu_);
        const bool fast = GetParam();
        korvane::set_interp_fast_paths({fast, fast, fast, fast, fast, fast, fast, fast});
        g_hook_calls.clear();
        g_hook_takes_pc = 0;
        g_mod_function_hooks_registered = 1;
        // r0 counts up; a store and a load in IWRAM between; then return.
        put_arm(kCode, {arm::mov_imm(0, 1), arm::add_imm(0, 0, 1), 0xE58D0000u /* str r0, [sp] */,
                        arm::add_imm(0, 0, 1), 0xE59D1000u /* ldr r1, [sp] */, arm::kBxLr});
        g_cpu.R[14] = kReturn;
        g_cpu.R[15] = kCode;
    }
    void TearDown() override {
        g_mod_function_hooks_registered = 0;
        g_runtime_break_pc.store(0);
        korvane::set_interp_fast_paths({});
        korvane::set_active_ppu(nullptr);
        GuestFixture::TearDown();
    }

    // The hook's view of each instruction of the program, in order, up to
    // the one at `last`.
    std::vector<u32> pcs_up_to(u32 last) const {
        std::vector<u32> pcs;
        for (u32 pc = kCode; pc <= last; pc += 4) pcs.push_back(pc);
        return pcs;
    }
    static std::vector<u32> seen_pcs() {
        std::vector<u32> pcs;
        for (const HookCall& c : g_hook_calls) pcs.push_back(c.pc);
        return pcs;
    }

    gba::GbaPpu ppu_;
};

// What every hook call must show: the registers before the instruction, the
// clock with every earlier instruction ticked, no forced-step flag, "gen".
void expect_calls_in_order(const std::vector<u32>& r0_before) {
    ASSERT_EQ(g_hook_calls.size(), r0_before.size());
    for (size_t i = 0; i < g_hook_calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_hook_calls[i].r0, r0_before[i]);
        EXPECT_EQ(g_hook_calls[i].thumb, 0u);
        EXPECT_EQ(g_hook_calls[i].step_active, 0);
        EXPECT_EQ(g_hook_calls[i].label, "gen");
        if (i > 0) {
            EXPECT_GT(g_hook_calls[i].clock, g_hook_calls[i - 1].clock) << "the previous tick came first";
        }
    }
}

TEST_P(InterpOrder, BridgeAsksTheHookBeforeEachInstructionWithTheClockSettled) {
    EXPECT_EQ(runtime_bridge_interpret(kCode, 0, 0, 0), 1);
    EXPECT_EQ(seen_pcs(), pcs_up_to(kCode + 20));
    expect_calls_in_order({0, 1, 2, 2, 3, 3});
    EXPECT_EQ(g_cpu.R[15], kReturn);
    EXPECT_EQ(g_cpu.R[1], 2u);
    EXPECT_GT(g_runtime_cycles, g_hook_calls.back().clock) << "the last instruction ticked";
}

TEST_P(InterpOrder, ABridgeRunEndsUnrunWhereTheHookTakesTheCall) {
    g_hook_takes_pc = kCode + 12;
    EXPECT_EQ(runtime_bridge_interpret(kCode, 0, 0, 0), 1);
    EXPECT_EQ(seen_pcs(), pcs_up_to(kCode + 12));
    EXPECT_EQ(g_cpu.R[0], 2u) << "the instruction the hook took did not run";
    EXPECT_EQ(g_runtime_cycles, g_hook_calls.back().clock) << "nor ticked";
}

TEST_P(InterpOrder, TheYieldCheckComesAfterTheHookAndBeforeTheInstruction) {
    g_runtime_break_pc.store(kCode + 8);
    EXPECT_EQ(runtime_bridge_interpret(kCode, 0, 0, 0), 1);
    EXPECT_EQ(seen_pcs(), pcs_up_to(kCode + 8));
    EXPECT_EQ(g_cpu.R[15], kCode + 8);
    EXPECT_EQ(g_cpu.R[0], 2u);
    EXPECT_EQ(g_runtime_cycles, g_hook_calls.back().clock);
}

TEST_P(InterpOrder, ForcedStepsAskTheHookOnceEachAndStopWhereItTakesTheCall) {
    g_hook_takes_pc = kCode + 8;
    for (int i = 0; i < 3; ++i) runtime_force_interp_step();
    EXPECT_EQ(seen_pcs(), (std::vector<u32>{kCode, kCode + 4, kCode + 8}));
    expect_calls_in_order({0, 1, 2});
    EXPECT_EQ(g_cpu.R[15], kCode + 8);
    EXPECT_EQ(g_runtime_cycles, g_hook_calls.back().clock);
}

INSTANTIATE_TEST_SUITE_P(FastPaths, InterpOrder, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

}  // namespace
