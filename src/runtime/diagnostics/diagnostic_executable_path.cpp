// The file the executable hash reads; the tests put another in its place.
#include "src/platform/paths.h"
#include "src/runtime/diagnostics/replay_host.h"

namespace korvane {

std::string diagnostic_executable_path() { return platform::executable_path(); }

}  // namespace korvane
