// The executable hash reads the file KV_TEST_EXECUTABLE_PATH names, when set
// (empty included); otherwise the running executable, as the program does.
#include "src/platform/env.h"
#include "src/platform/paths.h"
#include "src/runtime/diagnostics/replay_host.h"

namespace {

std::string test_diagnostic_executable_path() {
    return korvane::platform::env_get("KV_TEST_EXECUTABLE_PATH").value_or(korvane::platform::executable_path());
}

const bool diagnostic_executable_path_installed =
    (korvane::set_diagnostic_executable_path(test_diagnostic_executable_path), true);

}  // namespace
