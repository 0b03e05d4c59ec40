// The game layer on a real X display (run under xvfb-run): the speed-run
// timer's box over the picture's bottom-right corner when sunvault.ini
// switches it on, the settings menu's "Game" page with its three rows, where
// choosing "Deutsch" with keys typed on the server is saved into
// sunvault.ini, and the picture smoothed by the HQx plug-in that a mod
// package's feature switches on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "src/platform/clock.h"
#include "src/platform/process.h"
#include "src/runtime/host/present_layout.h"
#include "tests/game/session_e2e.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "tests/support/x_display.h"

namespace {

namespace p = korvane::platform;
using e2e::Scratch;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool have_display() { return std::getenv("DISPLAY") != nullptr; }
bool have_xdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

// An image (the demo's unless named) in a window, from the scratch folder
// (which holds its sunvault.ini and mods), with the software renderer and the
// dummy audio driver.
struct Windowed {
    p::ChildProcess child;
    const Scratch& s;
    unsigned long id = 0;

    Windowed(const Scratch& scratch, const std::map<std::string, std::string>& env = {},
             const std::string& rom = kvtest::demo_rom_path())
        : s(scratch) {
        std::vector<std::string> argv{s.program()};
        const std::vector<std::string> args = s.boot(rom, {"--window"});
        argv.insert(argv.end(), args.begin(), args.end());
        p::SpawnOptions options;
        options.working_dir = s.path();
        options.stdout_path = s.file("out.txt");
        options.stderr_path = s.file("err.txt");
        // What SDL's X11 driver leaves in libdbus and libX11, as for every
        // window test.
        options.env_overrides = {"SDL_VIDEODRIVER", "SDL_RENDER_DRIVER=software", "SDL_AUDIODRIVER=dummy",
                                 "SUNVAULT_NO_BOXART=1", "LSAN_OPTIONS=" + kvtest::lsan_options()};
        for (const auto& [name, value] : env) options.env_overrides.push_back(name + "=" + value);
        std::string error;
        EXPECT_TRUE(p::spawn_process(argv, options, &child, &error)) << error;
        // The X window, once a frame was presented.
        const i64 deadline = p::steady_ns() + 10'000'000'000;
        while (!has(kvtest::read_text(s.file("err.txt")), "host_window: presentation")) {
            if (p::steady_ns() > deadline) return;
            p::sleep_ns(10'000'000);
        }
        const std::string command = "timeout 10 xdotool search --sync --pid " + std::to_string(child.pid) + " > " +
                                    s.file("window.txt");
        if (std::system(command.c_str()) != 0) return;
        id = std::strtoul(kvtest::read_text(s.file("window.txt")).c_str(), nullptr, 10);
    }
    ~Windowed() {
        if (child.running()) p::kill_process(&child);
    }
    int terminate() {
        ::kill(child.pid, SIGTERM);
        const p::ExitStatus status = p::wait_process(&child, 10'000);
        return status.kind == p::ExitKind::kExited ? status.code : -1;
    }
    bool keys(const std::string& names) const {
        const std::string command = "xdotool windowfocus --sync " + std::to_string(id) + " key --delay 80 " + names;
        return std::system(command.c_str()) == 0;
    }
};

using Shot = kvtest::WindowPixels;
constexpr auto take_shot = kvtest::window_pixels;

// The share (in thousandths) of pixels of `a` and `b` inside `keep` that are
// the same.
template <typename Keep>
int same_share(const Shot& a, const Shot& b, Keep keep) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 0;
    int same = 0, all = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (!keep(x, y)) continue;
            ++all;
            same += a.at(x, y) == b.at(x, y);
        }
    }
    return all == 0 ? 0 : same * 1000 / all;
}

// A screenshot once the window holds still: the demo draws its gradient over
// its first frames and the menu slides in; only the demo's 4 x 4 marker moves
// after that, so two shots 200 ms apart agree nearly everywhere.
Shot still_shot(unsigned long window) {
    Shot shot = take_shot(window);
    for (int i = 0; i < 50; ++i) {
        p::sleep_ns(200'000'000);
        Shot next = take_shot(window);
        const bool held = same_share(shot, next, [](int, int) { return true; }) >= 995;
        shot = std::move(next);
        if (held) break;
    }
    return shot;
}

int channel(unsigned long pixel, int shift) { return static_cast<int>(pixel >> shift & 0xFF); }

TEST(GameLayerDisplay, SpeedrunTimerBoxInThePicturesBottomRightCorner) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed (./setup)";
    Shot with_timer, without_timer;
    for (const bool on : {true, false}) {
        const Scratch s;
        s.without_fast_boot();
        kvtest::write_text(s.file("sunvault.ini"),
                           std::string("[Sunvault]\nspeedrun_timer=") + (on ? "1" : "0") + "\n");
        Windowed run(s);
        ASSERT_NE(run.id, 0u) << kvtest::read_text(s.file("err.txt"));
        (on ? with_timer : without_timer) = still_shot(run.id);
        EXPECT_EQ(run.terminate(), 0);
    }
    ASSERT_FALSE(with_timer.pixels.empty());
    ASSERT_EQ(with_timer.width, without_timer.width);
    ASSERT_EQ(with_timer.height, without_timer.height);

    // The box: text size max(h / 30, 14), one padding from the picture's
    // right and bottom edges, two rows high. Its right padding strip holds no
    // text: there the fill (32, 16, 16 at 192 of 255) lies over the picture.
    const korvane::PictureLayout rect =
        korvane::layout_picture(with_timer.width, with_timer.height, 240, 160, false, false);
    ASSERT_GT(rect.height, 0);
    const float size = std::max(static_cast<float>(rect.height) / 30.0f, 14.0f);
    const float pad = 0.4f * size;
    const float right = static_cast<float>(rect.x + rect.width) - pad;
    const float bottom = static_cast<float>(rect.y + rect.height) - pad;
    const float top = bottom - (2.0f * 1.15f * size + 2.0f * pad);
    const float corner = 0.3f * size;
    int strip = 0, filled = 0;
    for (int y = static_cast<int>(top + corner) + 2; y < static_cast<int>(bottom - corner) - 1; ++y) {
        for (int x = static_cast<int>(right - pad) + 2; x < static_cast<int>(right) - 1; ++x) {
            ++strip;
            const unsigned long shown = with_timer.at(x, y), under = without_timer.at(x, y);
            bool near = true;
            const int fill[3] = {32, 16, 16};
            for (int c = 0; c < 3; ++c) {
                const int expected = (fill[c] * 192 + channel(under, 16 - 8 * c) * 63) / 255;
                near &= std::abs(channel(shown, 16 - 8 * c) - expected) <= 12;
            }
            filled += near;
        }
    }
    ASSERT_GT(strip, 20);
    EXPECT_GE(filled * 100, strip * 90) << filled << " of " << strip;

    // Elsewhere the picture is as it was: the top-left quarter, and the
    // whole picture left of the box's furthest possible reach.
    const auto away = [&](int x, int y) {
        return x >= rect.x && y >= rect.y && y < rect.y + rect.height &&
               (x < rect.x + rect.width / 2 || y < static_cast<int>(top) - 2) && x < rect.x + rect.width;
    };
    EXPECT_GE(same_share(with_timer, without_timer, away), 980);
    // And the box is there: its whole area differs from the picture.
    const auto box = [&](int x, int y) {
        return x > static_cast<int>(right) - 3 * static_cast<int>(size) && x < static_cast<int>(right) &&
               y > static_cast<int>(top) + 1 && y < static_cast<int>(bottom) - 1;
    };
    EXPECT_LE(same_share(with_timer, without_timer, box), 100);
}

// The menu opened by the showcase on its first page; "q" goes back one tab,
// to the last one, the game's own page. Down moves the selection through its
// rows: after three it is back on the first, so the page holds three rows.
// Three steps right on the first row choose "Deutsch", which is saved.
TEST(GameLayerDisplay, GamePageShowsThreeRowsAndDeutschIsSaved) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed (./setup)";
    const Scratch s;
    s.without_fast_boot();
    kvtest::write_text(s.file("sunvault.ini"), "# mine\n[Sunvault]\nlanguage=0\nrumble=0\nspeedrun_timer=0\n");
    // The pointer rests in the screen's corner, where it selects no row, from
    // before the window opens: SDL keeps the place it first saw until the X
    // server reports device motion, and a warped pointer reports none.
    const kvtest::ParkedPointer pointer;
    ASSERT_TRUE(pointer.parked());
    Windowed run(s, {{"KORVANE_UI_SHOWCASE", "1,1000000"}, {"LANG", "C"}, {"LC_ALL", "C"}});
    ASSERT_NE(run.id, 0u) << kvtest::read_text(s.file("err.txt"));
    const Shot first_page = still_shot(run.id);
    ASSERT_TRUE(run.keys("q"));
    const Shot game_page = still_shot(run.id);
    ASSERT_TRUE(run.keys("Down"));
    const Shot second_row = still_shot(run.id);
    ASSERT_TRUE(run.keys("Down"));
    const Shot third_row = still_shot(run.id);
    ASSERT_TRUE(run.keys("Down"));
    const Shot wrapped = still_shot(run.id);
    const auto all = [](int, int) { return true; };
    EXPECT_LE(same_share(first_page, game_page, all), 990) << "another page is shown";
    EXPECT_LT(same_share(game_page, second_row, all), 999) << "the selection moved";
    EXPECT_LT(same_share(second_row, third_row, all), 999) << "the selection moved";
    EXPECT_LT(same_share(game_page, third_row, all), 999);
    EXPECT_GE(same_share(game_page, wrapped, all), 998) << "back on the first of three rows";
    const std::string unchanged = "# mine\n[Sunvault]\nlanguage=0\nrumble=0\nspeedrun_timer=0\n";
    EXPECT_EQ(kvtest::read_text(s.file("sunvault.ini")), unchanged);

    ASSERT_TRUE(run.keys("Right Right Right"));
    const Shot german = still_shot(run.id);
    EXPECT_EQ(kvtest::read_text(s.file("sunvault.ini")), "# mine\n[Sunvault]\nlanguage=3\nrumble=0\nspeedrun_timer=0\n")
        << "only the language line changes";
    EXPECT_LT(same_share(game_page, german, all), 995) << "the page is now in German";
    EXPECT_EQ(run.terminate(), 0);
}

// The mode-3 test image (a gradient with a sprite over it) in a window, its
// mods folder holding the package "sunvault.presentation.hqx" whose feature
// "hqx" claims the plug-in; `selection` is what state.toml selects.
Shot hqx_shot(const std::string& selection) {
    const Scratch s;
    s.without_fast_boot();
    const std::string rom = kvtest::rom_path("runner_mode3");
    const std::string folder = s.file("mods/packages/sunvault.presentation.hqx/1.0");
    std::filesystem::create_directories(folder);
    std::string manifest = "format_version = 1\nid = \"sunvault.presentation.hqx\"\nversion = \"1.0\"\n"
                           "name = \"HQx\"\n[[target]]\ngame_id = \"brindle-sunken-vault-us\"\nrom_sha1 = \"" +
                           e2e::file_sha1(rom) +
                           "\"\n[[feature]]\nid = \"hqx\"\nname = \"Pixel smoothing\"\n"
                           "[[plugin]]\nfeature = \"hqx\"\nid = \"sunvault.presentation.hqx\"\n"
                           "[[option]]\nfeature = \"hqx\"\nid = \"scale\"\nlabel = \"Scale\"\ntype = \"choice\"\n"
                           "default = \"hq2x\"\n";
    for (const char* value : {"hq2x", "hq3x", "hq4x"}) {
        manifest += std::string("[[option.choice]]\nvalue = \"") + value + "\"\nlabel = \"" + value + "\"\n";
    }
    kvtest::write_text(folder + "/manifest.toml", manifest);
    kvtest::write_text(s.file("mods/state.toml"), "format_version = 1\n\n[[package]]\nid = "
                                                  "\"sunvault.presentation.hqx\"\nversion = \"1.0\"\n" +
                                                      selection);
    Windowed run(s, {}, rom);
    EXPECT_NE(run.id, 0u) << kvtest::read_text(s.file("err.txt"));
    if (run.id == 0) return {};
    const Shot shot = still_shot(run.id);
    EXPECT_EQ(run.terminate(), 0);
    const std::string err = kvtest::read_text(s.file("err.txt"));
    EXPECT_FALSE(has(err, "HQ2x: cannot load")) << err;
    return shot;
}

// The feature on presents the picture through hq4x (then scaled to the
// window), which changes the sprite's edges and the gradient's steps; with
// the feature off the reset leaves the picture as it is without smoothing.
TEST(GameLayerDisplay, HqxPluginSmoothsThePictureOnlyWhileItsFeatureIsOn) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed (./setup)";
    const std::string feature = "\n[[feature]]\npackage_id = \"sunvault.presentation.hqx\"\nid = \"hqx\"\n";
    const Shot plain = hqx_shot(feature + "enabled = false\n");
    const Shot hq4x = hqx_shot(feature + "enabled = true\n\n[feature.values]\nscale = \"hq4x\"\n");
    const Shot hq2x = hqx_shot(feature + "enabled = true\n");
    ASSERT_FALSE(plain.pixels.empty());
    ASSERT_EQ(plain.width, hq4x.width);
    ASSERT_EQ(plain.height, hq4x.height);
    const auto all = [](int, int) { return true; };
    EXPECT_LT(same_share(plain, hq4x, all), 990) << "hq4x changes the picture";
    EXPECT_LT(same_share(plain, hq2x, all), 990) << "the option's default, hq2x, changes it too";
    EXPECT_LT(same_share(hq2x, hq4x, all), 999) << "hq2x and hq4x differ";
}

}  // namespace
