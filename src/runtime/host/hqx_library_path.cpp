#include "src/platform/paths.h"
#include "src/runtime/host/hqx_filter.h"

namespace korvane {

namespace {
std::string (*g_hqx_library_path_seam)() = nullptr;
}  // namespace

void set_hqx_library_path(std::string (*path)()) { g_hqx_library_path_seam = path; }

std::string hqx_library_path() {
    if (g_hqx_library_path_seam != nullptr) return g_hqx_library_path_seam();
    // The name is fixed: no "lib" prefix, whatever the host calls libraries.
    if (platform::executable_path().empty()) return {};
    return platform::executable_dir() + "/korvane-hqx.so";
}

}  // namespace korvane
