// The multiply and swap table built by the GCC-compatible back end.
#include <gtest/gtest.h>

#include "tests/src/armv4t/arm_codegen/multiply_swap_cases.h"

namespace {

TEST(MultiplySwapSlow, EveryFormUnderGcc) {
    const std::vector<kvtest::CodegenCase> cases = kvtest::multiply_swap_cases();
    ASSERT_FALSE(cases.empty());
    kvtest::run_multiply_swap(korvane::HealBackend::gcc, cases);
}

}  // namespace
