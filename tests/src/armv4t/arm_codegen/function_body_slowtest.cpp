// Found and emitted function bodies built by the GCC-compatible driver.
#include <gtest/gtest.h>

#include "tests/src/armv4t/arm_codegen/function_body_cases.h"

namespace {

TEST(FunctionBodySlow, FoundFunctionsRunLikeTheInterpreterUnderGcc) {
    kvtest::run_body_cases(korvane::HealBackend::gcc, kvtest::function_body_cases());
}

}  // namespace
