// What the benchmarks that run the real program in a window under X share:
// an X server for the run, and the CPU time a child process has used.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "src/platform/clock.h"
#include "src/platform/process.h"

namespace kvbench {

// Nanoseconds the process (all its threads) has run on a CPU, from the
// user and system times of /proc/PID/stat (the per-thread scheduler figures
// are not kept on every kernel); -1 when the process is gone.
inline double cpu_ns(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) return -1;
    std::istringstream fields(text.substr(name_end + 1));
    std::string field;
    double user = 0, system = 0;
    // After the name: the state, then ten fields before utime and stime.
    for (int i = 0; i < 11 && fields >> field; ++i) {
    }
    if (!(fields >> user >> system)) return -1;
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? (user + system) * 1e9 / static_cast<double>(ticks) : -1;
}

// An X server for the run: DISPLAY's, or an Xvfb of 1920 x 1080 on a free
// display number, ended with the benchmark.
struct XServer {
    korvane::platform::ChildProcess xvfb;
    std::string display;

    XServer() {
        namespace p = korvane::platform;
        if (const char* d = std::getenv("DISPLAY"); d != nullptr && d[0] != '\0') {
            display = d;
            return;
        }
        for (int n = 90 + p::current_pid() % 100; n < 400; n += 7) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (std::filesystem::exists(socket) || std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
                continue;
            }
            p::SpawnOptions options;
            options.search_path = true;
            options.stdout_path = "/dev/null";
            options.stderr_path = "/dev/null";
            std::string error;
            const std::string name = ":" + std::to_string(n);
            if (!p::spawn_process({"Xvfb", name, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, options, &xvfb,
                                  &error)) {
                return;
            }
            const i64 deadline = p::steady_ns() + 10'000'000'000;
            while (!std::filesystem::exists(socket) && p::steady_ns() < deadline) p::sleep_ns(20'000'000);
            if (std::filesystem::exists(socket)) display = name;
            return;
        }
    }
    ~XServer() {
        if (xvfb.running()) korvane::platform::kill_process(&xvfb);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
};

}  // namespace kvbench
