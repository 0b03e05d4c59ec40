// Start-up on a large image: Sunvault headless for one frame on the CPU-bound
// image padded to 32 MiB, against the same image padded to 1 MiB. The
// padding is noise, as code and data look to the start-up's scans of the
// image (the sound-driver search finds no driver in it and goes through the
// whole image). A cost: the ratio of the two times, at most 2.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench.h"
#include "machine/core/sha1.h"
#include "src/platform/process.h"

namespace {

namespace fs = std::filesystem;

// Writes the CPU-bound image padded with noise to `size` bytes; its SHA-1,
// or an empty text when the image cannot be read or written.
std::string write_padded_image(const fs::path& path, std::size_t size) {
    std::ifstream in(KV_BENCH_CPU_ROM, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty() || bytes.size() > size) return {};
    std::uint32_t seed = 0x5EED;
    bytes.reserve(size);
    while (bytes.size() < size) {
        seed = seed * 1103515245u + 12345u;
        bytes.push_back(static_cast<char>(seed >> 16));
    }
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return {};
    return gba::sha1(bytes.data(), bytes.size()).hex();
}

// Seconds from spawning Sunvault on `rom` for one frame to its exit; 0 when
// the run failed.
double startup_seconds(const fs::path& dir, const fs::path& rom, const std::string& sha1) {
    korvane::platform::SpawnOptions options;
    options.working_dir = dir.string();
    options.stdout_path = (dir / "out.txt").string();
    options.stderr_path = (dir / "err.txt").string();
    options.env_overrides = {"KORVANE_FORCE_INTERP=0", "SUNVAULT_NO_BOXART=1", "KORVANE_SELFHEAL_RECOMPILE=0",
                             "KORVANE_DIAGNOSTICS=0"};
    const std::vector<std::string> argv = {KV_BENCH_SUNVAULT, "--no-launcher", "--rom", rom.string(), "--rom-sha1",
                                           sha1, "--bios", KV_BENCH_BIOS, "--bios-skip-intro", "--bios-hle",
                                           "--frames", "1", "--save", "bench.sav", "--state-dir", ".", "--quiet"};
    korvane::platform::ChildProcess child;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    if (!korvane::platform::spawn_process(argv, options, &child, &error)) return 0;
    const korvane::platform::ExitStatus status = korvane::platform::wait_process(&child);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status.kind == korvane::platform::ExitKind::kExited && status.code == 0 ? seconds : 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

KV_BENCH(startup_large_image) {
    const fs::path dir = fs::temp_directory_path() / ("kv_bench_startup_" + std::to_string(korvane::platform::current_pid()));
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path small = dir / "one_mib.gba";
    const fs::path large = dir / "thirty_two_mib.gba";
    const std::string small_sha1 = write_padded_image(small, std::size_t{1} << 20);
    const std::string large_sha1 = write_padded_image(large, std::size_t{32} << 20);
    std::vector<double> ratios, small_times, large_times;
    bool ok = !small_sha1.empty() && !large_sha1.empty();
    // A player's image was written long before: start-up trusts what it read
    // of a file only once the file has settled (two seconds unchanged).
    if (ok) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // Pairs in turn, the first of each kind a warm-up: the machine is shared.
    for (int i = 0; ok && i < 8; ++i) {
        const double s = startup_seconds(dir, small, small_sha1);
        const double l = startup_seconds(dir, large, large_sha1);
        ok = s > 0 && l > 0;
        if (!ok || i == 0) continue;
        ratios.push_back(l / s);
        small_times.push_back(s);
        large_times.push_back(l);
    }
    fs::remove_all(dir, ec);
    if (!ok) return {0, "x", 2.0, true};
    char paths[128];
    std::snprintf(paths, sizeof paths, "median of %zu pairs; 32 MiB %.0f ms, 1 MiB %.0f ms", ratios.size(),
                  1e3 * median(large_times), 1e3 * median(small_times));
    return {median(ratios), "x", 2.0, true, paths};
}
