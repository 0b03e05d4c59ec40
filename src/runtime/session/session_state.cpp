#include "src/runtime/session/session_state.h"

#include "src/runtime/session/frame_traces.h"

namespace korvane {

SessionState::~SessionState() { session_wram_trace_close(*this); }

}  // namespace korvane
