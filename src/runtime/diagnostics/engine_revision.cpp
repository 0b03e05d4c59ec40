// The engine's source revision, given by the build (cmake/EngineRevision.cmake).
#include "src/runtime/diagnostics/replay_host.h"

#ifndef KV_ENGINE_REVISION
#define KV_ENGINE_REVISION "000000000000"
#endif

namespace korvane {

const char* diagnostic_engine_revision() { return KV_ENGINE_REVISION; }

}  // namespace korvane
