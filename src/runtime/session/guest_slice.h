// The unit of guest execution, and what follows every state load.
#pragma once

#include <string>

#include "src/platform/types.h"

namespace korvane {

struct SessionState;

// Longest a halted slice advances the machine: one frame.
inline constexpr u32 kHaltedSliceBudget = 280896;

// Runs one guest slice: makes finished overlays callable, then either
// advances a halted CPU event by event (at most one frame, ending early when
// it wakes), or interprets one instruction when forced, or dispatches the
// translated code at R[15] until the runtime yields. Always true.
bool session_guest_slice(SessionState& session);

// Most forced interpretation steps one call of session_forced_slices joins;
// the frame loop's own checks run at least this often.
inline constexpr u64 kMaxJoinedSlices = 4096;

// Runs forced interpretation slices (g_force_interp set, the CPU not halted)
// back to back, at most `max_slices` (at least 1) and kMaxJoinedSlices of
// them, for as long as the frame loop of a windowless session would find
// nothing to do between two of them: the run ends after the slice that
// halts the CPU, moves the frame counter or the picture's line, loads a
// state, writes save memory or sets `quit`, and after the first slice when
// the frame limit was already reached. The session's counters end as
// slice-by-slice calls of session_guest_slice leave them. Any other slice
// runs alone. Returns the slices run.
u64 session_forced_slices(SessionState& session, u64 max_slices);

// Loads a state file and, on success, brings the session in line with it:
// mod voices stopped, the held keys re-applied, the frame counter copied,
// the cycle clock and fingerprint ring reset and the state epoch advanced.
// The machine itself stays exactly as loaded: a run continued from a state
// reaches the same state as a straight run. On failure nothing changes.
bool session_load_state_file(SessionState& session, const std::string& path, std::string* error);

// The steps after any state load (also those of the debug server).
void session_after_state_load(SessionState& session);

// Frame-present hook of windowless present-in-place runs: true (unwind) once
// `frames` frames were presented since the start frame; a negative limit
// never ends the run.
bool session_headless_present_hook(SessionState& session);

}  // namespace korvane
