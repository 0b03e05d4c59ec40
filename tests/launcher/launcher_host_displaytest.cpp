// The launcher as this game's pre-boot opens it, through the test host on a
// real X display (run under xvfb-run), driven by its scripted driver: what
// the launcher writes, what it answers, and what its window shows.
#include <gtest/gtest.h>

#include <algorithm>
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

// The edges of a modal in a shot: its title bar (Dear ImGui's active title
// colour) found down the column `x`, its ends on a row of it, and its
// bottom down the body (the theme's panel colour) in the left padding.
struct ModalEdges {
    bool found = false;
    int left = 0, right = 0, top = 0, bottom = 0;
};
ModalEdges host_modal_edges(const e2e::Image& img, int x, Rgb8 body) {
    const Rgb8 title{41, 74, 122};  // ImGuiCol_TitleBgActive of the dark style
    ModalEdges e;
    int y = 0;
    while (y < img.height && !kvtest::near_rgb8(host_pixel(img, x, y), title, 8)) ++y;
    if (y >= img.height) return e;
    e.top = y;
    const int row = y + 14;  // below the rounded corners
    // The outermost title pixels of the row (its caption lies between).
    e.left = e.right = x;
    for (int c = 0; c < img.width; ++c) {
        if (!kvtest::near_rgb8(host_pixel(img, c, row), title, 8)) continue;
        e.left = std::min(e.left, c);
        e.right = std::max(e.right, c);
    }
    int b = row;
    while (b + 1 < img.height && !kvtest::near_rgb8(host_pixel(img, e.left + 16, b), body, 8)) ++b;
    while (b + 1 < img.height && kvtest::near_rgb8(host_pixel(img, e.left + 16, b + 1), body, 8)) ++b;
    e.bottom = b;
    e.found = true;
    return e;
}

// Setup offered on the GBA road without a ROM or BIOS: the wizard stands
// at the window's centre; Browse on its ROM row, with no desktop dialog
// (no zenity or kdialog on PATH), embeds the built-in browser and widens the
// wizard to 720; the script's quit closes the launcher.
TEST_F(LauncherHostDisplay, FirstRunSetupEmbedsTheBrowserWithoutADesktopDialog) {
    LauncherHost host;
    host.args = {"--offer-setup"};
    host.env["HOME"] = host.path();  // where the built-in browser starts
    // The ROM row's Browse in a 1100 x 880 window, as this game's font lays
    // the wizard out.
    const LauncherHostRun run =
        host.run("size:1100x880;wait:3;shot:setup.png;click:578,602;wait:3;shot:browse.png;quit");
    EXPECT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;
    EXPECT_EQ(run.result, 1) << "closed\n" << run.child.out << run.child.err;
    EXPECT_EQ(run.rom_out, "");

    const Rgb8 body = kvtest::rgb8(kvtest::game_launcher_theme().panel);
    struct Shot {
        const char* file;
        int width;
    };
    for (const Shot shot : {Shot{"setup.png", 640}, Shot{"browse.png", 720}}) {
        SCOPED_TRACE(shot.file);
        const e2e::Image img = e2e::read_png(host.file(shot.file));
        ASSERT_EQ(img.width, 1100) << run.child.err;
        ASSERT_EQ(img.height, 880);
        const ModalEdges e = host_modal_edges(img, 550, body);
        ASSERT_TRUE(e.found);
        EXPECT_NEAR(e.right - e.left + 1, shot.width, 2) << e.left << ".." << e.right;
        EXPECT_NEAR((e.left + e.right) * 0.5, 550.0, 2.0);
        EXPECT_NEAR((e.top + e.bottom) * 0.5, 440.0, 2.0) << e.top << ".." << e.bottom;
    }
}

}  // namespace
