// What the session gives its two diagnostic services: the debug server's
// Context in both of its arrangements, and the diagnostic replay's host.
//
// "--tcp": the main thread serves the debug server while the guest runs on
// an executor thread (session_guest_executor) that obeys a command word and
// parks whenever it is idle. Everything that touches the machine from the
// server's thread parks the executor first, so two threads never run guest
// code on one machine.
//
// "--tcp-observe": the server runs on a thread of its own beside the
// windowed frame loop. Reads go straight to the machine; saves, loads and
// key changes are handed to the frame loop's host services, and pause and
// resume flip the session's debug pause.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "src/platform/types.h"
#include "src/runtime/diagnostics/replay_host.h"
#include "src/runtime/diagnostics/tcp_debug_server.h"

namespace korvane {

struct SessionState;

// The executor's command word and its answers, shared by the executor
// thread and the server's callbacks under `mutex`.
struct ExecutorControl {
    enum Command : int { kIdle = 0, kRun = 1, kRunFrame = 2, kExit = 3 };

    std::mutex mutex;
    std::condition_variable wake;
    int command = kIdle;
    bool parked = false;      // the executor waits with the command idle
    bool frame_done = false;  // answer of kRunFrame
    bool frame_ok = false;
    // `keys` goes to the I/O unit before the next slice; set under the lock,
    // looked at by the running executor without it.
    std::atomic<bool> keys_pending{false};
    u16 keys = 0x3FF;
    // The runtime's IRQ count, copied by the executor after every frame for
    // the server's counters.
    u64 irq_entries = 0;

    // Slices a frame may take before the guest counts as wedged.
    u64 slice_budget = 2000000;
    // Longest the server waits for the executor to park.
    std::chrono::milliseconds park_timeout{2000};
    // One guest slice; session_guest_slice unless a test puts another here.
    std::function<bool(SessionState&)> slice;
};

inline constexpr const char* kNotParkedError = "core not parked (running/wedged) \xE2\x80\x94 pause first";

// Body of the "--tcp" executor thread; returns once the command is kExit.
void session_guest_executor(SessionState& session, ExecutorControl& control);

// Sets kExit, wakes the executor and joins its thread.
void session_stop_executor(ExecutorControl& control, std::thread& executor);

// The Context of the "--tcp" mode over the session and its executor.
debug::TcpDebugServer::Context session_executor_context(SessionState& session, ExecutorControl& control);

// The Context of the "--tcp-observe" mode over the session.
debug::TcpDebugServer::Context session_observe_context(SessionState& session);

// The observing server and its thread.
struct ObserveServer {
    std::unique_ptr<debug::TcpDebugServer> server;
    std::thread thread;
};

// Starts the observing server on `port` (0: a free one, see the server's
// bound_port) on a thread of its own, serving session_observe_context.
void session_observe_server_start(SessionState& session, ObserveServer& observer, int port);

// Fails every waiting and later request with "shutting down", stops the
// server, joins its thread and destroys it. Does nothing without a server.
void session_observe_server_stop(SessionState& session, ObserveServer& observer);

// Offered every request line first in both modes: touch commands,
// "mod_cheats" and the game's own debug commands. True with `reply` set
// when the line was handled.
bool session_debug_extension(SessionState& session, const std::string& line, std::string& reply);

// The sixteen host slots of the diagnostic replay over the session. They
// run on the thread that runs the guest.
DiagnosticReplayHost session_replay_host(SessionState& session);

}  // namespace korvane
