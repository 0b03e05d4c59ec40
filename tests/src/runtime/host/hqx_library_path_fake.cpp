// The scaler library is looked for where KV_TEST_HQX_LIBRARY says (empty or
// unset: the program's folder is unknown).
#include "src/platform/env.h"
#include "src/runtime/host/hqx_filter.h"

namespace korvane {

std::string hqx_library_path() { return platform::env_get("KV_TEST_HQX_LIBRARY").value_or(""); }

}  // namespace korvane
