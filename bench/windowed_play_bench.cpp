// A game played at its normal speed in a real window, recording its
// diagnostic replay as a window does by default: the CPU time the program
// spends per second of wall time. It needs an X display: the one in DISPLAY,
// else an Xvfb started for the run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench.h"
#include "bench/x_display.h"
#include "machine/core/sha1.h"
#include "src/platform/clock.h"
#include "src/platform/process.h"

namespace {

namespace fs = std::filesystem;
namespace p = korvane::platform;

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string file_sha1(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return gba::sha1(bytes.data(), bytes.size()).hex();
}

// Seconds of a session: it settles for the first kSettleSeconds (the window
// opens, the first compiles finish), then kMeasuredSeconds are measured; it
// ends by itself after kFrames frames, a little later.
constexpr double kSettleSeconds = 3;
constexpr double kMeasuredSeconds = 20;
constexpr int kFrames = 1500;  // 25 s at the GBA's 59.7275 Hz

struct Played {
    bool ok = false;
    double cpu_ms_per_second = 0;
    unsigned long long interpreted = 0;  // guest instructions the interpreter paths ran
    bool recorded = false;               // the session recorded its replay
};

// Plays `rom` in a paced window on `display` from a scratch folder `dir`
// holding a link to the program (so that its config.ini and its replay
// folder are the folder's), through the stand-in BIOS, the overlays cached
// in the folder's "cache", with the variables of `env`.
Played play(const kvbench::XServer& x, const fs::path& dir, const std::string& rom, const std::vector<std::string>& env,
            bool window = true) {
    p::SpawnOptions options;
    options.working_dir = dir.string();
    options.stdout_path = (dir / "out.txt").string();
    options.stderr_path = (dir / "err.txt").string();
    options.env_overrides = {"DISPLAY=" + x.display,
                             "SDL_VIDEODRIVER",
                             "SDL_RENDER_DRIVER",
                             "SDL_AUDIODRIVER=dummy",
                             "SUNVAULT_NO_BOXART=1",
                             "KORVANE_DIAGNOSTICS",
                             "KORVANE_SELFHEAL_RECOMPILE",
                             "KORVANE_HEAL_CACHE=" + (dir / "cache").string(),
                             "KORVANE_DIAGNOSTICS_DIR=" + (dir / "replays").string()};
    options.env_overrides.insert(options.env_overrides.end(), env.begin(), env.end());
    std::vector<std::string> argv{(dir / "Sunvault").string(), "--no-launcher", "--rom", rom, "--rom-sha1",
                                  file_sha1(rom), "--bios", KV_BENCH_BIOS, "--bios-hle", "--bios-skip-intro",
                                  "--frames", std::to_string(window ? kFrames : 600), "--save", "bench.sav",
                                  "--state-dir", "."};
    if (window) argv.push_back("--window");
    p::ChildProcess child;
    std::string error;
    Played played;
    if (!p::spawn_process(argv, options, &child, &error)) return played;
    double cpu0 = -1, cpu1 = -1;
    i64 t0 = 0, t1 = 0;
    if (window) {
        p::sleep_ns(static_cast<i64>(kSettleSeconds * 1e9));
        cpu0 = kvbench::cpu_ns(child.pid);
        t0 = p::steady_ns();
        p::sleep_ns(static_cast<i64>(kMeasuredSeconds * 1e9));
        cpu1 = kvbench::cpu_ns(child.pid);
        t1 = p::steady_ns();
    }
    const p::ExitStatus status = p::wait_process(&child);
    const std::string out = read_text(dir / "out.txt");
    const size_t at = out.find(" interpreted=");
    played.ok = status.kind == p::ExitKind::kExited && status.code == 0 && at != std::string::npos &&
                (!window || (cpu0 >= 0 && cpu1 >= cpu0));
    if (at != std::string::npos) played.interpreted = std::strtoull(out.c_str() + at + 13, nullptr, 10);
    if (window && played.ok) played.cpu_ms_per_second = (cpu1 - cpu0) / 1e6 / (double(t1 - t0) / 1e9);
    played.recorded = read_text(dir / "err.txt").find("[korvane:diagnostics] recording ") != std::string::npos;
    return played;
}

}  // namespace

// The demo, 20 s of it at normal speed in a real window once the session has
// settled, recording its replay, with the overlays a first headless run
// cached: CPU milliseconds per wall second (150 is 0.15 CPU seconds a
// second, what a peer emulator's SDL front end with vsync spent on the demo
// on this machine). Beside it the same through the forced interpreter, and
// the CPU-bound IWRAM image recorded and not, with the instructions each
// session interpreted (its work RAM code runs native in both). 0 when a
// session could not run or did not record.
KV_BENCH(windowed_play_cpu) {
    const kvbench::XServer x;
    const fs::path dir = fs::temp_directory_path() / ("kv_bench_play_" + std::to_string(p::current_pid()));
    fs::create_directories(dir);
    std::error_code link_error;
    fs::create_symlink(KV_BENCH_SUNVAULT, dir / "Sunvault", link_error);
    std::ofstream(dir / "config.ini") << "[Launcher]\nfast_boot=0\n";
    kvbench::Result result{0, "cpu-ms/s", 150.0, true};
    if (!x.display.empty() && !link_error) {
        const std::string demo = KV_BENCH_DEMO_ROM;
        const std::string iwram = KV_BENCH_IWRAM_ROM;
        const bool warm = play(x, dir, demo, {}, false).ok && play(x, dir, iwram, {}, false).ok;
        const Played game = play(x, dir, demo, {});
        const Played forced = play(x, dir, demo, {"KORVANE_FORCE_INTERP=1"});
        const Played ram = play(x, dir, iwram, {});
        const Played ram_unrecorded = play(x, dir, iwram, {"KORVANE_DIAGNOSTICS=0"});
        if (warm && game.ok && game.recorded && forced.ok && forced.recorded && ram.ok && ram.recorded &&
            ram_unrecorded.ok && !ram_unrecorded.recorded) {
            char text[320];
            std::snprintf(text, sizeof text,
                          "interpreted %llu; forced interpreter %.0f cpu-ms/s; IWRAM image recording %.0f cpu-ms/s "
                          "(interpreted %llu), not recording %.0f cpu-ms/s (interpreted %llu)",
                          game.interpreted, forced.cpu_ms_per_second, ram.cpu_ms_per_second, ram.interpreted,
                          ram_unrecorded.cpu_ms_per_second, ram_unrecorded.interpreted);
            result = {game.cpu_ms_per_second, "cpu-ms/s", 150.0, true, text};
        }
    }
    fs::remove_all(dir, link_error);
    return result;
}
