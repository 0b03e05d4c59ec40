// The scaler library is looked for where KV_TEST_HQX_LIBRARY says (empty or
// unset: the program's folder is unknown).
#include "src/platform/env.h"
#include "src/runtime/host/hqx_filter.h"

namespace {

std::string test_hqx_library_path() { return korvane::platform::env_get("KV_TEST_HQX_LIBRARY").value_or(""); }

const bool hqx_library_path_installed = (korvane::set_hqx_library_path(test_hqx_library_path), true);

}  // namespace
