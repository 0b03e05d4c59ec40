// The pre-boot on a real X display (run under xvfb-run): "--launcher" opens
// the launcher window; closed (here by its smoke-frame limit) it saves the
// profile beside the game window's own keys and no session starts. Its
// scripted driver shows the pages, and a click on PLAY with files the program
// refuses starts no session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>

#include <SDL.h>

#include "src/runtime/host/host_input.h"
#include "src/runtime/host/host_window_backend.h"
#include "tests/game/session_e2e.h"
#include "tests/launcher/launcher_host.h"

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

// The pixels of a screenshot's rectangle within `tolerance` of a colour.
int count_near(const e2e::Image& img, int x0, int y0, int x1, int y1, int r, int g, int b, int tolerance) {
    int n = 0;
    for (int y = y0; y < y1 && y < img.height; ++y) {
        for (int x = x0; x < x1 && x < img.width; ++x) {
            const u8* p = &img.rgb[(size_t(y) * img.width + x) * 3];
            if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance) ++n;
        }
    }
    return n;
}

// The script's "text:" commands for `text`, at most 31 bytes each (one
// text event each).
std::string typed(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size(); at += 24) out += "text:" + text.substr(at, 24) + ";";
    return out;
}

// The settings page's system row, as users reach it: Browse opens the
// built-in browser (no desktop dialog on that PATH), the path of a BIOS that
// is not the build's (the stand-in with one byte changed) is typed and
// confirmed with Enter. The program's check refuses it: its reason shows
// under the row in the theme's warn colour (#E0A080) where the bundled
// BIOS's good note stood, the earlier choice (the bundled BIOS) stays, and
// bios.cfg is not written.
TEST(PrebootDisplay, TheSystemRowShowsTheCheckRefusingAPickedBios) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    Scratch s;
    std::vector<u8> image = kvtest::read_bytes(kvtest::stand_in_bios_path());
    kvtest::write_bytes(s.file("stand_in_bios.bin"), image);
    image[0x3FFF] ^= 0xFF;
    const std::string bios = s.file("other_bios.bin");
    kvtest::write_bytes(bios, image);
    // In the 1100 x 880 window the system panel lies below the display and
    // audio panels: a click on the gap between those two gives the page's
    // region the keyboard and End scrolls it to its end, where the system
    // row has its Browse button at (615, 191).
    const std::string script = "wait:2;view:settings;wait:3;click:355,557;wait:1;key:End;wait:2;shot:before.png;"
                               "click:615,191;wait:3;" +
                               typed(bios) + "key:Return;wait:3;shot:after.png;quit";
    const kvtest::ChildResult r = s.run({}, {{"LSAN_OPTIONS", kvtest::lsan_options()},
                                             {"SDL_AUDIODRIVER", "dummy"},
                                             {"PATH", "/nonexistent"},
                                             {"HOME", s.path()},
                                             {"LNG_SCRIPT", script}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_FALSE(e2e::contains(r.out, "rom_loaded")) << r.out;
    EXPECT_FALSE(kvtest::file_exists(s.file("bios.cfg")));

    const e2e::Image before = e2e::read_png(s.file("before.png"));
    const e2e::Image after = e2e::read_png(s.file("after.png"));
    ASSERT_GT(before.width, 0) << r.err;
    ASSERT_EQ(after.width, before.width);
    // The system panel's area: before, the bundled BIOS's note in good
    // (#90F0D0); after, the refusal (its SHA-1 mismatch over three lines) in
    // warn.
    EXPECT_GT(count_near(before, 30, 160, 690, 330, 0x90, 0xF0, 0xD0, 28), 50);
    const int warn_before = count_near(before, 30, 160, 690, 330, 0xE0, 0xA0, 0x80, 28);
    const int warn_after = count_near(after, 30, 160, 690, 330, 0xE0, 0xA0, 0x80, 28);
    EXPECT_GT(warn_after, warn_before + 300) << warn_before << " " << warn_after;
    // The browser's modal is gone: no dimmed page behind it.
    EXPECT_EQ(count_near(after, 10, 840, 20, 870, 0x20, 0x10, 0x10, 6), count_near(before, 10, 840, 20, 870, 0x20, 0x10, 0x10, 6));
}

// "Skip on Boot" in the footer switch's confirmation stores the
// skip-launcher setting; the next start of the program runs the session
// without opening the launcher.
TEST(PrebootDisplay, SkipOnBootStoresTheSettingAndTheNextStartSkipsTheLauncher) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    Scratch s;
    // The footer's switch at (41, 818) of the 1100 x 880 window; the centred
    // confirmation's "Skip on Boot" at (560, 491).
    const kvtest::ChildResult r = s.run({}, {{"LSAN_OPTIONS", kvtest::lsan_options()},
                                             {"SDL_AUDIODRIVER", "dummy"},
                                             {"PATH", "/nonexistent"},
                                             {"LNG_SCRIPT", "wait:3;click:41,818;wait:3;click:560,491;wait:3;quit"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string config = kvtest::read_text(s.file("config.ini"));
    EXPECT_TRUE(e2e::contains(config, "skip_launcher = 1")) << config;

    const std::string rom = kvtest::rom_path("runner_mode3");
    kvtest::write_text(s.file("rom.cfg"), rom + "\n");
    kvtest::write_text(s.file("bios.cfg"), kvtest::stand_in_bios_path() + "\n");
    kvtest::write_text(s.file("game.toml"), "[rom]\nsha1 = \"" + e2e::file_sha1(rom) + "\"\n");
    const kvtest::ChildResult next = s.run({"--frames", "1"}, {{"LSAN_OPTIONS", kvtest::lsan_options()},
                                                               {"SDL_AUDIODRIVER", "dummy"},
                                                               {"LNG_BOOT_TIMING", "1"}});
    EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
    EXPECT_FALSE(e2e::contains(next.err + next.out, "lyx:run_window:enter")) << next.err;
    EXPECT_TRUE(e2e::contains(next.out, "rom_loaded")) << next.out;
}

// PLAY cannot start the game with files the program refuses: in a fresh
// folder (no ROM) and with the test image and a BIOS that is not the build's
// remembered, PLAY is disabled and drawn faded, a click on it starts no
// session and the launcher stays open to the end of the script; a fresh
// folder remembers no files.
TEST(PrebootDisplay, PlayStartsNoSessionWithFilesTheProgramRefuses) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    using kvtest::PlayButton;
    using kvtest::Rgb8;
    const LauncherTheme theme = kvtest::game_launcher_theme();
    const Rgb8 accent = kvtest::rgb8(theme.accent);
    for (const bool remembered : {false, true}) {
        SCOPED_TRACE(remembered ? "test image and stand-in BIOS remembered" : "fresh folder");
        Scratch s;
        const std::string rom = kvtest::rom_path("runner_mode3");
        if (remembered) {
            write_remembered_files(s, rom);
            std::vector<u8> image = kvtest::read_bytes(kvtest::stand_in_bios_path());
            image[0x3FFF] ^= 0xFF;
            kvtest::write_bytes(s.file("other_bios.bin"), image);
            kvtest::write_text(s.file("bios.cfg"), s.file("other_bios.bin") + "\n");
        }
        const kvtest::ChildResult r =
            s.run({}, {{"LSAN_OPTIONS", kvtest::lsan_options()},
                       {"SDL_AUDIODRIVER", "dummy"},
                       {"PATH", "/nonexistent"},
                       // A session that started anyway would end at its first
                       // dumped frame.
                       {"KORVANE_FRAMEDUMP_DIR", s.file("dumps")},
                       {"KORVANE_FRAMEDUMP_COUNT", "1"},
                       {"LNG_SCRIPT", std::string("size:1100x880;wait:3;shot:play.png;") + PlayButton::kClick +
                                          ";wait:3;shot:after.png;quit"}});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_FALSE(e2e::contains(r.out, "rom_loaded")) << r.out;
        EXPECT_FALSE(std::filesystem::exists(s.file("dumps")));
        EXPECT_TRUE(e2e::contains(r.err, "[dbg] shot -> after.png (1100x880)\n")) << r.err;
        if (!remembered) {
            EXPECT_FALSE(kvtest::file_exists(s.file("rom.cfg")));
            EXPECT_FALSE(kvtest::file_exists(s.file("bios.cfg")));
        }

        const e2e::Image shot = e2e::read_png(s.file("play.png"));
        ASSERT_EQ(shot.width, 1100) << r.err;
        ASSERT_EQ(shot.height, 880);
        const auto at = [&](int x, int y) {
            const u8* p = &shot.rgb[(static_cast<size_t>(y) * shot.width + x) * 3];
            return Rgb8{p[0], p[1], p[2]};
        };
        const Rgb8 body = at(PlayButton::kLeft + 10, PlayButton::kTop + 4);
        // The footer's backdrop just outside PLAY's glow shows through.
        const Rgb8 backdrop = at(PlayButton::kLeft - 16, PlayButton::kTop + 4);
        const Rgb8 faded = kvtest::faded_play_body(theme, backdrop);
        EXPECT_TRUE(kvtest::near_rgb8(body, faded, 8)) << kvtest::rgb8_text(body) << " against "
                                                       << kvtest::rgb8_text(faded);
        EXPECT_FALSE(kvtest::near_rgb8(body, accent, 30)) << kvtest::rgb8_text(body);
    }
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

// The settings page and the ASSIST TOOLS page as the program lays them out
// at 1100 x 880. The settings page's region ends above the hotkeys panel
// (display, audio, system and install come first): a click on the gap
// between the display and audio panels gives the region the keyboard, and
// End scrolls it to its end, where the hotkeys panel then ends at the
// region's lower edge.
constexpr int kSettingsW = 1100, kSettingsH = 880;
constexpr int kRegionGapX = 355, kRegionGapY = 557;
// The centre of Pause's hotkey button (the second cell of the first row)
// once the region is scrolled to its end.
constexpr int kPauseX = 591, kPauseY = 599;
// The speed slider: 360 wide from x 24, its middle line at y 396; the 6x
// point is where 6 of 2..10 lies, half way along what its 40-pixel grab
// travels (2 pixels of padding at each end).
constexpr int kSpeed6X = 204, kSpeedY = 396;
// The display panel's rows: the middle line of each, 44 pixels apart.
constexpr int kDisplayFirstRowY = 242, kDisplayRowPitch = 44;

// A row's control, told by where the theme's control colour lies on its
// middle line: a checkbox is a 34-pixel square, a combo box carries its
// arrow at its right end.
enum class RowControl { kNone, kRightCheckbox, kInlineCheckbox, kCombo, kButton };
const char* row_control_name(RowControl c) {
    switch (c) {
        case RowControl::kRightCheckbox: return "checkbox at the right";
        case RowControl::kInlineCheckbox: return "checkbox beside the label";
        case RowControl::kCombo: return "combo box";
        case RowControl::kButton: return "button";
        default: return "nothing";
    }
}
RowControl row_control(const e2e::Image& img, int y, const LauncherTheme& theme) {
    const kvtest::Rgb8 control = kvtest::rgb8(theme.control), text = kvtest::rgb8(theme.text);
    int left = -1, right = -1;
    for (int x = 200 - 60; x < 700; ++x) {
        const u8* p = &img.rgb[(size_t(y) * img.width + x) * 3];
        if (kvtest::near_rgb8({p[0], p[1], p[2]}, control, 2)) {
            if (left < 0) left = x;
            right = x;
        }
    }
    if (left < 0) return RowControl::kNone;
    const int width = right - left + 1;
    if (width < 40) return right > 600 ? RowControl::kRightCheckbox : RowControl::kInlineCheckbox;
    // The arrow: text-coloured pixels in the last 30 pixels of the box.
    int arrow = 0;
    for (int x = right - 30; x <= right; ++x) {
        const u8* p = &img.rgb[(size_t(y) * img.width + x) * 3];
        arrow += kvtest::near_rgb8({p[0], p[1], p[2]}, text, 40);
    }
    return arrow > 2 ? RowControl::kCombo : RowControl::kButton;
}

// The display rows, a hotkey chosen by clicking its button and typing, and
// the fast-forward speed set on the ASSIST TOOLS page, as a user does them:
// config.ini then holds what the game window's readers return.
TEST(PrebootDisplay, DisplayRowsHotkeyCaptureAndFastForwardSpeed) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    Scratch s;
    const std::string size = std::to_string(kSettingsW) + "x" + std::to_string(kSettingsH);
    // A scripted click acts on the frame after it (buttons act on the
    // release), so the key typed for the capture waits a frame.
    const std::string script = "view:settings;size:" + size + ";wait:2;shot:settings.png;click:" +
                               std::to_string(kRegionGapX) + "," + std::to_string(kRegionGapY) +
                               ";wait:1;key:End;wait:2;shot:hotkeys.png;click:" + std::to_string(kPauseX) + "," +
                               std::to_string(kPauseY) + ";wait:1;key:P;wait:1;view:assist_tools;wait:1;click:" +
                               std::to_string(kSpeed6X) + "," + std::to_string(kSpeedY) + ";wait:1;quit";
    const kvtest::ChildResult r = s.run({}, {{"LSAN_OPTIONS", kvtest::lsan_options()},
                                             {"SDL_AUDIODRIVER", "dummy"},
                                             {"PATH", "/nonexistent"},
                                             {"LNG_SCRIPT", script}});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_FALSE(e2e::contains(r.out, "rom_loaded")) << r.out;

    // The display rows in order, each told by its control; Integer
    // scaling's checkbox is the theme's control colour inside its border.
    const LauncherTheme theme = kvtest::game_launcher_theme();
    const e2e::Image shot = e2e::read_png(s.file("settings.png"));
    ASSERT_EQ(shot.width, kSettingsW) << r.err;
    ASSERT_EQ(shot.height, kSettingsH);
    struct Row {
        const char* label;
        RowControl control;
    };
    const Row rows[] = {
        {"Window scale", RowControl::kCombo},        {"Integer scaling", RowControl::kRightCheckbox},
        {"Fullscreen", RowControl::kCombo},          {"Scaling filter", RowControl::kButton},
        {"Affine background smoothing", RowControl::kNone},  // the row the page highlights at first
        {"Screen model", RowControl::kButton},       {"Scanlines", RowControl::kRightCheckbox},
    };
    for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
        if (rows[i].control == RowControl::kNone) continue;
        const RowControl got = row_control(shot, kDisplayFirstRowY + i * kDisplayRowPitch, theme);
        EXPECT_EQ(got, rows[i].control) << rows[i].label << ": " << row_control_name(got);
    }
    const int box_y = kDisplayFirstRowY + kDisplayRowPitch;
    const kvtest::Rgb8 border = kvtest::rgb8(theme.border);
    EXPECT_GT(count_near(shot, 646, box_y - 12, 674, box_y + 12, 0x40, 0x20, 0x10, 2), 28 * 24 / 2)
        << "the box's face";
    EXPECT_GT(count_near(shot, 638, box_y - 20, 682, box_y + 20, border.r, border.g, border.b, 30), 60)
        << "its border";
    // Pause's button where the click goes: the theme's control colour.
    const e2e::Image hotkeys = e2e::read_png(s.file("hotkeys.png"));
    ASSERT_EQ(hotkeys.width, kSettingsW);
    EXPECT_GT(count_near(hotkeys, kPauseX - 50, kPauseY - 12, kPauseX + 50, kPauseY + 12, 0x40, 0x20, 0x10, 2), 1500);

    const std::string config = kvtest::read_text(s.file("config.ini"));
    const size_t keymap = config.find("[KeyMap]");
    ASSERT_NE(keymap, std::string::npos) << config;
    EXPECT_NE(config.find("Pause = P\n", keymap), std::string::npos) << config;
    const size_t launcher = config.find("[Launcher]");
    ASSERT_NE(launcher, std::string::npos) << config;
    EXPECT_NE(config.find("assist_fast_forward_multiplier = 6\n", launcher), std::string::npos) << config;

    // What the game window reads from that folder.
    auto backend = std::make_unique<korvane::HostWindow::Backend>();
    korvane::fill_input_defaults(*backend);
    korvane::load_input_config(*backend, s.path().c_str(), true, 4, nullptr, nullptr);
    EXPECT_EQ(backend->input.hotkeys[korvane::kHotkeyPause].keycode, SDLK_p);
    EXPECT_EQ(backend->input.hotkeys[korvane::kHotkeyPause].modifiers, 0);
    EXPECT_EQ(korvane::parse_hotkey("P"), static_cast<u64>(SDLK_p));
    EXPECT_STREQ(korvane::kHotkeyNames[korvane::kHotkeyPause], "Pause");
    EXPECT_EQ(backend->input.fast_forward_multiplier, 6);
}

}  // namespace
