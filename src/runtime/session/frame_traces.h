// Diagnosis and scripted input of a session: the frame-phase ring written as
// CSV at exit, the per-frame guest memory write trace, the input-replay step
// and the demo key patterns. Each is switched on by an environment variable
// that the runner reads; all run on the guest thread.
#pragma once

#include <string>

#include "src/platform/types.h"

namespace korvane {

struct FramePhaseRing;
struct SessionState;

// Writes the header and the last min(count, 16384) records, oldest first, to
// the ring's path and prints "[frame-phase] dumped N frames -> path". Nothing
// happens when the ring is off or empty. A file that cannot be written is
// reported on stderr; false then.
bool frame_phase_dump(const FramePhaseRing& ring);

// Opens the WRAM write trace on `path` with the address window [low, high]
// and watches the six guest memories of the session's bus that meet the
// window. False (reported on stderr) when the file cannot be opened.
bool session_wram_trace_open(SessionState& session, const std::string& path, u32 low, u32 high);
// Adds one watched memory when it meets the window.
void session_wram_trace_add_region(SessionState& session, u32 base, const u8* live, u64 size);
// Once per completed frame: one JSON line per changed byte inside the window
// (none on the first pass, which only takes the starting contents).
void session_wram_trace_step(SessionState& session);
void session_wram_trace_close(SessionState& session);

// Once per frame while an input replay runs: the latest recorded key state
// at or before the current frame becomes the physical key input.
void session_input_replay_step(SessionState& session);

// First frame of the scripted demo keys, and the key mask for frame offset
// `n` from it under the strategy named (KORVANE_BOSS_STRATEGY). Every name
// answers the same pattern: Right held, A pressed for frames 18..49 of each
// 120, B for the first 3 of every 10.
inline constexpr u64 kDemoStrategyStartFrame = 14500;
u16 session_demo_strategy_keys(u64 n, const std::string& strategy);

}  // namespace korvane
