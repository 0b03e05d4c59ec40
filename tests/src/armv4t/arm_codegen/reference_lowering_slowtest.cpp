// The whole-instruction table built by the GCC-compatible back end.
#include <gtest/gtest.h>

#include "tests/src/armv4t/arm_codegen/reference_lowering_cases.h"

namespace {

TEST(ReferenceLoweringSlow, EveryConditionUnderGcc) { kvtest::run_reference_cases(korvane::HealBackend::gcc); }

}  // namespace
