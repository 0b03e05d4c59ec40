// Whole-machine state files of a session: numbered slots, the suspend state
// and its marker, and the periodic autosave that keeps the suspend state
// fresh.
//
// With a state folder the files are "state<n>", "suspend.state" and
// "suspend.pending" inside it; without one they lie beside the ROM, named
// after it with the extension replaced by ".state<n>", ".suspend.state" and
// ".suspend.pending".
#pragma once

#include <string>

#include "src/platform/types.h"
#include "src/runtime/session/save_state.h"

namespace korvane {

struct Args;
struct SessionState;

// What the session's state files are written from and restored into: the
// bus, the picture processor, the ROM digest, the step, halted-cycle and frame
// counters and the process-wide mod state registry.
debug::SnapshotContext session_snapshot_context(SessionState& session);

std::string session_state_slot_path(const Args& args, int slot);
std::string session_suspend_state_path(const Args& args);
std::string session_suspend_marker_path(const Args& args);

// Removes the suspend marker; a missing file or a failed removal is ignored.
void session_clear_suspend_marker(const Args& args);

// Writes the machine state into a state slot or suspend file, making the
// folder it goes into (the state folder) when it is missing: the folder
// appears with the first file written into it.
bool session_write_state_file(SessionState& session, const std::string& path, std::string* error);

// Sets up the autosave: on when the game's autosave period is not 0, resume
// is on and the session may autosave (`allowed`: a window, no debug port, no
// input replay, no "--load-state", no "--replay-diagnostic"); the first one
// falls one period after `frame`.
void session_autosave_begin(SessionState& session, bool allowed, u64 frame);

// Writes the suspend state and its marker at `frame` and schedules the next
// autosave one period later. The first failure of a run of failures is
// reported on stderr; a missing marker every time.
void session_autosave(SessionState& session, u64 frame);

}  // namespace korvane
