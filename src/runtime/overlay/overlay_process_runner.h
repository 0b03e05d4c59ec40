// Runs an outside compiler as a child process for an overlay compile.
//
// The child gets an empty standard input (/dev/null), sends its standard
// output and standard error together into one log file (created afresh; when
// it cannot be created the output is lost), finds the programs beside its own
// first on PATH, and holds no descriptor of ours other than 0 to 2. The wait
// has a limit: a child still running then is killed (with everything it
// started) and the log says so. A plain blocking call on the compiling thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "src/platform/types.h"

namespace korvane {

// How long a compiler may run by default before it is killed.
inline constexpr i64 kCompilerTimeoutMs = 120'000;

// run_process's answer for a child left to finish by itself.
inline constexpr int kLeftRunning = -2;

// Splits a command text into program and arguments. The program token starts
// after leading white space; a double or single quote there runs to the next
// same quote, or to the end of the text when there is none; otherwise the
// token ends at white space. The arguments after it split the same way (a
// quote starts a quoted run within an argument). No other characters are
// special: nothing is expanded.
std::vector<std::string> split_command_line(const std::string& command_line);

// Runs argv[0] with argv and returns its exit code (128 + the signal number
// when a signal ended it). A program named by a path has that path's folder
// put first on the child's PATH; a bare name is looked up in PATH and the
// environment is left as it is. Returns -1 when the child cannot start (the
// error text then ends in the system's error number) or ran past
// `timeout_ms` (killed; the error text and the log say so). The error text is
// left alone when the child ran to its end, whatever its exit code. A
// non-empty `working_dir` is the child's working folder. A child still
// running when `let_go` (when given; asked every 20 ms) answers true is left
// to run on by itself: kLeftRunning at once, the error text saying so (for
// a child that publishes its own result, as publish_after wraps it; the
// wrapper itself is ended and reaped, the compile it runs goes on).
int run_process(const std::vector<std::string>& argv, const std::string& log_path, std::string* error,
                i64 timeout_ms = kCompilerTimeoutMs, const std::string& working_dir = std::string(),
                const std::function<bool()>& let_go = {});

// `argv` wrapped so that, when it exits 0, its `output` file is renamed to
// `published` (in the same folder, so the rename is atomic): the published
// file is never half-written, whether or not anyone still waits for it. The
// paths and arguments reach the shell as its positional parameters, never as
// text it reads.
std::vector<std::string> publish_after(const std::vector<std::string>& argv, const std::string& output,
                                       const std::string& published);

// The same for a command text, split by split_command_line.
int run_process(const std::string& command_line, const std::string& log_path, std::string* error,
                i64 timeout_ms = kCompilerTimeoutMs);

}  // namespace korvane
