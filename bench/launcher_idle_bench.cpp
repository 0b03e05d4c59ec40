// The launcher left alone on its dashboard: the CPU time the program spends
// per second of wall time while nothing changes. It needs an X display: the
// one in DISPLAY, else an Xvfb started for the run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench.h"
#include "bench/x_display.h"
#include "src/platform/clock.h"
#include "src/platform/process.h"

namespace {

namespace p = korvane::platform;

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// The program started without options opens its launcher; once it has built
// its fonts and its first frames have settled, ten seconds of it idle on the
// dashboard. The figure is CPU milliseconds per wall second (50 is 0.05 CPU
// seconds a second); 0 when the launcher could not run.
KV_BENCH(launcher_idle_cpu) {
    namespace fs = std::filesystem;
    const kvbench::XServer x;
    const fs::path dir = fs::temp_directory_path() / ("kv_bench_idle_" + std::to_string(p::current_pid()));
    fs::create_directories(dir);
    std::error_code link_error;
    fs::create_symlink(KV_BENCH_SUNVAULT, dir / "Sunvault", link_error);
    double per_second = 0;
    if (!x.display.empty() && !link_error) {
        p::SpawnOptions options;
        options.working_dir = dir.string();
        options.stdout_path = (dir / "out.txt").string();
        options.stderr_path = (dir / "err.txt").string();
        options.env_overrides = {"DISPLAY=" + x.display, "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy",
                                 "SUNVAULT_NO_BOXART=1", "LNG_SCRIPT", "LNG_SMOKE_FRAMES", "LNG_NAV_ALWAYS"};
        p::ChildProcess child;
        std::string error;
        if (p::spawn_process({(dir / "Sunvault").string()}, options, &child, &error)) {
            const i64 deadline = p::steady_ns() + 20'000'000'000;
            while (read_all(dir / "err.txt").find("color emoji backend") == std::string::npos &&
                   p::steady_ns() < deadline) {
                p::sleep_ns(50'000'000);
            }
            p::sleep_ns(5'000'000'000);
            const double cpu0 = kvbench::cpu_ns(child.pid);
            const i64 t0 = p::steady_ns();
            p::sleep_ns(10'000'000'000);
            const double cpu1 = kvbench::cpu_ns(child.pid);
            const i64 t1 = p::steady_ns();
            // The kernel counts CPU time in clock ticks: an idle launcher may
            // not use one in ten seconds, which counts as one, the most it used.
            const double tick_ns = 1e9 / static_cast<double>(sysconf(_SC_CLK_TCK));
            if (cpu0 >= 0 && cpu1 >= cpu0) {
                per_second = std::max(cpu1 - cpu0, tick_ns) / 1e6 / (double(t1 - t0) / 1e9);
            }
            p::kill_process(&child);
        }
    }
    fs::remove_all(dir, link_error);
    // A run that measured nothing shows as missing the target.
    return {per_second, "cpu-ms/s", 50.0, true};
}
