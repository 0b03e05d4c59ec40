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

// Opens an output file for the child in the parent (close-on-exec: only the
// copy the child makes on 1 or 2 survives). -1 with errno when it fails.
int open_output(const std::string& path, bool null_on_failure) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 && null_on_failure) fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    return fd;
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
                   ChildProcess* child, std::string* error, int* error_number) {
    child->pid = -1;
    child->group = false;
    if (error_number) *error_number = 0;
    auto fail = [&](const std::string& what, int number) {
        if (error) *error = what + ": " + std::strerror(number);
        if (error_number) *error_number = number;
        return false;
    };
    if (argv.empty()) {
        if (error) *error = "spawn: empty argument list";
        if (error_number) *error_number = EINVAL;
        return false;
    }

    std::vector<int> parent_fds;  // closed once the child has its copies
    auto close_parent_fds = [&] {
        for (int fd : parent_fds) ::close(fd);
    };
    int out_fd = -1;
    int err_fd = -1;
    if (!options.stdout_path.empty()) {
        out_fd = open_output(options.stdout_path, options.output_to_null_on_failure);
        if (out_fd < 0) return fail("spawn " + argv[0] + ": cannot create " + options.stdout_path, errno);
        parent_fds.push_back(out_fd);
    }
    if (!options.stderr_to_stdout && !options.stderr_path.empty()) {
        err_fd = open_output(options.stderr_path, options.output_to_null_on_failure);
        if (err_fd < 0) {
            const int number = errno;
            close_parent_fds();
            return fail("spawn " + argv[0] + ": cannot create " + options.stderr_path, number);
        }
        parent_fds.push_back(err_fd);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.detach_stdin) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    if (options.stderr_to_stdout) {
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else if (err_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    }
    if (!options.working_dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (options.own_process_group) {
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    }

    std::vector<std::string> args = argv;
    std::vector<std::string> envs = merged_environment(options.env_overrides);
    std::vector<char*> c_args = c_strings(args);
    std::vector<char*> c_envs = c_strings(envs);

    pid_t pid = -1;
    int rc = options.search_path
                 ? posix_spawnp(&pid, c_args[0], &actions, &attr, c_args.data(), c_envs.data())
                 : posix_spawn(&pid, c_args[0], &actions, &attr, c_args.data(), c_envs.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close_parent_fds();
    if (rc != 0) return fail("spawn " + argv[0], rc);
    child->pid = pid;
    child->group = options.own_process_group;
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
    if (child->group) kill(-child->pid, SIGKILL);
    kill(child->pid, SIGKILL);
    wait_process(child);
}

void abandon_process(ChildProcess* child) {
    if (!child->running()) return;
    kill(child->pid, SIGKILL);
    wait_process(child);
}

int current_pid() { return static_cast<int>(getpid()); }

}  // namespace korvane::platform
