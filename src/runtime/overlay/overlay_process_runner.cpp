#include "src/runtime/overlay/overlay_process_runner.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "src/platform/clock.h"
#include "src/platform/env.h"
#include "src/platform/process.h"

namespace korvane {
namespace {

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The folder part of a program path ("" for a bare name, "/" for "/tcc").
std::string program_folder(const std::string& program) {
    const auto slash = program.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : program.substr(0, slash);
}

void note_in_log(const std::string& log_path, const std::string& line) {
    std::ofstream log(log_path, std::ios::app | std::ios::binary);
    if (log) log << line << '\n';
}

}  // namespace

std::vector<std::string> split_command_line(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n && is_space(line[i])) ++i;
    if (i == n) return out;

    // The program token.
    if (line[i] == '"' || line[i] == '\'') {
        const char quote = line[i++];
        const size_t close = line.find(quote, i);
        const size_t end = close == std::string::npos ? n : close;
        out.push_back(line.substr(i, end - i));
        i = close == std::string::npos ? n : close + 1;
    } else {
        const size_t start = i;
        while (i < n && !is_space(line[i])) ++i;
        out.push_back(line.substr(start, i - start));
    }

    // The arguments.
    for (;;) {
        while (i < n && is_space(line[i])) ++i;
        if (i == n) break;
        std::string arg;
        while (i < n && !is_space(line[i])) {
            if (line[i] == '"' || line[i] == '\'') {
                const char quote = line[i++];
                const size_t close = line.find(quote, i);
                const size_t end = close == std::string::npos ? n : close;
                arg.append(line, i, end - i);
                i = close == std::string::npos ? n : close + 1;
            } else {
                arg.push_back(line[i++]);
            }
        }
        out.push_back(std::move(arg));
    }
    return out;
}

int run_process(const std::vector<std::string>& argv, const std::string& log_path, std::string* error,
                i64 timeout_ms, const std::string& working_dir, const std::function<bool()>& let_go) {
    platform::SpawnOptions options;
    options.working_dir = working_dir;
    options.detach_stdin = true;
    options.stdout_path = log_path.empty() ? "/dev/null" : log_path;
    options.stderr_to_stdout = true;
    options.output_to_null_on_failure = true;
    options.own_process_group = true;

    const std::string folder = argv.empty() ? std::string() : program_folder(argv[0]);
    if (folder.empty()) {
        options.search_path = true;
    } else {
        // An unset or empty PATH gets no trailing empty entry: that would
        // search the current folder.
        const std::string old_path = platform::env_get("PATH").value_or("");
        options.env_overrides.push_back("PATH=" + folder + (old_path.empty() ? "" : ":" + old_path));
    }

    platform::ChildProcess child;
    std::string spawn_error;
    int number = 0;
    if (!platform::spawn_process(argv, options, &child, &spawn_error, &number)) {
        if (error) *error = "spawn(compiler) failed: " + std::to_string(number);
        return -1;
    }
    // Without `let_go` one wait; with it, short waits that ask it in
    // between, up to the same limit (none when timeout_ms < 0).
    constexpr i64 kLetGoPollMs = 20;
    const i64 deadline_ns = platform::steady_ns() + timeout_ms * 1'000'000;
    const auto next_wait_ms = [&] {
        if (timeout_ms < 0) return kLetGoPollMs;
        return std::clamp<i64>((deadline_ns - platform::steady_ns()) / 1'000'000, 0, kLetGoPollMs);
    };
    platform::ExitStatus status = platform::wait_process(&child, let_go ? next_wait_ms() : timeout_ms);
    while (let_go && status.kind == platform::ExitKind::kTimedOut) {
        if (let_go()) {
            // The wrapper of publish_after is ended; the compile it runs
            // in a subshell goes on and publishes, and leaves no child of
            // ours behind.
            platform::abandon_process(&child);
            if (error) *error = "the compiler was left to finish by itself";
            return kLeftRunning;
        }
        if (timeout_ms >= 0 && platform::steady_ns() >= deadline_ns) break;
        status = platform::wait_process(&child, next_wait_ms());
    }
    switch (status.kind) {
    case platform::ExitKind::kExited:
        return status.code;
    case platform::ExitKind::kSignaled:
        note_in_log(log_path, "[korvane] the compiler was ended by signal " + std::to_string(status.code));
        return 128 + status.code;
    case platform::ExitKind::kTimedOut: {
        platform::kill_process(&child);
        const std::string why = "the compiler ran longer than " + std::to_string(timeout_ms) +
                                " ms and was killed";
        note_in_log(log_path, "[korvane] " + why);
        if (error) *error = why;
        return -1;
    }
    case platform::ExitKind::kError:
        break;
    }
    if (error) *error = "waiting for the compiler failed";
    return -1;
}

std::vector<std::string> publish_after(const std::vector<std::string>& argv, const std::string& output,
                                       const std::string& published) {
    // The compile and the rename run in a subshell the shell waits for, so
    // that the shell may be ended (abandon_process) while they go on.
    std::vector<std::string> wrapped{
        "/bin/sh", "-c", "o=$1; p=$2; shift 2; ( \"$@\" && exec mv -f -- \"$o\" \"$p\" ) & wait $!",
        "korvane-publish", output, published};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

int run_process(const std::string& command_line, const std::string& log_path, std::string* error,
                i64 timeout_ms) {
    return run_process(split_command_line(command_line), log_path, error, timeout_ms);
}

}  // namespace korvane
