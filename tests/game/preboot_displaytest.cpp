// The pre-boot on a real X display (run under xvfb-run): "--launcher" opens
// the launcher window; closed (here by its smoke-frame limit) it saves the
// profile beside the game window's own keys and no session starts. Played, the
// windowed session starts with the remembered files; its sixtieth frame is
// dumped and ends the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <SDL.h>

#include "src/runtime/host/host_input.h"
#include "src/runtime/host/host_window_backend.h"
#include "tests/game/session_e2e.h"

#include <X11/Xlib.h>

namespace {

using e2e::Scratch;

void write_remembered_files(const Scratch& s, const std::string& rom) {
    kvtest::write_text(s.file("rom.cfg"), rom + "\n");
    kvtest::write_text(s.file("bios.cfg"), kvtest::stand_in_bios_path() + "\n");
    kvtest::write_text(s.file("game.toml"), "[rom]\nsha1 = \"" + e2e::file_sha1(rom) + "\"\n");
    // The game window's own keys, which the profile's save keeps.
    kvtest::write_text(s.file("config.ini"), "[Launcher]\nfast_boot=0\nlcd_grid=1\nvolume = 80\n");
}

TEST(PrebootDisplay, TheClosedLauncherSavesTheProfileAndStartsNoSession) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    Scratch s;
    const std::string rom = kvtest::rom_path("runner_mode3");
    write_remembered_files(s, rom);
    const kvtest::ChildResult r = s.run({"--launcher", "--bios-hle", "--bios-skip-intro"},
                                        {{"LSAN_OPTIONS", kvtest::lsan_options()},
                                         {"SDL_AUDIODRIVER", "dummy"},
                                         {"LNG_SMOKE_FRAMES", "3"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_FALSE(e2e::contains(r.out, "rom_loaded")) << r.out;
    EXPECT_TRUE(e2e::contains(r.err, "[korvane:launcher-profile] save path=\"" + s.file("config.ini") +
                                         "\" written=1 volume=80"))
        << r.err;
    EXPECT_TRUE(kvtest::file_exists(s.file("launcher-window.ini")));
    const std::string config = kvtest::read_text(s.file("config.ini"));
    EXPECT_TRUE(e2e::contains(config, "fast_boot=0") || e2e::contains(config, "fast_boot = 0")) << config;
    EXPECT_TRUE(e2e::contains(config, "lcd_grid=1") || e2e::contains(config, "lcd_grid = 1")) << config;
    EXPECT_TRUE(e2e::contains(config, "skip_launcher = 0")) << config;
    EXPECT_TRUE(std::filesystem::equivalent(kvtest::read_text(s.file("rom.cfg")).substr(0, rom.size()), rom));
}

// The row and the centre column of the longest run of the theme's accent
// (#A0E010) in the top eighth of a screenshot: the active tab's underline.
struct Underline {
    int row = -1, centre = -1, length = 0;
};
Underline find_underline(const e2e::Image& img) {
    Underline best;
    const auto near = [](int value, int want) { return value >= want - 24 && value <= want + 24; };
    for (int y = 0; y < img.height / 8; ++y) {
        int run = 0;
        for (int x = 0; x <= img.width; ++x) {
            const u8* p = x < img.width ? &img.rgb[(size_t(y) * img.width + x) * 3] : nullptr;
            if (p != nullptr && near(p[0], 0xA0) && near(p[1], 0xE0) && near(p[2], 0x10)) {
                ++run;
            } else {
                if (run > best.length) best = {y, x - run / 2 - 1, run};
                run = 0;
            }
        }
    }
    return best;
}

// The scripted driver through the program as users start it: a fresh folder,
// no options. A shot into a missing folder fails and the script goes on; the
// others are upright RGB pictures of the rendered frame, the
// underline moves from PLAY to SETTINGS, and quitting starts no session.
TEST(PrebootDisplay, TheScriptedLauncherShowsSettingsAndQuits) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    Scratch s;
    const kvtest::ChildResult r =
        s.run({}, {{"LSAN_OPTIONS", kvtest::lsan_options()},
                   {"SDL_AUDIODRIVER", "dummy"},
                   {"PATH", "/nonexistent"},
                   {"LNG_SCRIPT", "wait:2;shot:play.png;shot:no-such-folder/x.png;view:settings;wait:2;shot:settings.png;quit"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_FALSE(e2e::contains(r.out, "rom_loaded")) << r.out;
    EXPECT_TRUE(e2e::contains(r.err, "[dbg] script: 7 commands\n")) << r.err;
    // A shot that cannot be written says so, and the script goes on.
    EXPECT_TRUE(e2e::contains(r.err, "[dbg] shot FAILED -> no-such-folder/x.png\n")) << r.err;

    const e2e::Image play = e2e::read_png(s.file("play.png"));
    const e2e::Image settings = e2e::read_png(s.file("settings.png"));
    ASSERT_GT(settings.width, 0) << r.err;
    ASSERT_EQ(play.width, settings.width);
    // Colour type 2: RGB without alpha.
    EXPECT_EQ(kvtest::read_bytes(s.file("settings.png")).at(25), 2);

    const Underline on_play = find_underline(play);
    const Underline on_settings = find_underline(settings);
    ASSERT_GE(on_play.length, 30) << "no tab underline near the top: the picture is not upright";
    ASSERT_GE(on_settings.length, 30) << "no tab underline near the top: the picture is not upright";
    EXPECT_NEAR(on_play.row, on_settings.row, 2);  // anti-aliased edges move the longest run by a row
    // The tabs sit at the right, SETTINGS right of PLAY.
    EXPECT_GT(on_play.centre, settings.width / 2);
    EXPECT_GT(on_settings.centre, on_play.centre + on_play.length / 2) << on_play.centre << " " << on_settings.centre;

    // The backdrop's gradient ends in the theme's background, #201010, at
    // the bottom of the window.
    const u8* corner = &settings.rgb[(size_t(settings.height - 10) * settings.width + 10) * 3];
    EXPECT_NEAR(corner[0], 0x20, 3);
    EXPECT_NEAR(corner[1], 0x10, 3);
    EXPECT_NEAR(corner[2], 0x10, 3);
}

TEST(PrebootDisplay, TheLauncherPlaysTheRememberedFilesInAWindow) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    GTEST_SKIP() << "PLAY cannot be pressed here yet: Dear ImGui takes the pointer only in a window with the input "
                    "focus, which a display without a window manager never gives the launcher";
    Scratch s;
    const std::string rom = kvtest::rom_path("runner_mode3");
    kvtest::write_text(s.file("rom.cfg"), rom + "\n");
    kvtest::write_text(s.file("bios.cfg"), kvtest::stand_in_bios_path() + "\n");
    kvtest::write_text(s.file("game.toml"), "[rom]\nsha1 = \"" + e2e::file_sha1(rom) + "\"\n");
    // The game window's own keys, which the profile's save keeps.
    kvtest::write_text(s.file("config.ini"), "[Launcher]\nfast_boot=0\nlcd_grid=1\nvolume = 80\n");
    const kvtest::ChildResult r = s.run({"--launcher", "--bios-hle", "--bios-skip-intro"},
                                        {{"LSAN_OPTIONS", kvtest::lsan_options()},
                                         {"SDL_AUDIODRIVER", "dummy"},
                                         {"SDL_RENDER_DRIVER", "software"},
                                         {"KORVANE_FRAMEDUMP_DIR", s.file("dumps")},
                                         {"KORVANE_FRAMEDUMP_START", "60"},
                                         {"KORVANE_FRAMEDUMP_COUNT", "1"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(e2e::contains(r.err, "[korvane:launcher-profile] save path=\"" + s.file("config.ini") +
                                         "\" written=1 volume=80"))
        << r.err;
    EXPECT_TRUE(kvtest::file_exists(s.file("launcher-window.ini")));

    const std::string config = kvtest::read_text(s.file("config.ini"));
    EXPECT_TRUE(e2e::contains(config, "fast_boot=0") || e2e::contains(config, "fast_boot = 0")) << config;
    EXPECT_TRUE(e2e::contains(config, "lcd_grid=1") || e2e::contains(config, "lcd_grid = 1")) << config;
    EXPECT_TRUE(e2e::contains(config, "skip_launcher = 0")) << config;
    EXPECT_TRUE(e2e::contains(config, "audio_freq = 48000")) << config;
    EXPECT_TRUE(std::filesystem::equivalent(kvtest::read_text(s.file("rom.cfg")).substr(0, rom.size()), rom));

    // The dumped frame is the image's picture: mode 3's gradient, red
    // growing to the right and green downwards.
    std::string frame;
    for (const auto& entry : std::filesystem::directory_iterator(s.file("dumps"))) frame = entry.path().string();
    ASSERT_FALSE(frame.empty());
    const e2e::Image image = e2e::read_png(frame);
    ASSERT_EQ(image.width, 240);
    ASSERT_EQ(image.height, 160);
    const auto at = [&](int x, int y, int channel) { return image.rgb[(size_t(y) * 240 + x) * 3 + channel]; };
    EXPECT_LT(at(4, 10, 0), at(230, 10, 0));
    EXPECT_LT(at(4, 4, 1), at(4, 150, 1));
    EXPECT_LT(at(2, 2, 0) + at(2, 2, 1) + at(2, 2, 2), 24);  // black in the corner
}

}  // namespace

namespace {

// A key bound through the scripted launcher, as users start the program:
// the controller page, a key capture of A (button 4) and an assist key
// capture of Rewind, each completed by a key typed into the window. The
// binding files lie in the program's folder and the game window reads them.
TEST(PrebootDisplay, KeysCapturedInTheLauncherAreWrittenForTheGameWindow) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    Scratch s;
    const kvtest::ChildResult r =
        s.run({}, {{"LSAN_OPTIONS", kvtest::lsan_options()},
                   {"SDL_AUDIODRIVER", "dummy"},
                   {"SUNVAULT_NO_BOXART", "1"},
                   {"PATH", "/nonexistent"},
                   {"LNG_SCRIPT", "view:controller;wait:2;capbtn:4;key:S;wait:1;capassist:0,0;key:R;wait:1;"
                                  "shot:page.png;quit"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_FALSE(e2e::contains(r.out, "rom_loaded")) << r.out;
    const std::string keybinds = kvtest::read_text(s.file("keybinds.ini"));
    const size_t section = keybinds.find("[player1]");
    ASSERT_NE(section, std::string::npos) << keybinds;
    EXPECT_NE(keybinds.find("a       = S\n", section), std::string::npos) << keybinds;
    const std::string config = kvtest::read_text(s.file("config.ini"));
    EXPECT_TRUE(e2e::contains(config, "assist_rewind_key = " + std::to_string(SDL_SCANCODE_R)) ||
                e2e::contains(config, "assist_rewind_key=" + std::to_string(SDL_SCANCODE_R)))
        << config;
    // The page was drawn: a picture of the window.
    EXPECT_GT(e2e::read_png(s.file("page.png")).width, 0) << r.err;
}

}  // namespace

namespace {

// The controller page at 1100 x 880 as the program lays it out: the centre
// of player 1's A key button, and a point of the Rewind key button, whose
// row the page's region cuts at its lower edge. A scripted click takes
// effect on the frame after it (the button acts on the release), so a key
// typed for its capture waits a frame.
constexpr int kAButtonX = 544, kAButtonY = 465;
constexpr int kRewindKeyX = 465, kRewindKeyY = 752;

// The same bindings made by clicking the page's buttons, as a user does: the
// A button shows the capture prompt on the accent colour, and what the keys
// typed store is what the game window's readers return from that folder.
TEST(PrebootDisplay, ClickedBindingButtonsCaptureKeysForTheGameWindow) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    Scratch s;
    const std::string script = "view:controller;size:1100x880;wait:2;click:" + std::to_string(kAButtonX) + "," +
                               std::to_string(kAButtonY) + ";wait:1;shot:capture.png;key:S;wait:1;click:" +
                               std::to_string(kRewindKeyX) + "," + std::to_string(kRewindKeyY) + ";wait:1;key:R;quit";
    const kvtest::ChildResult r = s.run({}, {{"LSAN_OPTIONS", kvtest::lsan_options()},
                                             {"SDL_AUDIODRIVER", "dummy"},
                                             {"PATH", "/nonexistent"},
                                             {"LNG_SCRIPT", script}});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_FALSE(e2e::contains(r.out, "rom_loaded")) << r.out;

    // The prompt on the A button: its face in the theme's accent (#A0E010).
    const e2e::Image shot = e2e::read_png(s.file("capture.png"));
    ASSERT_EQ(shot.width, 1100) << r.err;
    ASSERT_EQ(shot.height, 880);
    int accent = 0, total = 0;
    for (int y = kAButtonY - 12; y <= kAButtonY + 12; ++y) {
        for (int x = kAButtonX - 75; x <= kAButtonX + 75; ++x) {
            const u8* p = &shot.rgb[(size_t(y) * shot.width + x) * 3];
            accent += std::abs(p[0] - 0xA0) < 24 && std::abs(p[1] - 0xE0) < 24 && std::abs(p[2] - 0x10) < 24;
            ++total;
        }
    }
    EXPECT_GT(accent, total / 2) << accent << " of " << total;

    const std::string keybinds = kvtest::read_text(s.file("keybinds.ini"));
    const size_t section = keybinds.find("[player1]");
    ASSERT_NE(section, std::string::npos) << keybinds;
    EXPECT_NE(keybinds.find("a       = S\n", section), std::string::npos) << keybinds;
    const std::string config = kvtest::read_text(s.file("config.ini"));
    EXPECT_TRUE(e2e::contains(config, "assist_rewind_key = " + std::to_string(SDL_SCANCODE_R))) << config;

    // What the game window reads from that folder.
    auto backend = std::make_unique<korvane::HostWindow::Backend>();
    korvane::fill_input_defaults(*backend);
    korvane::load_input_config(*backend, s.path().c_str(), true, 4, nullptr, nullptr);
    EXPECT_EQ(backend->input.key_scancodes[0], SDL_SCANCODE_S) << "KEYINPUT bit 0 is A";
    EXPECT_EQ(backend->input.assist_rewind_key, SDL_SCANCODE_R);
}

}  // namespace
