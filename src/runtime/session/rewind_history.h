// The rewind history's storage: points kept in the slots of one buffer
// (RewindHistory in session_state.h).
#pragma once

#include "src/platform/types.h"
#include "src/runtime/session/session_state.h"

namespace korvane {

// Keeps the `size` bytes at `state` as the newest point, taken at `frame`;
// with the history full the oldest point goes and its slot takes the new
// one. The buffer is mapped at the first point and moved into larger slots
// when a state outgrows them. False, the history unchanged, when the system
// has no memory for it. The history's capacity must not be 0.
bool rewind_history_push(RewindHistory& history, u64 frame, const u8* state, size_t size);

}  // namespace korvane
