// The file the executable hash reads; the tests put another in its place.
#include "src/platform/paths.h"
#include "src/runtime/diagnostics/replay_host.h"

namespace korvane {

namespace {
std::string (*g_diagnostic_executable_path_seam)() = nullptr;
}  // namespace

void set_diagnostic_executable_path(std::string (*path)()) { g_diagnostic_executable_path_seam = path; }

std::string diagnostic_executable_path() {
    if (g_diagnostic_executable_path_seam != nullptr) return g_diagnostic_executable_path_seam();
    return platform::executable_path();
}

}  // namespace korvane
