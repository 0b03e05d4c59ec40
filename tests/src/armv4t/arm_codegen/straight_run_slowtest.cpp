// Straight runs that read the cartridge, built by the GCC-compatible driver.
#include <gtest/gtest.h>

#include "tests/src/armv4t/arm_codegen/straight_run_cases.h"

namespace {

TEST(StraightRunSlow, CartridgeLoadsRunLikeTheInterpreterUnderGcc) {
    kvtest::run_body_cases(korvane::HealBackend::gcc, kvtest::straight_run_cartridge_cases());
}

}  // namespace
