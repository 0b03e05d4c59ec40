// The whole ALU table built by the GCC-compatible back end, which takes
// seconds over it; the fast tests run the same table through tcc.
#include <gtest/gtest.h>

#include "tests/src/armv4t/arm_codegen/data_processing_cases.h"

namespace {

TEST(DataProcessingSlow, EveryOperationAndOperandFormUnderGcc) {
    const std::vector<kvtest::CodegenCase> cases = kvtest::alu_table_cases();
    ASSERT_FALSE(cases.empty());
    kvtest::run_data_processing(korvane::HealBackend::gcc, cases);
}

}  // namespace
