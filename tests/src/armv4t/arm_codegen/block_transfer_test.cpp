// The block transfer lowering, compiled by tcc and run against the
// interpreter stepping the same words from the same state.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/src/armv4t/arm_codegen/block_transfer_cases.h"

namespace {

TEST(BlockTransfer, EveryFormUnderTcc) {
    kvtest::run_block_transfer(korvane::HealBackend::tcc, kvtest::block_transfer_cases());
}

TEST(BlockTransfer, OtherOperationsWriteNothing) {
    armv4t::Instr in{};
    in.op = armv4t::IrOp::ldr;
    std::ostringstream out;
    EXPECT_FALSE(armv4t::emit_block_transfer(out, in, {}, ""));
    EXPECT_EQ(out.str(), "");
}

}  // namespace
