// The executable hash reads the file KV_TEST_EXECUTABLE_PATH names, when set
// (empty included); otherwise the running executable, as the program does.
#include "src/platform/env.h"
#include "src/platform/paths.h"
#include "src/runtime/diagnostics/replay_host.h"

namespace korvane {

std::string diagnostic_executable_path() {
    return platform::env_get("KV_TEST_EXECUTABLE_PATH").value_or(platform::executable_path());
}

}  // namespace korvane
