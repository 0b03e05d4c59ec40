// The presentation of each new guest frame in a windowed session, and the
// pause wait.
//
// With present-in-place (the default) the runtime calls
// `session_present_hook` from inside the guest's VBlank wait and the whole
// per-frame epilogue runs there: picture, sound, battery-save debounce, host
// services, pause, input replay, the diagnostic replay's frame boundary,
// frame limit and pacing. The guest then
// simply continues; the runtime unwinds its call chain only when the hook
// answers quit or the host services replaced the machine. Without
// present-in-place the frame loop presents each new frame after the slice
// that made it, through the same epilogue.
#pragma once

#include "src/platform/types.h"

namespace korvane {

struct SessionState;

// How long the pause wait sleeps between two presentations.
inline constexpr i64 kPauseWaitSleepNs = 10'000'000;

// Whether the session's diagnostic replay records, or plays back (also once
// the playback has ended or failed).
bool session_replay_recording(const SessionState& session);
bool session_replay_playing(const SessionState& session);

// The replay's frame boundary of a session that presents nothing (a
// headless playback): when the frame counter moved since the last boundary,
// the frame that ended is closed and the next one opened with `boundary`
// ('h' inside the guest, 'l' from the frame loop). Sets `quit` when the
// playback reached its end or diverged, or the frame limit is reached.
void session_replay_boundary(SessionState& session, char boundary);

// The frame-present hook of a headless playback: the boundary inside the
// guest at every new frame; true ends the session.
bool session_replay_present_hook(SessionState& session);

// The frame-present hook: presents a frame the picture processor finished
// since the last call and runs the epilogue; true ends the session.
bool session_present_hook(SessionState& session);

// The frame loop's presentation of the new frame (present-in-place off):
// the epilogue without the battery-save debounce and the pause wait, which
// the loop runs itself.
void session_present_from_loop(SessionState& session);

// While the game is paused (by the user, focus loss or the debug server) or
// the settings menu is open:
// host services, the current picture presented again, 10 ms of sleep, in a
// loop. On leaving a pause the pacer is reset and pending sound dropped.
// Answers the quit flag.
bool session_pause_wait(SessionState& session);

}  // namespace korvane
