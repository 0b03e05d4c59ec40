#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "machine/core/sha1.h"
#include "src/platform/process.h"

namespace {

constexpr double kGbaFrameRate = 59.7275;

// Runs Sunvault headless on `rom` for `frames` frames in a scratch folder and
// answers the guest frames per second of its "bounded_run" line (0 when the
// run failed). Headless runs have no pacer: this is the machine's speed.
double headless_fps(const std::string& rom, int frames) {
    namespace fs = std::filesystem;
    std::ifstream in(rom, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string sha1 = gba::sha1(bytes.data(), bytes.size()).hex();
    const fs::path dir = fs::temp_directory_path() / ("kv_bench_" + std::to_string(korvane::platform::current_pid()));
    fs::create_directories(dir);
    korvane::platform::SpawnOptions options;
    options.working_dir = dir.string();
    options.stdout_path = (dir / "out.txt").string();
    options.stderr_path = (dir / "err.txt").string();
    korvane::platform::ChildProcess child;
    std::string error;
    double fps = 0;
    if (korvane::platform::spawn_process({KV_BENCH_SUNVAULT, "--no-launcher", "--rom", rom, "--rom-sha1", sha1,
                                          "--bios", KV_BENCH_BIOS, "--bios-hle", "--bios-skip-intro", "--frames",
                                          std::to_string(frames), "--save", "bench.sav", "--state-dir", "."},
                                         options, &child, &error)) {
        const korvane::platform::ExitStatus status = korvane::platform::wait_process(&child);
        std::ifstream out(dir / "out.txt");
        std::stringstream text;
        text << out.rdbuf();
        const std::string s = text.str();
        const size_t at = s.find("guest_fps=");
        if (status.kind == korvane::platform::ExitKind::kExited && status.code == 0 && at != std::string::npos) {
            fps = std::strtod(s.c_str() + at + 10, nullptr);
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return fps;
}

}  // namespace

// The demo image, headless: frames per second against the GBA's 59.7275 Hz.
KV_BENCH(headless_demo_fps) { return {headless_fps(KV_BENCH_DEMO_ROM, 1200), "frames/s", kGbaFrameRate}; }

// A CPU-bound image that never halts, headless through the interpreter.
KV_BENCH(headless_cpu_fps) { return {headless_fps(KV_BENCH_CPU_ROM, 120), "frames/s", kGbaFrameRate}; }
