// The launcher as this game's pre-boot opens it, through the test host on a
// real X display (run under xvfb-run), driven by its scripted driver: what
// the launcher writes, what it answers, and what its window shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/game/session_e2e.h"
#include "tests/launcher/launcher_host.h"

namespace {

using kvtest::LauncherHost;
using kvtest::LauncherHostRun;
using kvtest::PlayButton;
using kvtest::Rgb8;

Rgb8 host_pixel(const e2e::Image& img, int x, int y) {
    const u8* p = &img.rgb[(static_cast<size_t>(y) * img.width + x) * 3];
    return {p[0], p[1], p[2]};
}

class LauncherHostDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    }
};

// Closed by its script, the launcher answers "closed"; the host prints it,
// and everything the launcher writes lands in the test's folder, nothing
// beside the host.
TEST_F(LauncherHostDisplay, QuitClosesAndWritesOnlyInTheTestFolder) {
    LauncherHost host;
    const LauncherHostRun run = host.run("quit");
    EXPECT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;
    EXPECT_EQ(run.result, 1) << run.child.out;
    EXPECT_EQ(run.rom_out, "");
    EXPECT_TRUE(e2e::contains(run.child.err, "[dbg] script: 1 commands\n")) << run.child.err;
    EXPECT_TRUE(kvtest::file_exists(host.file("launcher-window.ini")));
    EXPECT_TRUE(kvtest::file_exists(host.file("keybinds.ini")));

    std::vector<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(KV_LAUNCHER_HOST).parent_path())) {
        beside.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(beside, std::vector<std::string>{"kv_launcher_host"});
}

// A remembered ROM with the expected digest and a remembered BIOS: a click
// on PLAY plays that ROM when the BIOS check accepts the BIOS; with the
// program's own retail check, which refuses the stand-in BIOS, the same click
// plays nothing and the script's quit closes. PLAY shows the theme's accent
// either way.
TEST_F(LauncherHostDisplay, PlayStartsTheRememberedRomOnlyWithAnAcceptedBios) {
    const std::string rom = kvtest::rom_path("runner_mode3");
    const std::string bios = kvtest::stand_in_bios_path();
    const LauncherTheme theme = kvtest::game_launcher_theme();
    const Rgb8 accent = kvtest::rgb8(theme.accent);
    struct Case {
        const char* name;
        bool accept;
        int result;
    };
    for (const Case c : {Case{"stand-in BIOS accepted", true, 0}, Case{"retail check", false, 1}}) {
        SCOPED_TRACE(c.name);
        LauncherHost host;
        host.args = {"--rom", rom, "--bios", bios};
        if (c.accept) host.args.insert(host.args.end(), {"--accept-bios", bios});
        const LauncherHostRun run =
            host.run(std::string("size:1100x880;wait:3;shot:play.png;") + PlayButton::kClick + ";wait:3;quit");
        EXPECT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;
        EXPECT_EQ(run.result, c.result) << run.child.out << run.child.err;
        if (c.accept) {
            EXPECT_TRUE(std::filesystem::equivalent(run.rom_out, rom)) << run.rom_out;
        } else {
            EXPECT_EQ(run.rom_out, "");
        }

        const e2e::Image shot = e2e::read_png(host.file("play.png"));
        ASSERT_EQ(shot.width, 1100) << run.child.err;
        ASSERT_EQ(shot.height, 880);
        // Near PLAY's top its gradient is the accent itself. A refused BIOS
        // keeps PLAY enabled too: a press asks for a valid one.
        const Rgb8 body = host_pixel(shot, PlayButton::kLeft + 10, PlayButton::kTop + 4);
        EXPECT_TRUE(kvtest::near_rgb8(body, accent, 12)) << kvtest::rgb8_text(body);
    }
}

}  // namespace
