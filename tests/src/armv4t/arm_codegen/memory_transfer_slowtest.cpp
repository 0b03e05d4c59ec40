// The single transfer table built by the GCC-compatible back end.
#include <gtest/gtest.h>

#include "tests/src/armv4t/arm_codegen/memory_transfer_cases.h"

namespace {

TEST(MemoryTransferSlow, EveryFormUnderGcc) {
    const std::vector<kvtest::CodegenCase> cases = kvtest::memory_transfer_cases();
    ASSERT_FALSE(cases.empty());
    kvtest::run_memory(korvane::HealBackend::gcc, cases);
}

}  // namespace
