#include "src/platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "src/platform/clock.h"
#include "src/platform/env.h"

namespace korvane::platform {
namespace {

std::vector<std::string> merged_environment(const std::vector<std::string>& overrides) {
    std::map<std::string, std::string> vars;
    for (const std::string& kv : env_list()) {
        auto eq = kv.find('=');
        if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const std::string& kv : overrides) {
        auto eq = kv.find('=');
        if (eq == std::string::npos) {
            vars.erase(kv);
        } else {
            vars[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
    }
    std::vector<std::string> out;
    out.reserve(vars.size());
    for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
    return out;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

bool spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options,
                   ChildProcess* child, std::string* error) {
    child->pid = -1;
    if (argv.empty()) {
        if (error) *error = "spawn: empty argument list";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.detach_stdin) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (!options.stdout_path.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, options.stdout_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (options.stderr_to_stdout) {
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else if (!options.stderr_path.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, options.stderr_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (!options.working_dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
    }

    std::vector<std::string> args = argv;
    std::vector<std::string> envs = merged_environment(options.env_overrides);
    std::vector<char*> c_args = c_strings(args);
    std::vector<char*> c_envs = c_strings(envs);

    pid_t pid = -1;
    int rc = options.search_path
                 ? posix_spawnp(&pid, c_args[0], &actions, nullptr, c_args.data(), c_envs.data())
                 : posix_spawn(&pid, c_args[0], &actions, nullptr, c_args.data(), c_envs.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (error) *error = "spawn " + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    child->pid = pid;
    return true;
}

ExitStatus wait_process(ChildProcess* child, i64 timeout_ms) {
    if (!child->running()) return {};
    const i64 deadline = timeout_ms < 0 ? -1 : steady_ns() + timeout_ms * 1'000'000;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(child->pid, &status, timeout_ms < 0 ? 0 : WNOHANG);
        if (r == child->pid) {
            child->pid = -1;
            if (WIFEXITED(status)) return {ExitKind::kExited, WEXITSTATUS(status)};
            if (WIFSIGNALED(status)) return {ExitKind::kSignaled, WTERMSIG(status)};
            return {};
        }
        if (r < 0 && errno != EINTR) {
            child->pid = -1;
            return {};
        }
        if (r == 0) {
            if (steady_ns() >= deadline) return {ExitKind::kTimedOut, -1};
            usleep(2000);
        }
    }
}

void kill_process(ChildProcess* child) {
    if (!child->running()) return;
    kill(child->pid, SIGKILL);
    wait_process(child);
}

int current_pid() { return static_cast<int>(getpid()); }

}  // namespace korvane::platform
