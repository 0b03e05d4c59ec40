// The display settings on the road a player walks, through the real program
// on a real X display (run under xvfb-run), in a folder holding the program,
// its bundled BIOS and a game.toml naming the ROM's digest: the launcher's
// settings page sets the window scale, the scaling filter and scanlines and
// PLAY starts the game, whose window has that size and whose picture shows
// the scanlines; the in-game menu switches the linear filter on; the game is
// quit from its menu; the next start, through the launcher again, has the
// linear filter on.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "src/platform/clock.h"
#include "src/platform/process.h"
#include "tests/game/session_e2e.h"
#include "tests/launcher/launcher_host.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "tests/support/x_display.h"

namespace {

namespace p = korvane::platform;
using e2e::contains;
using e2e::Scratch;

// The launcher's settings page at 1100 x 880: the window-scale combo and its
// "2x" entry, the scaling-filter button (pressed twice: Nearest, Linear,
// Sharp) and the scanlines checkbox; then PLAY in the footer.
const std::string kLauncherScript =
    std::string("view:settings;size:1100x880;wait:3;click:588,242;wait:2;click:540,322;wait:2;"
                "click:560,374;wait:2;click:560,374;wait:2;click:645,516;wait:2;shot:settings.png;") +
    kvtest::PlayButton::kClick + ";wait:3";

// Sunvault in the scratch folder: with no options (the launcher, driven by
// `script`), or as the README starts a windowed session.
struct Game {
    p::ChildProcess child;
    const Scratch& s;
    std::string err_file;

    Game(const Scratch& scratch, const std::string& name, const std::string& script = {})
        : s(scratch), err_file(scratch.file(name + ".err")) {
        std::vector<std::string> argv{s.program()};
        if (script.empty()) {
            for (const std::string& arg : s.boot(kvtest::demo_rom_path())) argv.push_back(arg);
        }
        p::SpawnOptions options;
        options.working_dir = s.path();
        options.stdout_path = s.file(name + ".out");
        options.stderr_path = err_file;
        options.env_overrides = {"SDL_VIDEODRIVER", "SDL_RENDER_DRIVER=software", "SDL_AUDIODRIVER=dummy",
                                 "SUNVAULT_NO_BOXART=1", "KORVANE_DIAGNOSTICS=0", "KORVANE_NO_LAUNCHER",
                                 "LNG_SMOKE_FRAMES", "HOME=" + s.path(), "LSAN_OPTIONS=" + kvtest::lsan_options()};
        if (!script.empty()) options.env_overrides.push_back("LNG_SCRIPT=" + script);
        std::string error;
        EXPECT_TRUE(p::spawn_process(argv, options, &child, &error)) << error;
    }
    ~Game() {
        if (child.running()) p::kill_process(&child);
    }
    std::string err() const { return kvtest::read_text(err_file); }
    // The X window once it has presented a frame; 0 when it did not within
    // ten seconds.
    unsigned long window() const {
        const i64 deadline = p::steady_ns() + 10'000'000'000;
        while (!contains(err(), "host_window: presentation")) {
            if (p::steady_ns() > deadline) return 0;
            p::sleep_ns(10'000'000);
        }
        // The game's window: the launcher's is gone by then.
        const std::string id_file = s.file("window.txt");
        const std::string command = "timeout 10 xdotool search --sync --onlyvisible --pid " +
                                    std::to_string(child.pid) + " > " + id_file;
        if (std::system(command.c_str()) != 0) return 0;
        return std::strtoul(kvtest::read_text(id_file).c_str(), nullptr, 10);
    }
    bool keys(unsigned long id, const std::string& keys) const {
        const std::string command = "xdotool windowfocus --sync " + std::to_string(id) + " key --delay 120 " + keys;
        return std::system(command.c_str()) == 0;
    }
};

// The window's size and, over its middle rows, how many pairs of screen rows
// differ in brightness by more than a tenth: at 2x, scanlines darken one row
// of each view line.
struct Shot {
    int width = 0, height = 0;
    int row_pairs = 0, darkened_pairs = 0;
};

Shot grab(unsigned long window) {
    const kvtest::WindowPixels image = kvtest::window_pixels(window);
    Shot shot;
    shot.width = image.width;
    shot.height = image.height;
    if (image.pixels.empty()) return shot;
    auto row_light = [&](int row) {
        long sum = 0;
        for (int col = 0; col < shot.width; ++col) {
            const unsigned long pixel = image.at(col, row);
            sum += static_cast<long>((pixel >> 16 & 0xFF) + (pixel >> 8 & 0xFF) + (pixel & 0xFF));
        }
        return sum;
    };
    for (int row = shot.height / 4; row + 1 < shot.height * 3 / 4; row += 2) {
        const long upper = row_light(row), lower = row_light(row + 1);
        if (upper + lower < shot.width * 30) continue;  // a dark row shows nothing
        ++shot.row_pairs;
        shot.darkened_pairs += std::labs(upper - lower) * 10 > std::max(upper, lower);
    }
    return shot;
}

// The window's shot once the game's picture shows (its boot draws dark
// frames first); the last one after ten seconds.
Shot lit_shot(unsigned long window) {
    Shot shot = grab(window);
    for (int i = 0; i < 50 && shot.row_pairs <= 20; ++i) {
        p::sleep_ns(200'000'000);
        shot = grab(window);
    }
    return shot;
}

TEST(SettingsRoadDisplay, LauncherSettingsReachTheWindowAndTheMenusChangeTheNextStart) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed (./setup)";
    const Scratch s;
    s.without_fast_boot();
    kvtest::write_bytes(s.file("stand_in_bios.bin"), kvtest::read_bytes(kvtest::stand_in_bios_path()));
    const std::string rom = kvtest::demo_rom_path();
    kvtest::write_text(s.file("game.toml"), "[rom]\nsha1 = \"" + e2e::file_sha1(rom) + "\"\n");
    kvtest::write_text(s.file("rom.cfg"), rom + "\n");
    const kvtest::ParkedPointer pointer;
    ASSERT_TRUE(pointer.parked());
    {
        // The launcher: 2x, the sharp filter, scanlines, PLAY. The profile is
        // saved beside the window's own keys before the game starts.
        Game game(s, "first", kLauncherScript);
        const unsigned long id = game.window();
        ASSERT_NE(id, 0u) << game.err();
        const std::string profile = kvtest::read_text(s.file("config.ini"));
        EXPECT_TRUE(contains(profile, "scale = 2\n")) << profile;
        EXPECT_TRUE(contains(profile, "sharp_filter = 1\n")) << profile;
        EXPECT_TRUE(contains(profile, "scanlines = 1\n")) << profile;
        EXPECT_TRUE(contains(profile, "fast_boot=0\n")) << profile;
        EXPECT_TRUE(contains(game.err(), "scaler=sharp")) << game.err();
        const Shot shot = lit_shot(id);
        EXPECT_EQ(shot.width, 480);
        EXPECT_EQ(shot.height, 320);
        ASSERT_GT(shot.row_pairs, 20);
        EXPECT_GT(shot.darkened_pairs * 10, shot.row_pairs * 9) << shot.darkened_pairs << " of " << shot.row_pairs;

        // The menu opens on Display; Graphics is next, its second row the
        // linear filter. The menu reopens on Graphics; System is two tabs on,
        // "Quit game" its second row, pressed twice.
        ASSERT_EQ(std::system(("xdotool mousemove --window " + std::to_string(id) + " 5 5").c_str()), 0);
        ASSERT_TRUE(game.keys(id, "Escape e Down Return"));
        p::sleep_ns(500'000'000);
        ASSERT_TRUE(game.keys(id, "Escape"));
        const std::string saved = kvtest::read_text(s.file("config.ini"));
        EXPECT_TRUE(contains(saved, "linear_filter = 1\n")) << saved;
        EXPECT_TRUE(contains(saved, "sharp_filter = 0\n")) << saved;
        ASSERT_TRUE(game.keys(id, "Escape e e Down Return Return"));
        const p::ExitStatus status = p::wait_process(&game.child, 10'000);
        ASSERT_EQ(status.kind, p::ExitKind::kExited) << game.err();
        EXPECT_EQ(status.code, 0);
    }

    // The next start, through the launcher and PLAY again: the linear filter
    // the menu chose, which the launcher kept and saved back, and the
    // launcher's scale and scanlines still.
    Game next(s, "next", std::string("size:1100x880;wait:3;") + kvtest::PlayButton::kClick + ";wait:3");
    const unsigned long id = next.window();
    ASSERT_NE(id, 0u) << next.err();
    EXPECT_TRUE(contains(next.err(), "scaler=linear")) << next.err();
    const std::string kept = kvtest::read_text(s.file("config.ini"));
    EXPECT_TRUE(contains(kept, "linear_filter = 1\n")) << kept;
    const Shot shot = lit_shot(id);
    EXPECT_EQ(shot.width, 480);
    EXPECT_EQ(shot.height, 320);
    EXPECT_GT(shot.darkened_pairs * 10, shot.row_pairs * 9) << shot.darkened_pairs << " of " << shot.row_pairs;
    ::kill(next.child.pid, SIGTERM);
    EXPECT_EQ(p::wait_process(&next.child, 10'000).kind, p::ExitKind::kExited);
}

// A settings file that cannot be replaced (a folder where its temporary file
// goes, as in a folder the program may not write): the menu's change applies
// for the session, the file keeps every line, and the session goes on to a
// normal end.
TEST(SettingsRoadDisplay, AMenuChangeThatCannotBeWrittenLosesNothing) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed (./setup)";
    const Scratch s;
    const std::string before = "; my settings\n[Launcher]\nfast_boot=0\nscale = 2\n[KeyMap]\nPause = P\n";
    kvtest::write_text(s.file("config.ini"), before);
    const kvtest::ParkedPointer pointer;
    ASSERT_TRUE(pointer.parked());
    Game game(s, "blocked");
    const unsigned long id = game.window();
    ASSERT_NE(id, 0u) << game.err();
    std::filesystem::create_directory(s.file("config.ini.tmp." + std::to_string(game.child.pid)));
    ASSERT_EQ(std::system(("xdotool mousemove --window " + std::to_string(id) + " 5 5").c_str()), 0);
    ASSERT_TRUE(game.keys(id, "Escape e Down Return"));
    p::sleep_ns(500'000'000);
    EXPECT_EQ(kvtest::read_text(s.file("config.ini")), before);
    EXPECT_TRUE(contains(game.err(), "[korvane:runtime] cannot write the settings to ")) << game.err();
    ASSERT_TRUE(game.keys(id, "Escape Escape e e Down Return Return"));
    const p::ExitStatus status = p::wait_process(&game.child, 10'000);
    ASSERT_EQ(status.kind, p::ExitKind::kExited) << game.err();
    EXPECT_EQ(status.code, 0);
    EXPECT_TRUE(contains(kvtest::read_text(s.file("blocked.out")), "final_pc=")) << "the teardown ran";
    EXPECT_EQ(kvtest::read_text(s.file("config.ini")), before);
}

}  // namespace
