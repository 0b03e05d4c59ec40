// The branch bodies built by the GCC-compatible back end.
#include <gtest/gtest.h>

#include "tests/src/armv4t/arm_codegen/branch_cases.h"

namespace {

TEST(BranchSlow, EveryBodyUnderGcc) { kvtest::run_body_cases(korvane::HealBackend::gcc, kvtest::branch_cases()); }

}  // namespace
