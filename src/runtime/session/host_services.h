// The host services step: everything the host side of a windowed session
// does between guest frames, in one call. It pumps the window's events,
// captures rewind points, feeds the keys and the gyro to the machine, writes
// the input record, answers the observing debug server's queued state
// requests, runs the assist script, handles the host going to the background
// or ending the program, applies the solar, window and pause hotkeys,
// resolves fast-forward and the fast boot, and saves, loads and rewinds
// states. The present hook, the pause wait and the frame loop call it.
//
// A loaded or rewound state replaces the machine under the running call
// chain: the step then asks the runtime to unwind (a no-op outside the
// present hook), sets the last presented frame one below the new counter so
// the pacer waits for one frame, and resets the pacer.
#pragma once

#include "src/platform/types.h"

namespace korvane {

struct SessionState;

// Rewind history of a session: capacity (interval + 60 x seconds - 1) /
// interval + 1 points (0 without seconds), the interval 1 when 0 is given;
// the first capture falls at `frame`.
void session_rewind_begin(SessionState& session, u32 interval_frames, u32 seconds, u64 frame);

// One step. Does nothing without a window or an input source. `no_new_frame`:
// this call comes without a new frame (a replay's repeated boundary, or the
// frame loop's service while the guest makes no frames).
void session_host_services(SessionState& session, bool no_new_frame);

// Whether the session's assist tools may be used now: always when the game
// does not gate them, else while the menu's assist switch is on.
bool session_assist_allowed(const SessionState& session);

}  // namespace korvane
