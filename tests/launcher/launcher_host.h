// Scripted runs of the launcher's test host (tests/launcher/drivers/
// launcher_host.cpp): the launcher window as this game's pre-boot opens it,
// with its files in a folder of the test's, driven by an LNG_SCRIPT under the
// X display the window tests run on.
//
//   kvtest::LauncherHost host;                        // a fresh folder
//   host.args = {"--rom", rom, "--bios", bios, "--accept-bios", bios};
//   const kvtest::LauncherHostRun run =
//       host.run(std::string("size:1100x880;shot:a.png;") + kvtest::PlayButton::kClick);
//   run.result   // recomp_launcher_run_window's code (-1: the host printed none)
//   run.rom_out  // the image to play
//   host.file("a.png")  // shots and the launcher's files are in the folder
//
// The host's options are listed at the top of its source. Runs have SDL's
// dummy audio driver, a PATH without zenity or kdialog (the built-in browser
// is the picker) and the project's leak suppressions. A test executable that
// includes this header is named in tests/launcher/tests.cmake, which gives it
// KV_LAUNCHER_HOST and builds the host first. Later tests that need more of
// the host add an option to it and a line to its usage.
#pragma once

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "game/sunvault_launch_record.h"
#include "launcher/core/launcher_theme.h"
#include "tests/support/test_support.h"

namespace kvtest {

// PLAY in a launcher window of 1100 x 880 (script "size:1100x880"): 210 x 46
// at the footer's right end, inside the window's 24-pixel padding, its top 84
// pixels above the window's bottom; "click:971,819" presses its middle.
struct PlayButton {
    static constexpr int kLeft = 866, kTop = 796, kRight = 1076, kBottom = 842;
    static constexpr const char* kClick = "click:971,819";
};

struct Rgb8 {
    int r = 0, g = 0, b = 0;
};

// This game's launcher theme, as its launch record names it.
inline LauncherTheme game_launcher_theme() {
    korvane::RunOptions record{};
    sunvault_fill_launch_record(record);
    LauncherTheme theme{};
    launcher_theme_by_name(&theme, record.launcher_theme);
    return theme;
}

inline Rgb8 rgb8(const LauncherColor& c) {
    return {static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)),
            static_cast<int>(std::lround(c.b * 255))};
}

// PLAY's body near its top while it is disabled: the button's accent_dim
// fill and accent gradient each faded by Dear ImGui's disabled alpha (0.6)
// over the footer's `backdrop`.
inline Rgb8 faded_play_body(const LauncherTheme& theme, Rgb8 backdrop) {
    constexpr float fade = 0.6f;
    const Rgb8 accent = rgb8(theme.accent), dim = rgb8(theme.accent_dim);
    const auto mix = [&](int a, int d, int under) {
        return static_cast<int>(std::lround(fade * a + (1 - fade) * (fade * d + (1 - fade) * under)));
    };
    return {mix(accent.r, dim.r, backdrop.r), mix(accent.g, dim.g, backdrop.g), mix(accent.b, dim.b, backdrop.b)};
}

inline bool near_rgb8(Rgb8 a, Rgb8 b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

inline std::string rgb8_text(Rgb8 c) {
    return std::to_string(c.r) + "/" + std::to_string(c.g) + "/" + std::to_string(c.b);
}

struct LauncherHostRun {
    int result = -1;
    std::string rom_out;
    ChildResult child;
};

// The value after "<key>=" on a line of the host's output; empty when none.
inline std::string launcher_host_line(const std::string& out, const std::string& key) {
    const std::string tag = key + "=";
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind(tag, 0) == 0) return line.substr(tag.size());
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return {};
}

class LauncherHost {
public:
    std::vector<std::string> args;             // options after "--dir <folder>"
    std::map<std::string, std::string> env;    // further variables

    const std::string& path() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }

    // Runs the host in the folder with `script` as LNG_SCRIPT.
    LauncherHostRun run(const std::string& script) const {
        std::vector<std::string> argv{KV_LAUNCHER_HOST, "--dir", dir_.path()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::map<std::string, std::string> vars{{"LNG_SCRIPT", script},
                                                {"PATH", "/nonexistent"},
                                                {"SDL_AUDIODRIVER", "dummy"},
                                                {"LSAN_OPTIONS", lsan_options()}};
        for (const auto& [name, value] : env) vars[name] = value;
        LauncherHostRun out;
        out.child = run_program(argv, dir_.path(), vars);
        const std::string result = launcher_host_line(out.child.out, "result");
        if (!result.empty()) out.result = std::stoi(result);
        out.rom_out = launcher_host_line(out.child.out, "rom_out");
        return out;
    }

private:
    TempDir dir_;
};

}  // namespace kvtest
