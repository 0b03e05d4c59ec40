#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "machine/core/sha1.h"
#include "src/platform/clock.h"
#include "src/platform/process.h"

namespace {

constexpr double kGbaFrameRate = 59.7275;

struct HeadlessRun {
    bool ok = false;
    double fps = 0;       // guest frames per second of the "bounded_run" line
    std::uint64_t interpreted = 0;  // guest instructions the interpreter paths ran
    std::uint64_t host_instructions = 0;  // counted by callgrind when asked for
    double wall_seconds = 0;  // from the start of the process to its end
};

std::uint64_t field(const std::string& text, const char* key) {
    const size_t at = text.find(key);
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + std::strlen(key), nullptr, 10);
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Run-time translation off: the interpreter paths alone.
const std::vector<std::string> kNoOverlays{"KORVANE_SELFHEAL_RECOMPILE=0"};

// The program a run starts and the BIOS it boots through.
struct Program {
    std::string executable = KV_BENCH_SUNVAULT;
    std::string bios = KV_BENCH_BIOS;
    bool hle = true;  // --bios-hle: the BIOS calls emulated
};

// Runs Sunvault (or `program`, another build of it) headless on `rom` for
// `frames` frames in a scratch folder (KORVANE_FORCE_INTERP set to `forced`,
// and the variables of `env`), under callgrind when `count_host`. Headless
// runs have no pacer: this is the machine's speed. `windowed` runs it in an
// uncapped window on SDL's dummy video and audio drivers instead, through a
// link to the program inside the folder, whose config.ini switches the fast
// boot off so that every frame is presented.
HeadlessRun headless_run(const std::string& rom, int frames, bool forced, bool count_host = false,
                         bool windowed = false, const std::vector<std::string>& env = kNoOverlays,
                         const Program& program = {}) {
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
    // No box art: it would be made beside the real executable.
    options.env_overrides = {std::string("KORVANE_FORCE_INTERP=") + (forced ? "1" : "0"), "SUNVAULT_NO_BOXART=1"};
    std::string exe = program.executable;
    if (windowed) {
        std::error_code link_error;
        fs::create_symlink(program.executable, dir / "Sunvault", link_error);
        if (!link_error) exe = (dir / "Sunvault").string();
        std::ofstream(dir / "config.ini") << "[Launcher]\nfast_boot=0\n";
        options.env_overrides.insert(options.env_overrides.end(),
                                     {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "SDL_RENDER_DRIVER=software"});
    }
    options.env_overrides.insert(options.env_overrides.end(), env.begin(), env.end());
    std::vector<std::string> argv;
    if (count_host) {
        options.search_path = true;
        argv = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + (dir / "cg.out").string()};
    }
    for (const std::string& a : {exe, std::string("--no-launcher"), std::string("--rom"), rom,
                                 std::string("--rom-sha1"), sha1, std::string("--bios"), program.bios,
                                 std::string("--bios-skip-intro"), std::string("--frames"), std::to_string(frames),
                                 std::string("--save"), std::string("bench.sav"), std::string("--state-dir"),
                                 std::string(".")}) {
        argv.push_back(a);
    }
    if (program.hle) argv.push_back("--bios-hle");
    if (windowed) argv.insert(argv.end(), {"--window", "--uncapped"});
    korvane::platform::ChildProcess child;
    std::string error;
    HeadlessRun run;
    const std::int64_t started = korvane::platform::steady_ns();
    if (korvane::platform::spawn_process(argv, options, &child, &error)) {
        const korvane::platform::ExitStatus status = korvane::platform::wait_process(&child);
        run.wall_seconds = static_cast<double>(korvane::platform::steady_ns() - started) / 1e9;
        const std::string out = read_text(dir / "out.txt");
        const size_t at = out.find("guest_fps=");
        if (status.kind == korvane::platform::ExitKind::kExited && status.code == 0 && at != std::string::npos) {
            run.ok = true;
            run.fps = std::strtod(out.c_str() + at + 10, nullptr);
            run.interpreted = field(out, " interpreted=");
            if (count_host) {
                // "summary: N" (or "totals: N") holds the instructions of the whole run.
                const std::string cg = read_text(dir / "cg.out");
                run.host_instructions = field(cg, "\nsummary: ");
                if (run.host_instructions == 0) run.host_instructions = field(cg, "\ntotals: ");
                run.ok = run.host_instructions != 0;
            }
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return run;
}

// The best of three runs: the machine is shared.
double headless_fps(const std::string& rom, int frames, bool forced, bool windowed = false,
                    const std::vector<std::string>& env = kNoOverlays, const Program& program = {}) {
    double best = 0;
    for (int i = 0; i < 3; ++i) {
        best = std::max(best, headless_run(rom, frames, forced, false, windowed, env, program).fps);
    }
    return best;
}

// The image that calls BIOS routines in a loop, translated together with the
// stand-in BIOS, headless with the calls run as BIOS code: over the stand-in
// (the translated BIOS) against over a copy with one padding byte changed,
// which switches the BIOS table off (the same code through the miss path).
// 0 when a run failed.
kvbench::Result translated_bios_speedup() {
    namespace fs = std::filesystem;
    const fs::path altered =
        fs::temp_directory_path() / ("kv_bench_bios_" + std::to_string(korvane::platform::current_pid()) + ".bin");
    std::ifstream in(KV_BENCH_BIOS, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.empty()) return {0, "x", 3.0};
    image.back() = static_cast<char>(image.back() ^ 0x5A);
    std::ofstream(altered, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
    const double translated =
        headless_fps(KV_BENCH_BIOS_LOOP_ROM, 120, false, false, kNoOverlays, {KV_BENCH_BIOS_PROGRAM, KV_BENCH_BIOS, false});
    const double missed = headless_fps(KV_BENCH_BIOS_LOOP_ROM, 120, false, false, kNoOverlays,
                                       {KV_BENCH_BIOS_PROGRAM, altered.string(), false});
    std::error_code ec;
    fs::remove(altered, ec);
    char rates[96];
    std::snprintf(rates, sizeof rates, "translated BIOS %.1f frames/s, miss path %.1f frames/s", translated, missed);
    return {missed > 0 ? translated / missed : 0, "x", 3.0, false, rates};
}

// `rom` headless through `translated` (a Sunvault built with that image's
// translation) and through the default Sunvault's interpreter path, for the
// same frames: their ratio, with both frame rates.
kvbench::Result translated_speedup(const std::string& rom, const std::string& translated, int frames, double target) {
    const double native = headless_fps(rom, frames, false, false, kNoOverlays, {translated});
    const double interpreted = headless_fps(rom, frames, false);
    char paths[96];
    std::snprintf(paths, sizeof paths, "translated %.1f frames/s, interpreter %.1f frames/s", native, interpreted);
    return {interpreted > 0 ? native / interpreted : 0, "x", target, false, paths};
}

// The median of `values` (0 for none).
double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The CPU-bound image with its functions native, warm-loaded from a cache
// that a first, unmeasured run filled compiling at each miss, against the
// interpreter bridge with overlays off. The machine is shared and its load
// changes from second to second, so the two are measured in pairs taken back
// to back (in alternating order) after one unmeasured run of each, each long
// enough to be the paths' steady rate rather than their start, and the figure
// is the median of the pairs' ratios. 0 when a run failed.
kvbench::Result overlay_speedup() {
    namespace fs = std::filesystem;
    const fs::path cache = fs::temp_directory_path() /
                           ("kv_bench_overlays_" + std::to_string(korvane::platform::current_pid()));
    const std::vector<std::string> warm{"KORVANE_HEAL_CACHE=" + cache.string()};
    std::vector<std::string> fill = warm;
    fill.push_back("KORVANE_SYNC_OVERLAY_HEAL=1");
    constexpr int kFrames = 600;
    const auto native_fps = [&] { return headless_run(KV_BENCH_CPU_ROM, kFrames, false, false, false, warm).fps; };
    const auto bridge_fps = [] { return headless_run(KV_BENCH_CPU_ROM, kFrames, false).fps; };
    const bool filled = headless_run(KV_BENCH_CPU_ROM, 2, false, false, false, fill).ok;
    constexpr int kPairs = 7;
    std::vector<double> ratios, native_rates, bridge_rates;
    if (filled) {
        native_fps();
        bridge_fps();
    }
    for (int i = 0; filled && i < kPairs; ++i) {
        double native = 0;
        double bridge = 0;
        if (i % 2 == 0) {
            native = native_fps();
            bridge = bridge_fps();
        } else {
            bridge = bridge_fps();
            native = native_fps();
        }
        // A failed run fails the benchmark.
        if (native <= 0 || bridge <= 0) {
            ratios.clear();
            break;
        }
        ratios.push_back(native / bridge);
        native_rates.push_back(native);
        bridge_rates.push_back(bridge);
    }
    std::error_code ec;
    fs::remove_all(cache, ec);
    char rates[128];
    std::snprintf(rates, sizeof rates, "median of %d pairs; native %.1f frames/s, interpreter bridge %.1f frames/s",
                  kPairs, median_of(native_rates), median_of(bridge_rates));
    return {median_of(ratios), "x", 2.0, false, rates};
}

// Host instructions per guest instruction on the CPU-bound image: two runs of
// different lengths under callgrind, so start-up and shutdown cancel out.
// 0 when valgrind is missing or a run failed or interpreted nothing.
double host_per_guest_instruction(bool forced) {
    const HeadlessRun shorter = headless_run(KV_BENCH_CPU_ROM, 2, forced, true);
    const HeadlessRun longer = headless_run(KV_BENCH_CPU_ROM, 8, forced, true);
    if (!shorter.ok || !longer.ok || longer.interpreted <= shorter.interpreted) return 0;
    return static_cast<double>(longer.host_instructions - shorter.host_instructions) /
           static_cast<double>(longer.interpreted - shorter.interpreted);
}

// A workload image of bench/roms, headless for `frames` frames on the
// default path (the bridge with run-time overlays, from a cache that a first,
// unmeasured run of the same length filled, as on a user's second start),
// on the bridge without overlays and through the forced interpreter. The
// figure is the default path against the bridge without overlays, which it
// must never be slower than; the three frame rates follow it. The machine is
// shared and its load changes from second to second, so the paths are
// measured in rounds, one run of each back to back (in turning order, so
// that none always runs first), and the figure is the median of the rounds'
// ratios, the frame rates the medians of each path's.
// Fills an overlay cache for `rom` the way players' sessions do, with runs
// of `frames` frames on the default path (`env` names the cache): a short
// run binds what earlier runs compiled and compiles what its time allows, so
// the runs go on while each interprets fewer guest instructions than the
// one before and some are left (at most eight). False when a run failed.
bool fill_cache(const std::string& rom, int frames, const std::vector<std::string>& env) {
    std::uint64_t before = ~std::uint64_t{0};
    for (int run = 0; run < 8; ++run) {
        const HeadlessRun filled = headless_run(rom, frames, false, false, false, env);
        if (!filled.ok) return false;
        if (filled.interpreted == 0 || filled.interpreted >= before) break;
        before = filled.interpreted;
    }
    return true;
}

kvbench::Result workload(const char* name, int frames) {
    namespace fs = std::filesystem;
    const std::string rom = std::string(KV_BENCH_WORKLOAD_DIR) + "/workload_" + name + ".gba";
    const fs::path cache = fs::temp_directory_path() /
                           ("kv_bench_workload_" + std::to_string(korvane::platform::current_pid()));
    const std::vector<std::string> overlays{"KORVANE_HEAL_CACHE=" + cache.string()};
    const bool filled = fill_cache(rom, frames, overlays);
    constexpr int kRounds = 5;
    std::vector<double> ratios, with_overlays, bridge, forced;
    for (int round = 0; filled && round < kRounds; ++round) {
        double fps[3] = {};
        for (int k = 0; k < 3; ++k) {
            const int path = (round + k) % 3;
            fps[path] = path == 0   ? headless_run(rom, frames, false, false, false, overlays).fps
                        : path == 1 ? headless_run(rom, frames, false).fps
                                    : headless_run(rom, frames, true).fps;
        }
        // A failed run fails the benchmark.
        if (fps[0] <= 0 || fps[1] <= 0 || fps[2] <= 0) {
            ratios.clear();
            break;
        }
        // Against whichever interpreter path was faster in this round: the
        // default path must beat both.
        ratios.push_back(fps[0] / std::max(fps[1], fps[2]));
        with_overlays.push_back(fps[0]);
        bridge.push_back(fps[1]);
        forced.push_back(fps[2]);
    }
    std::error_code ec;
    fs::remove_all(cache, ec);
    char rates[160];
    std::snprintf(rates, sizeof rates,
                  "median of %d rounds; default %.1f frames/s, bridge %.1f frames/s, forced %.1f frames/s",
                  kRounds, median_of(with_overlays), median_of(bridge), median_of(forced));
    return {median_of(ratios), "x", 1.0, false, rates};
}

// The timing-harness image (its IWRAM routine rewritten before every call)
// with every missed function made native at once, work RAM code included,
// from a cache that a first, unmeasured run of the same length filled,
// against the forced interpreter: at least 1.0. Measured in pairs back to
// back (in alternating order), the figure the median of the pairs' ratios.
kvbench::Result native_against_forced(const char* name, int frames) {
    namespace fs = std::filesystem;
    const std::string rom = std::string(KV_BENCH_WORKLOAD_DIR) + "/workload_" + name + ".gba";
    const fs::path cache = fs::temp_directory_path() /
                           ("kv_bench_native_" + std::to_string(korvane::platform::current_pid()));
    const std::vector<std::string> native{"KORVANE_HEAL_CACHE=" + cache.string(), "KORVANE_SYNC_OVERLAY_HEAL=1",
                                          "KORVANE_RAM_OVERLAY_HEAL=1"};
    const bool filled = headless_run(rom, frames, false, false, false, native).ok;
    constexpr int kPairs = 5;
    std::vector<double> ratios, native_rates, forced_rates;
    for (int i = 0; filled && i < kPairs; ++i) {
        double fps[2] = {};
        for (int k = 0; k < 2; ++k) {
            const int path = (i + k) % 2;
            fps[path] = path == 0 ? headless_run(rom, frames, false, false, false, native).fps
                                  : headless_run(rom, frames, true).fps;
        }
        // A failed run fails the benchmark.
        if (fps[0] <= 0 || fps[1] <= 0) {
            ratios.clear();
            break;
        }
        ratios.push_back(fps[0] / fps[1]);
        native_rates.push_back(fps[0]);
        forced_rates.push_back(fps[1]);
    }
    std::error_code ec;
    fs::remove_all(cache, ec);
    char rates[128];
    std::snprintf(rates, sizeof rates, "median of %d pairs; native %.1f frames/s, forced %.1f frames/s", kPairs,
                  median_of(native_rates), median_of(forced_rates));
    return {median_of(ratios), "x", 1.0, false, rates};
}

// A small program's whole run (start, `frames` frames, exit) on the default
// path with an empty overlay cache against the same run with a cache that
// holds every function the program misses (filled compiling each at its
// first miss): the cold start's wall time at most 3 times the warm one's.
// Measured in pairs (each cold run from a new empty cache), the figure the
// median of the pairs' ratios.
kvbench::Result cold_against_warm(const std::string& rom, int frames) {
    namespace fs = std::filesystem;
    const std::string pid = std::to_string(korvane::platform::current_pid());
    const fs::path warm_cache = fs::temp_directory_path() / ("kv_bench_warm_" + pid);
    const fs::path cold_cache = fs::temp_directory_path() / ("kv_bench_cold_" + pid);
    const std::vector<std::string> warm{"KORVANE_HEAL_CACHE=" + warm_cache.string()};
    const std::vector<std::string> cold{"KORVANE_HEAL_CACHE=" + cold_cache.string()};
    std::vector<std::string> fill = warm;
    fill.push_back("KORVANE_SYNC_OVERLAY_HEAL=1");
    const bool filled = headless_run(rom, frames, false, false, false, fill).ok &&
                        headless_run(rom, frames, false, false, false, warm).ok;
    constexpr int kPairs = 5;
    std::vector<double> ratios, cold_seconds, warm_seconds;
    std::error_code ec;
    for (int i = 0; filled && i < kPairs; ++i) {
        fs::remove_all(cold_cache, ec);
        HeadlessRun runs[2];
        for (int k = 0; k < 2; ++k) {
            const int path = (i + k) % 2;
            runs[path] = headless_run(rom, frames, false, false, false, path == 0 ? cold : warm);
        }
        // A failed run fails the benchmark.
        if (!runs[0].ok || !runs[1].ok || runs[1].wall_seconds <= 0) {
            ratios.clear();
            break;
        }
        ratios.push_back(runs[0].wall_seconds / runs[1].wall_seconds);
        cold_seconds.push_back(runs[0].wall_seconds);
        warm_seconds.push_back(runs[1].wall_seconds);
    }
    fs::remove_all(cold_cache, ec);
    fs::remove_all(warm_cache, ec);
    char times[128];
    std::snprintf(times, sizeof times, "median of %d pairs; cold %.3f s, warm %.3f s", kPairs,
                  median_of(cold_seconds), median_of(warm_seconds));
    return {median_of(ratios), "x", 3.0, true, times};
}

}  // namespace

// The demo image, headless: frames per second against the GBA's 59.7275 Hz.
KV_BENCH(headless_demo_fps) { return {headless_fps(KV_BENCH_DEMO_ROM, 1200, false), "frames/s", kGbaFrameRate}; }

// The demo image in an uncapped window (dummy video and audio drivers): one
// present and one audio push per frame on top of the headless work, from
// inside the guest's VBlank wait; then the same with the frame loop
// presenting after the guest unwinds at every frame. Both without the
// diagnostic replay a window records by default.
const std::vector<std::string> kNoReplay{"KORVANE_SELFHEAL_RECOMPILE=0", "KORVANE_DIAGNOSTICS=0"};

KV_BENCH(windowed_demo_fps) {
    return {headless_fps(KV_BENCH_DEMO_ROM, 1200, false, true, kNoReplay), "frames/s", kGbaFrameRate};
}
KV_BENCH(windowed_demo_fps_unwind) {
    std::vector<std::string> env = kNoReplay;
    env.push_back("KORVANE_PRESENT_IN_PLACE=0");
    return {headless_fps(KV_BENCH_DEMO_ROM, 1200, false, true, env), "frames/s", kGbaFrameRate};
}

// The same window recording its diagnostic replay (into the run's scratch
// folder, which the run removes), against the window without it: at least
// 0.85. The machine is shared and its load changes from second to second, so
// the two are measured in pairs taken back to back (in alternating order, so
// that neither always runs first) after one unmeasured run of each, and the
// figure is the median of the pairs' ratios.
KV_BENCH(windowed_demo_fps_replay) {
    const std::vector<std::string> recorded{"KORVANE_SELFHEAL_RECOMPILE=0", "KORVANE_DIAGNOSTICS=1"};
    auto window_fps = [](const std::vector<std::string>& env) {
        return headless_run(KV_BENCH_DEMO_ROM, 1200, false, false, true, env).fps;
    };
    window_fps(kNoReplay);
    window_fps(recorded);
    constexpr int kPairs = 7;
    std::vector<double> ratios;
    std::vector<double> plain_rates;
    std::vector<double> recording_rates;
    for (int i = 0; i < kPairs; ++i) {
        double plain = 0;
        double recording = 0;
        if (i % 2 == 0) {
            plain = window_fps(kNoReplay);
            recording = window_fps(recorded);
        } else {
            recording = window_fps(recorded);
            plain = window_fps(kNoReplay);
        }
        // A failed run fails the benchmark.
        if (plain <= 0 || recording <= 0) return {0, "x", 0.85};
        ratios.push_back(recording / plain);
        plain_rates.push_back(plain);
        recording_rates.push_back(recording);
    }
    char rates[128];
    std::snprintf(rates, sizeof rates, "median of %d pairs; recording %.1f frames/s, without %.1f frames/s", kPairs,
                  median_of(recording_rates), median_of(plain_rates));
    return {median_of(ratios), "x", 0.85, false, rates};
}

// A CPU-bound image that never halts, headless through the interpreter
// bridge, then through the forced step alone. Targets: six times the best
// figures the interpreter paths reached before their caches (380 and 225
// frames/s on the development machine).
KV_BENCH(headless_cpu_fps) { return {headless_fps(KV_BENCH_CPU_ROM, 120, false), "frames/s", 6 * 380.0}; }
KV_BENCH(headless_cpu_fps_forced) { return {headless_fps(KV_BENCH_CPU_ROM, 120, true), "frames/s", 6 * 225.0}; }

// The BIOS path translated against the miss path, as a ratio.
KV_BENCH(translated_bios_speedup) { return translated_bios_speedup(); }

// The same image run by a Sunvault translated for it, as a ratio to the
// interpreter bridge of the default Sunvault.
KV_BENCH(translated_cpu_speedup) { return translated_speedup(KV_BENCH_CPU_ROM, KV_BENCH_TRANSLATED_CPU, 1200, 5.0); }

// An image that copies the same loop into IWRAM as ARM code and runs it
// there, translated with its native RAM templates (each entry re-verifies
// the bytes it was translated from), against the interpreter bridge.
KV_BENCH(translated_iwram_speedup) {
    return translated_speedup(KV_BENCH_IWRAM_ROM, KV_BENCH_TRANSLATED_IWRAM, 600, 2.0);
}

// The same image with overlays warm-loaded, as a ratio to the bridge.
KV_BENCH(overlay_cpu_speedup) { return overlay_speedup(); }

// Host instructions per guest instruction (callgrind), lower is better.
KV_BENCH(interp_cost_bridge) { return {host_per_guest_instruction(false), "insns", 90, true}; }
KV_BENCH(interp_cost_forced) { return {host_per_guest_instruction(true), "insns", 120, true}; }

// What real programs spend their frames on (bench/roms/workload_*.c): the
// default path, its cache filled (fill_cache), against the faster of the
// bridge without overlays and the forced interpreter, at least 1.0. The
// first five: a VBlank poll, a sprite game loop, a sound mixer, drawing from
// IWRAM, BIOS calls; then timer polls, timers restarted from IWRAM, stereo
// FIFO playback and a decoder in IWRAM feeding a FIFO.
KV_BENCH(workload_poll) { return workload("poll", 600); }
KV_BENCH(workload_game) { return workload("game", 600); }
KV_BENCH(workload_mixer) { return workload("mixer", 600); }
KV_BENCH(workload_cpu) { return workload("cpu", 120); }
KV_BENCH(workload_bios) { return workload("bios", 600); }
KV_BENCH(workload_hblank_affine) { return workload("hblank_affine", 600); }
KV_BENCH(workload_lz77_wait) { return workload("lz77_wait", 600); }
KV_BENCH(workload_timer_poll) { return workload("timer_poll", 600); }
KV_BENCH(workload_timer_reload) { return workload("timer_reload", 600); }
KV_BENCH(workload_fifo_stereo) { return workload("fifo_stereo", 600); }
KV_BENCH(workload_fifo_decoder) { return workload("fifo_decoder", 600); }
KV_BENCH(workload_iwram_rewrite) { return workload("iwram_rewrite", 600); }
KV_BENCH(workload_cart_table) { return workload("cart_table", 120); }

// The timing harness with every missed function native against the forced
// interpreter, at least 1.0.
KV_BENCH(native_iwram_rewrite) { return native_against_forced("iwram_rewrite", 600); }

// A small program's first start against a warm one, cold at most 3 times
// the warm wall time: the demo image and the sprite game loop, 120 frames.
KV_BENCH(cold_start_demo) { return cold_against_warm(KV_BENCH_DEMO_ROM, 120); }
KV_BENCH(cold_start_game) {
    return cold_against_warm(std::string(KV_BENCH_WORKLOAD_DIR) + "/workload_game.gba", 120);
}
