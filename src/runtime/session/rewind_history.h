// The rewind history's storage (RewindHistory in session_state.h): the
// newest state whole, each older one as the bytes in which it differs from
// the point after it.
#pragma once

#include <vector>

#include "src/platform/types.h"
#include "src/runtime/session/session_state.h"

namespace korvane {

// Keeps `state` as the newest point, taken at `frame`, swapping its bytes
// in (`state` is left holding storage to reuse); with the history full the
// oldest point goes. The history's capacity must not be 0.
void rewind_history_push(RewindHistory& history, u64 frame, std::vector<u8>& state);

// The state of the point at `index` (0: the oldest), written into `out`.
void rewind_history_state(const RewindHistory& history, size_t index, std::vector<u8>* out);

// Makes the point at `index` the newest, dropping the points after it;
// `state` is its state (from rewind_history_state), swapped in.
void rewind_history_cut(RewindHistory& history, size_t index, std::vector<u8>& state);

// Drops every point; the next capture falls one interval after `frame`, as if
// a point had been taken there.
void rewind_history_clear(RewindHistory& history, u64 frame);

}  // namespace korvane
