// The block transfer table built by the GCC-compatible back end.
#include <gtest/gtest.h>

#include "tests/src/armv4t/arm_codegen/block_transfer_cases.h"

namespace {

TEST(BlockTransferSlow, EveryFormUnderGcc) {
    const std::vector<kvtest::CodegenCase> cases = kvtest::block_transfer_cases();
    ASSERT_FALSE(cases.empty());
    kvtest::run_block_transfer(korvane::HealBackend::gcc, cases);
}

}  // namespace
