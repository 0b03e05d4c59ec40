// The multiply and swap lowerings, compiled by tcc and run against the
// interpreter stepping the same words from the same state.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/src/armv4t/arm_codegen/multiply_swap_cases.h"

namespace {

TEST(MultiplySwap, EveryFormUnderTcc) { kvtest::run_multiply_swap(korvane::HealBackend::tcc, kvtest::multiply_swap_cases()); }

// The cartridge prefetch model hears of a multiply's internal cycles once
// and of each of a swap's two accesses; code outside the cartridge has no
// prefetch buffer to correct.
TEST(MultiplySwap, PrefetchCorrectionsOnlyForCartridgeCode) {
    struct Row {
        armv4t::IrOp op;
        u32 pc;
        size_t corrections;
    };
    const Row rows[] = {
        {armv4t::IrOp::mul, 0x08000100u, 1}, {armv4t::IrOp::umlal, 0x0D000100u, 1},
        {armv4t::IrOp::swp, 0x08000100u, 2}, {armv4t::IrOp::swpb, 0x09000100u, 2},
        {armv4t::IrOp::mla, 0x03000100u, 0}, {armv4t::IrOp::swp, 0x02000100u, 0},
        {armv4t::IrOp::swpb, 0x0E000100u, 0},
    };
    for (const Row& r : rows) {
        armv4t::Instr in{};
        in.op = r.op;
        in.pc = r.pc;
        in.rd = 0, in.rn = 1, in.rs = 2, in.rm = 3;
        std::ostringstream out;
        const armv4t::CodegenCtx ctx;
        ASSERT_TRUE(armv4t::emit_multiply(out, in, ctx, "  ") || armv4t::emit_swap(out, in, ctx, "  "));
        const std::string text = out.str();
        size_t count = 0;
        for (size_t at = text.find("runtime_prefetch_adjust"); at != std::string::npos;
             at = text.find("runtime_prefetch_adjust", at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, r.corrections) << text;
    }
}

TEST(MultiplySwap, OtherOperationsWriteNothing) {
    armv4t::Instr in{};
    in.op = armv4t::IrOp::ldr;
    std::ostringstream out;
    EXPECT_FALSE(armv4t::emit_multiply(out, in, {}, ""));
    EXPECT_FALSE(armv4t::emit_swap(out, in, {}, ""));
    EXPECT_EQ(out.str(), "");
}

}  // namespace
