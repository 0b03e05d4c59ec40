// The pre-boot on a real X display (run under xvfb-run): "--launcher" opens
// the launcher window; closed (here by its smoke-frame limit) it saves the
// profile beside the game window's own keys and no session starts. Played, the
// windowed session starts with the remembered files; its sixtieth frame is
// dumped and ends the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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
    kvtest::write_text(s.file("lsan.supp"), "leak:libdbus-1.so\nleak:libX11.so\n");
}

TEST(PrebootDisplay, TheClosedLauncherSavesTheProfileAndStartsNoSession) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    Scratch s;
    const std::string rom = kvtest::rom_path("runner_mode3");
    write_remembered_files(s, rom);
    const kvtest::ChildResult r = s.run({"--launcher", "--bios-hle", "--bios-skip-intro"},
                                        {{"LSAN_OPTIONS", "suppressions=" + s.file("lsan.supp")},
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

TEST(PrebootDisplay, TheLauncherPlaysTheRememberedFilesInAWindow) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    GTEST_SKIP() << "the launcher's footer with PLAY is not built yet: the window waits for the user";
    Scratch s;
    const std::string rom = kvtest::rom_path("runner_mode3");
    kvtest::write_text(s.file("rom.cfg"), rom + "\n");
    kvtest::write_text(s.file("bios.cfg"), kvtest::stand_in_bios_path() + "\n");
    kvtest::write_text(s.file("game.toml"), "[rom]\nsha1 = \"" + e2e::file_sha1(rom) + "\"\n");
    // The game window's own keys, which the profile's save keeps.
    kvtest::write_text(s.file("config.ini"), "[Launcher]\nfast_boot=0\nlcd_grid=1\nvolume = 80\n");
    kvtest::write_text(s.file("lsan.supp"), "leak:libdbus-1.so\nleak:libX11.so\n");
    const kvtest::ChildResult r = s.run({"--launcher", "--bios-hle", "--bios-skip-intro"},
                                        {{"LSAN_OPTIONS", "suppressions=" + s.file("lsan.supp")},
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
