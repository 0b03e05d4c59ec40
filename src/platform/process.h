// Child processes, started without a shell: the program and its arguments
// are passed as they are, so no argument text can change what runs. A child
// holds no descriptor of the parent's other than 0 to 2: whatever the program
// has open (files, sockets) stays closed to it.
#pragma once

#include <string>
#include <vector>

#include "src/platform/types.h"

namespace korvane::platform {

struct SpawnOptions {
    std::string working_dir;                 // empty: the parent's
    std::vector<std::string> env_overrides;  // "NAME=VALUE" added or replaced; "NAME" removes
    std::string stdout_path;                 // empty: inherited; else created or truncated
    std::string stderr_path;                 // empty: inherited; else created or truncated
    bool stderr_to_stdout = false;           // stderr joins stdout's destination
    bool output_to_null_on_failure = false;  // an output file that cannot be created: /dev/null
    bool detach_stdin = true;                // stdin reads /dev/null (a "hidden" child)
    bool search_path = false;                // look argv[0] up in PATH when it has no '/'
    bool own_process_group = false;          // kill_process then ends the child's children too
};

struct ChildProcess {
    int pid = -1;
    bool group = false;  // leads a process group of its own
    bool running() const { return pid > 0; }
};

enum class ExitKind { kExited, kSignaled, kTimedOut, kError };

struct ExitStatus {
    ExitKind kind = ExitKind::kError;
    int code = -1;  // exit code, or signal number when kSignaled
};

// Starts argv[0] with argv. Returns false with a message when it cannot start
// (an output file that cannot be created counts, unless it goes to /dev/null
// instead); `*error_number` (when given) then holds the system's error number.
bool spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options,
                   ChildProcess* child, std::string* error, int* error_number = nullptr);

// Waits for the child to end; timeout_ms < 0 waits without limit. A child
// that ended is reaped and its pid cleared; a timed-out one keeps running.
ExitStatus wait_process(ChildProcess* child, i64 timeout_ms = -1);

// Sends SIGKILL (to its whole group when it leads one) and reaps the child.
void kill_process(ChildProcess* child);

// Sends SIGKILL to the child alone and reaps it: what it started runs on,
// no longer ours to wait for.
void abandon_process(ChildProcess* child);

// This process's id.
int current_pid();

}  // namespace korvane::platform
