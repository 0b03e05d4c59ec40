// The state of one game session, in one record.
//
// `korvane::run_game` owns a SessionState for the whole session, fills its
// borrowed pointers once the machine exists, and hands it by reference to the
// session's callables: the guest slice and runner hooks (runner_hooks.h), the
// battery-save flush (battery_save.h), the state slots and autosave
// (state_slots.h), the dumps (dump_files.h) and the frame traces
// (frame_traces.h). Each callable reads and writes only this record and the
// runtime's globals, so each can run without a frame loop around it.
//
// Everything here belongs to the thread that runs the guest, except
// `cheat_frames_applied`, which the debug server reads from its own thread,
// and `debug_pause`, `in_pause_wait` and `observe`, through which the
// observing debug server reaches the frame loop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/platform/types.h"
#include "src/runtime/session/path_governor.h"

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

struct RecompRuntimeUi;

namespace korvane {

struct Args;
class DiagnosticReplay;
struct RunOptions;
class FramePacer;
class HostWindow;
struct HostInputSnapshot;
struct InputRecord;
struct RuntimeUiContext;
struct SessionState;

// One KORVANE_CHEATS entry: a little-endian poke into EWRAM or IWRAM that the
// frame-start hook repeats at every frame.
struct Cheat {
    u8* target = nullptr;  // first byte, inside the bus's EWRAM or IWRAM array
    u32 bytes = 0;         // 1, 2 or 4
    u32 value = 0;
    u32 address = 0;       // guest address of target
};

// One recorded physical key state of an input replay.
struct InputTraceEvent {
    u64 frame = 0;
    u16 keys = 0x3FF;  // 10 bits, active low
};

// Per-frame phase timings of the presented frames, kept in a fixed ring.
struct FramePhaseRing {
    static constexpr u64 kCapacity = 16384;

    struct Entry {
        u64 frame = 0;
        u32 guest_us = 0;
        u32 render_us = 0;
        u32 present_us = 0;
        u32 audio_us = 0;
        u32 pump_us = 0;
        u32 pacer_us = 0;
        u32 compile_us = 0;
    };

    std::vector<Entry> entries = std::vector<Entry>(kCapacity);
    u64 count = 0;                   // records written, ever
    u64 previous_end_ns = 0;         // t5 of the previous record; 0 = none yet
    u64 previous_compile_ns = 0;     // overlay compile total at the previous record
    std::string path;                // empty: the ring is off

    // t0..t5: frame detected, rendered, before the audio pump, after it,
    // after host services and bookkeeping, after the pacer wait.
    void record(u64 frame, u64 t0, u64 t1, u64 t2, u64 t3, u64 t4, u64 t5);
};

// One guest memory watched by the WRAM write trace.
struct TraceRegion {
    u32 base = 0;
    const u8* live = nullptr;
    u64 size = 0;
    std::vector<u8> shadow;  // the bytes as the previous pass saw them
};

struct WramTrace {
    std::FILE* file = nullptr;  // null: the trace is off
    u32 low = 0;                // address window, both ends inclusive
    u32 high = 0xFFFFFFFF;
    u64 frame = 0;              // passes written
    bool primed = false;
    std::vector<TraceRegion> regions;
};

// The battery-save debounce (battery_save.h).
struct BatteryFlushState {
    bool save_pending = false;
    u64 first_change_frame = 0;
    u64 last_change_frame = 0;
    u64 last_write_count = 0;
    // g_runtime_state_epoch when the series was last looked at: a state load
    // or rewind starts a fresh series instead of flushing a restored image.
    u64 epoch = 0;
};

// The periodic suspend-state write (state_slots.h).
struct AutosaveState {
    bool enabled = false;
    u64 interval_frames = 0;
    u64 next_frame = 0;
    bool failure_reported = false;
};

// PNG dumps of presented frames (KORVANE_FRAMEDUMP_DIR, _START, _COUNT).
struct FrameDumps {
    bool on = false;
    std::string dir;
    u64 first = 0;
    u64 count = 200;
    u64 written = 0;
    bool failed = false;  // a dump could not be written: the exit code is 1
};

// One machine state kept for rewinding. The newest point's state is the
// history's `latest`; every older one is kept as the bytes in which it
// differs from the point after it: the record of `bytes` bytes at `offset`
// in the history's `changes`.
struct RewindPoint {
    u64 frame = 0;
    size_t offset = 0;
    size_t bytes = 0;
};

// The rewind history: a point every `interval` frames, oldest first. The
// records of the older points sit oldest first in `changes`, used as a ring
// that grows when a record does not fit: a full history drops the oldest
// record and writes over its room. A game changes little of its memory
// between two captures, so the history holds its points in a small part of
// the memory that whole states would take.
struct RewindHistory {
    std::deque<RewindPoint> points;
    size_t capacity = 0;  // 0: rewind is off
    u64 interval = 1;
    u64 next_capture = 0;
    std::vector<u8> latest;  // the newest point's state
    // The older points' records; left uninitialised, so that only the room
    // records take is ever touched.
    std::unique_ptr<u8[]> changes;
    size_t changes_bytes = 0;
    std::vector<u8> scratch;  // a state being captured or restored
    std::vector<u8> record;   // a record being written
};

// One scheduled action of the assist script (assist_script.h).
struct AssistScriptEvent {
    enum Action : int { kFastOn = 0, kFastOff = 1, kSave = 2, kLoad = 3, kRewind = 4 };
    u64 pump = 0;
    int action = kFastOn;
    int slot = 0;      // 1..10 for save and load, else 0
    std::string text;  // the action as written
};

// A save or load asked for by the observing debug server's thread, carried
// out by the next host-services step.
struct ObserveRequest {
    bool save = false;
    std::string path;
    bool done = false;
    bool ok = false;
    std::string error;
};

struct ObserveRequests {
    // No keys posted in `keys`.
    static constexpr u32 kNoKeys = 0xFFFFFFFF;

    bool server_running = false;
    std::mutex mutex;
    std::condition_variable done;
    ObserveRequest* pending = nullptr;
    bool shutting_down = false;  // the server is stopping: requests fail
    // KEYINPUT posted by the server's thread, applied by the next
    // host-services step.
    std::atomic<u32> keys{kNoKeys};
};

struct SessionState {
    // ---- Borrowed for the whole session (not owned) ----
    const RunOptions* options = nullptr;
    Args* args = nullptr;                 // the settings menu changes it between frames
    gba::GbaBus* bus = nullptr;
    gba::GbaPpu* ppu = nullptr;
    HostWindow* window = nullptr;         // null without a window
    RecompRuntimeUi* menu = nullptr;      // null without a settings menu
    RuntimeUiContext* ui_context = nullptr;  // the menu's record; null without a menu
    std::string rom_sha1;                 // 40 lower-case hex digits
    std::string error;                    // the runner's error text

    // ---- Session counters (the META section of save states reads three) ----
    u64 guest_steps = 0;       // guest instructions run, plus one per halted slice
    u64 guest_cycles = 0;      // CPU cycles advanced by all slices
    u64 halt_steps = 0;        // slices that found the CPU halted
    u64 halt_cycles = 0;       // cycles advanced by halted slices
    u32 last_step_cycles = 0;  // cycles of the latest slice (0 when it dispatched)
    u64 sync_frames = 0;       // the frame counter after every slice and state load

    u64 start_frame = 0;       // frame counter when the frame loop was entered

    // ---- Runner hooks ----
    std::vector<Cheat> cheats;
    bool mod_cheats_enabled = false;
    std::atomic<u64> cheat_frames_applied{0};
    bool input_replay_active = false;   // KORVANE_INPUT_REPLAY names a non-empty file
    bool fast_forward = false;
    u64 audio_epoch = 0;                // g_runtime_state_epoch the audio pump saw last
    std::vector<u8> frame_buffer;       // the native RGB888 view, rows packed
    u64 hd_presented = 0;               // high-resolution frames presented

    // ---- View geometry (view_geometry.h) ----
    bool resize_driven = false;         // the view follows the window's drawable
    bool density_mode = false;          // size the resize-driven view by density
    bool margins_hook_called = false;   // the game's margins hook runs once

    // ---- Files of the session ----
    BatteryFlushState battery;
    AutosaveState autosave;

    // ---- Frame loop and windowed presentation ----
    FramePacer* pacer = nullptr;          // windowed sessions only
    InputRecord* input_record = nullptr;  // null: not recording
    FrameDumps frame_dumps;
    bool quit = false;
    bool suspended = false;               // a suspend state stands for this exit
    u64 last_presented_frame = 0;
    u64 presented = 0;                    // frames presented in this session
    u64 service_counter = 0;              // slices since the last presented frame
    PathGovernor path_governor;           // which path runs the guest (path_governor.h)
    u64 path_frame_seen = ~u64{0};        // the frame the governor saw last

    // ---- Host services (host_services.h) ----
    // Where the step takes its input from instead of the window's pump.
    std::function<HostInputSnapshot()> input_source;
    RewindHistory rewind;
    int fast_forward_multiplier = 2;      // 2..10; 60 during the fast boot
    bool script_fast_forward = false;
    u64 fast_boot_end = 0;                // 0: no fast boot
    bool paused = false;
    bool paused_by_focus = false;
    std::atomic<bool> debug_pause{false}; // the debug server's pause (set from its thread)
    std::atomic<bool> in_pause_wait{false};
    u64 pump_count = 0;
    std::vector<AssistScriptEvent> assist_script;
    size_t assist_cursor = 0;
    ObserveRequests observe;
    int showcase_first = 0;               // KORVANE_UI_SHOWCASE: open on this pump (0: off)
    int showcase_every = 0;               // then a tab step every this many pumps
    bool showcase_read = false;

    // ---- Diagnostic replay ----
    DiagnosticReplay* replay = nullptr;   // the session's; idle unless it records or plays back
    u64 replay_frame = ~u64{0};           // the frame counter the replay boundary last saw

    // ---- Traces and scripted input ----
    FramePhaseRing frame_phase;
    WramTrace wram_trace;
    std::vector<InputTraceEvent> input_replay;
    u64 input_replay_index = 0;

    SessionState() = default;
    SessionState(const SessionState&) = delete;
    SessionState& operator=(const SessionState&) = delete;
    ~SessionState();
};

}  // namespace korvane
