#include "src/platform/paths.h"
#include "src/runtime/host/hqx_filter.h"

namespace korvane {

std::string hqx_library_path() {
    // The name is fixed: no "lib" prefix, whatever the host calls libraries.
    if (platform::executable_path().empty()) return {};
    return platform::executable_dir() + "/korvane-hqx.so";
}

}  // namespace korvane
