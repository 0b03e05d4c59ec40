// Which path runs the guest: the default one (translated code, overlays and
// the interpreter bridge) or the forced interpreter. Every path runs the
// guest exactly alike, so a session may go from one to the other at a frame
// boundary; the governor has it do so where the default path is measured
// slower. That happens where the bridge interprets much of the guest (code
// in work RAM rewritten before nearly every call stays on it) and its
// per-call costs outweigh what the native code around it saves.
//
// The governor measures the processor time of the guest's thread per frame
// over a window of frames on the path that runs, then over as many frames on
// the other, and keeps the cheaper one unless it is cheaper by less than
// kPathMargin. It looks again after kPathReviewFrames, twice as long after
// each trial that changed nothing (at most kPathReviewLimit). The default
// path is put to the trial only while it is settled (no compile waiting, no
// overlay made active during the window) and interprets at least
// kPathInterpretedPerFrame guest instructions a frame or enters the bridge
// kPathBridgeRunsPerFrame times (each run has costs of its own): elsewhere
// it is the faster path by far. Its own trial, after the forced interpreter ran, is
// measured once it has settled again (what the forced interpreter reached
// is compiled first), or after kPathSettleWindows windows.
//
// The core (path_governor_frame) is a plain function of its samples; the
// session's side (session_path_*) samples the runtime and applies the choice.
#pragma once

#include "src/platform/types.h"

namespace korvane {

struct SessionRun;
struct SessionState;

inline constexpr u64 kPathWarmFrames = 4;
inline constexpr u64 kPathWindowFrames = 12;
// A trial of the default path waits for it to settle (its compiles made, the
// overlays active) for at most this many windows.
inline constexpr u64 kPathSettleWindows = 8;
inline constexpr u64 kPathReviewFrames = 600;
inline constexpr u64 kPathReviewLimit = 9600;
inline constexpr u64 kPathInterpretedPerFrame = 8000;
inline constexpr u64 kPathBridgeRunsPerFrame = 64;
inline constexpr double kPathMargin = 0.05;
// KORVANE_PATH_GOVERNOR=alternate: the paths take turns every this many
// frames, whatever they cost (the tests' check that a change of paths
// leaves the machine as one path does).
inline constexpr u64 kPathAlternateFrames = 3;

// What the session saw at one frame boundary.
struct PathSample {
    u64 frame = 0;
    i64 cpu_ns = 0;         // processor time of the guest's thread
    u64 interpreted = 0;    // guest instructions interpreted so far
    u64 bridge_runs = 0;    // runs of the interpreter bridge so far
    u64 activations = 0;    // overlays compiled (or loaded from the cache) and made active so far
    bool forced = false;    // the path that ran up to this boundary
    bool settled = true;    // no compile is waiting
};

struct PathGovernor {
    enum class Phase : u8 { off, warm, measure, trial, idle, alternate };
    Phase phase = Phase::off;
    bool want_forced = false;  // the path the governor asks for from now on
    u64 next_frame = 0;        // warm and idle: the frame the next window starts at; alternate: the next turn
    u64 review = kPathReviewFrames;
    // The window under way: the boundary it started at (and so its path).
    bool window_open = false;
    bool window_settled = true;  // no frame of the window found a compile waiting
    PathSample first;
    double kept_ns_per_frame = 0;  // the window before a trial, on the path it left
    u64 unsettled_windows = 0;     // trial windows of the default path passed over
};

// Starts the governor at `frame` on the default path; `alternate`: the
// paths take turns every kPathAlternateFrames frames.
void path_governor_start(PathGovernor& g, u64 frame, bool alternate = false);

// One frame boundary; the path wanted from now on (true: forced).
bool path_governor_frame(PathGovernor& g, const PathSample& s);

// Starts the governor when this session may change paths: the default path
// chosen, overlays on, and nothing that needs the frame boundaries where one
// path takes them (a diagnostic replay recorded or played, an input replay
// or record, the demo's keys) nor the debug server, a step limit, the
// instruction trace, a forced-step hook or strict static mode.
// KORVANE_PATH_GOVERNOR=0 leaves it off, "alternate" has the paths take
// turns.
void session_path_governor_begin(const SessionRun& run, SessionState& state);

// A frame boundary inside the guest (a present hook): feeds the governor and,
// when it asks for the other path, has the guest unwind at this frame end so
// that the frame loop can change paths.
void session_path_frame_in_hook(SessionState& state);

// After a slice, in the frame loop: feeds a new frame to the governor, and
// changes paths when it asks for it and the CPU is where a change is safe
// (User or System mode, no interrupt handler under way, not halted).
void session_path_after_slice(SessionState& state);

}  // namespace korvane
