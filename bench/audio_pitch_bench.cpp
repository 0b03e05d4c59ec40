#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "machine/core/sha1.h"
#include "src/platform/process.h"
#include "tests/support/audio_capture.h"

namespace {

// What one windowed session of the two-tone image played.
struct PitchRun {
    bool ok = false;
    double pitch_error = 0;  // percent: the larger of the two tones' errors
    double queue_ms = 0;     // the probe's largest fill
};

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The image in a window for 245 frames (SDL's dummy video driver, the disk
// audio driver at 48000 Hz into the tests' capture, the probe on): the tones'
// pitch from the second second of sound on, and the queue the probe saw.
PitchRun two_tone_session() {
    namespace fs = std::filesystem;
    namespace p = korvane::platform;
    PitchRun run;
    std::ifstream in(KV_BENCH_TWO_TONE_ROM, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const fs::path dir = fs::temp_directory_path() / ("kv_bench_pitch_" + std::to_string(p::current_pid()));
    fs::create_directories(dir);
    std::error_code link_error;
    fs::create_symlink(KV_BENCH_SUNVAULT, dir / "Sunvault", link_error);
    std::ofstream(dir / "config.ini") << "[Launcher]\nfast_boot=0\n";
    kvtest::AudioCapture device(dir.string(), 65536, 48000);
    std::string error;
    if (!link_error && device.start(&error)) {
        p::SpawnOptions options;
        options.working_dir = dir.string();
        options.stdout_path = (dir / "out.txt").string();
        options.stderr_path = (dir / "err.txt").string();
        options.env_overrides = {"SDL_VIDEODRIVER=dummy", "SDL_RENDER_DRIVER=software", "KORVANE_AUDIO_PROBE=1",
                                 "KORVANE_SELFHEAL_RECOMPILE=0", "SUNVAULT_NO_BOXART=1"};
        for (const auto& [name, value] : device.env()) options.env_overrides.push_back(name + "=" + value);
        const std::vector<std::string> argv{(dir / "Sunvault").string(), "--no-launcher", "--rom", KV_BENCH_TWO_TONE_ROM,
                                            "--rom-sha1", gba::sha1(bytes.data(), bytes.size()).hex(), "--bios",
                                            KV_BENCH_BIOS, "--bios-hle", "--bios-skip-intro", "--frames", "245",
                                            "--window", "--save", "bench.sav", "--state-dir", "."};
        p::ChildProcess child;
        if (p::spawn_process(argv, options, &child, &error)) {
            const p::ExitStatus status = p::wait_process(&child, 60'000);
            if (status.kind == p::ExitKind::kTimedOut) p::kill_process(&child);
            const std::vector<i16> sound = device.stop();
            const std::string err = read_text(dir / "err.txt");
            // From the first sound to the last less 100 ms (the stretched end).
            const auto first = std::find_if(sound.begin(), sound.end(), [](i16 v) { return v != 0; });
            const auto last = std::find_if(sound.rbegin(), sound.rend(), [](i16 v) { return v != 0; }).base();
            const double start = static_cast<double>((first - sound.begin()) / 2) / 48000.0;
            const double end = static_cast<double>((last - sound.begin()) / 2) / 48000.0 - 0.1;
            if (status.kind == p::ExitKind::kExited && status.code == 0 && first != sound.end() && end - start > 2.0) {
                run.ok = true;
                for (double tone : {131072.0 / 298.0, 512.0}) {
                    const double heard = kvtest::tone_frequency(sound, 2, 48000, start + 1.0, end, tone);
                    run.pitch_error = std::max(run.pitch_error, std::fabs(heard / tone - 1.0) * 100.0);
                }
                for (size_t at = err.find(" fill_ms="); at != std::string::npos; at = err.find(" fill_ms=", at + 1)) {
                    run.queue_ms = std::max(run.queue_ms, std::strtod(err.c_str() + at + 9, nullptr));
                }
            }
        }
    }
    device.stop();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return run;
}

const PitchRun& two_tone() {
    static const PitchRun run = two_tone_session();
    return run;
}

}  // namespace

// The two-tone image's pitch error in a window, percent (lower is better):
// the correction of the resampling bridge, 0 once its queue is at the target.
KV_BENCH(audio_pitch_error) {
    const PitchRun& r = two_tone();
    // The scan measures to 0.002 %: a smaller error counts as that.
    return {r.ok ? std::max(r.pitch_error, 0.002) : 100.0, "%", 0.1, true};
}

// The largest queue the probe saw in that window, ms (lower is better): the
// sound's lag behind the picture, 60 ms aimed at.
KV_BENCH(audio_queue_ms) {
    const PitchRun& r = two_tone();
    return {r.ok ? r.queue_ms : 1000.0, "ms", 80.0, true};
}
