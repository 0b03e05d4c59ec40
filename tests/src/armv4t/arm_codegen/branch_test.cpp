// Branch lowering: whole bodies compiled by tcc and run against the
// interpreter, and the text of the shapes a run cannot tell apart.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/src/armv4t/arm_codegen/branch_cases.h"

namespace {

TEST(Branch, EveryBodyUnderTcc) { kvtest::run_body_cases(korvane::HealBackend::tcc, kvtest::branch_cases()); }

armv4t::Instr branch(armv4t::IrOp op, u32 pc, u32 target, bool thumb = false) {
    armv4t::Instr in{};
    in.op = op;
    in.pc = pc;
    in.target = target;
    in.thumb = thumb;
    in.cond = armv4t::Cond::AL;
    return in;
}

std::string lower(const armv4t::Instr& in, const armv4t::CodegenCtx& ctx) {
    std::ostringstream out;
    EXPECT_TRUE(armv4t::emit_branch(out, in, ctx, "  "));
    return out.str();
}

// A BL that reads its own address: the link register, r15 and the refill,
// and nothing that would tick or touch the call-return stack.
TEST(Branch, CallToTheNextInstructionWritesOnlyRegistersAndRefill) {
    const armv4t::CodegenCtx ctx{};
    EXPECT_EQ(lower(branch(armv4t::IrOp::bl, 0x08000010u, 0x08000014u), ctx),
              "  g_cpu.R[14] = 0x08000014u;\n"
              "  g_cpu.R[15] = 0x08000014u;\n"
              "  _cyc_08000010 += (uint32_t)g_runtime_waits.n32[8] + (uint32_t)g_runtime_waits.s32[8];\n");
}

// Named functions are not consulted for code at a run-time base, and the
// refill is asked of the runtime.
TEST(Branch, RunTimeBaseIgnoresNamesAndAsksForTheRefill) {
    const std::unordered_map<u64, std::string> names = {{u64{0x03000100u} << 1, "func_03000100"}};
    armv4t::CodegenCtx ctx{};
    ctx.function_names = &names;
    ctx.pc_base = "_base";
    ctx.range_start = 0x03000000u;
    ctx.range_end = 0x03000010u;
    const std::string text = lower(branch(armv4t::IrOp::b, 0x03000004u, 0x03000100u), ctx);
    EXPECT_NE(text.find("_cyc_03000004 += runtime_refill_cycles((_base + 0x00000100u), 0u);\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("KORVANE_TAIL_DISPATCH((_base + 0x00000100u));\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("func_03000100"), std::string::npos) << text;
}

// The named call of a BL sits between the push and the cancel check, after
// the host-stack check that leaves the call to the host entry; with calls
// through the dispatcher it becomes a dispatch of the callee, which checks
// for itself.
TEST(Branch, NamedCallOrDispatchBetweenPushAndCancel) {
    const std::unordered_map<u64, std::string> names = {{u64{0x08000100u} << 1, "func_08000100"}};
    for (const bool through : {false, true}) {
        armv4t::CodegenCtx ctx{};
        ctx.function_names = &names;
        ctx.calls_through_dispatch = through;
        const std::string text = lower(branch(armv4t::IrOp::bl, 0x08000000u, 0x08000100u), ctx);
        const std::string call = through ? "  runtime_dispatch(0x08000100u);\n" : "  func_08000100();\n";
        const size_t push = text.find("runtime_call_push_return(0x08000004u);");
        const size_t at = text.find(call);
        const size_t cancel = text.find("if (g_cpu.R[15] != 0x08000004u) { runtime_call_cancel_return(0x08000004u)");
        const size_t deep =
            text.find("if (runtime_transfer_deferred(func_08000100)) { runtime_call_cancel_return(0x08000004u); return; }");
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_LT(push, at);
        EXPECT_LT(at, cancel);
        if (through) {
            EXPECT_EQ(deep, std::string::npos) << text;
        } else {
            EXPECT_LT(push, deep) << text;
            EXPECT_LT(deep, at) << text;
        }
    }
}

TEST(Branch, OtherOperationsWriteNothing) {
    std::ostringstream out;
    armv4t::Instr in{};
    for (const armv4t::IrOp op : {armv4t::IrOp::blx, armv4t::IrOp::mov, armv4t::IrOp::swi}) {
        in.op = op;
        EXPECT_FALSE(armv4t::emit_branch(out, in, {}, "  "));
    }
    EXPECT_EQ(out.str(), "");
}

}  // namespace
