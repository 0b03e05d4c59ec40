// The launcher as this game's pre-boot opens it, through the test host on a
// real X display (run under xvfb-run), driven by its scripted driver: what
// the launcher writes, what it answers, and what its window shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "machine/core/sha1.h"
#include "tests/game/session_e2e.h"
#include "tests/launcher/launcher_host.h"
#include "src/platform/sockets.h"
#include "tests/support/netplay_test_client.h"

namespace {

using kvtest::LauncherHost;
using kvtest::LauncherHostRun;
using kvtest::PlayButton;
using kvtest::Rgb8;

Rgb8 host_pixel(const e2e::Image& img, int x, int y) {
    const u8* p = &img.rgb[(static_cast<size_t>(y) * img.width + x) * 3];
    return {p[0], p[1], p[2]};
}

// The host's options for a netplay run over `server` with a verified game
// and an accepted BIOS: the player can launch, so no room asks for a game
// image.
std::vector<std::string> netplay_args_with_game(const kvtest::NetplayTestServer& server) {
    const std::string rom = kvtest::rom_path("runner_mode3");
    const std::string bios = kvtest::stand_in_bios_path();
    return {"--netplay-server", server.url(), "--rom", rom, "--bios", bios, "--accept-bios", bios};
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
// on PLAY plays that ROM when the BIOS check accepts the BIOS; a BIOS the
// program's own check refuses disables PLAY, so the same click plays nothing
// and the script's quit closes.
TEST_F(LauncherHostDisplay, PlayStartsTheRememberedRomOnlyWithAnAcceptedBios) {
    const std::string rom = kvtest::rom_path("runner_mode3");
    const std::string bios = kvtest::stand_in_bios_path();
    const LauncherTheme theme = kvtest::game_launcher_theme();
    const Rgb8 accent = kvtest::rgb8(theme.accent);
    struct Case {
        const char* name;
        bool accept;
        bool altered;  // the remembered BIOS is the stand-in with one byte changed
        int result;
    };
    for (const Case c : {Case{"stand-in BIOS accepted", true, false, 0},
                         Case{"the program's check, another BIOS", false, true, 1}}) {
        SCOPED_TRACE(c.name);
        LauncherHost host;
        std::string remembered = bios;
        if (c.altered) {
            std::vector<u8> image = kvtest::read_bytes(bios);
            image[0x3FFF] ^= 0xFF;
            remembered = host.file("other_bios.bin");
            kvtest::write_bytes(remembered, image);
        }
        host.args = {"--rom", rom, "--bios", remembered};
        if (c.accept) host.args.insert(host.args.end(), {"--accept-bios", bios});
        const LauncherHostRun run =
            host.run(std::string("size:1100x880;wait:3;shot:play.png;") + PlayButton::kClick + ";wait:3;quit");
        EXPECT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;
        EXPECT_EQ(run.result, c.result) << run.child.out << run.child.err;
        if (c.result == 0) {
            EXPECT_TRUE(std::filesystem::equivalent(run.rom_out, rom)) << run.rom_out;
        } else {
            EXPECT_EQ(run.rom_out, "");
        }

        const e2e::Image shot = e2e::read_png(host.file("play.png"));
        ASSERT_EQ(shot.width, 1100) << run.child.err;
        ASSERT_EQ(shot.height, 880);
        // Near PLAY's top its gradient is the accent itself; disabled, faded.
        const Rgb8 body = host_pixel(shot, PlayButton::kLeft + 10, PlayButton::kTop + 4);
        if (c.result == 0) {
            EXPECT_TRUE(kvtest::near_rgb8(body, accent, 12)) << kvtest::rgb8_text(body);
        } else {
            const Rgb8 faded =
                kvtest::faded_play_body(theme, host_pixel(shot, PlayButton::kLeft - 16, PlayButton::kTop + 4));
            EXPECT_TRUE(kvtest::near_rgb8(body, faded, 8)) << kvtest::rgb8_text(body);
        }
    }
}

// The MODS page over this program's provider with one package for this
// game and the test ROM: its feature switched on in the features list, 77
// typed into its 0..100 step-5 option (snapped to 75), then PLAY. The commit
// writes both to state.toml; the shot shows the feature's detail pane and
// its switch ticked in the accent colour.
TEST_F(LauncherHostDisplay, ModFeatureSwitchedOnAndConfiguredBeforePlay) {
    const std::string rom = kvtest::rom_path("runner_mode3");
    const std::string bios = kvtest::stand_in_bios_path();
    const std::vector<u8> image = kvtest::read_bytes(rom);
    std::string sha1 = gba::sha1(image.data(), image.size()).hex();
    std::transform(sha1.begin(), sha1.end(), sha1.begin(), [](unsigned char c) { return std::tolower(c); });
    LauncherHost host;
    std::filesystem::create_directories(host.file("mods/packages/brindle.fx/1.0.0"));
    kvtest::write_text(host.file("mods/packages/brindle.fx/1.0.0/manifest.toml"),
                       "format_version = 1\nid = \"brindle.fx\"\nversion = \"1.0.0\"\nname = \"Brindle FX\"\n"
                       "author = \"Ann\"\n[[target]]\ngame_id = \"brindle-sunken-vault-us\"\nrom_sha1 = \"" +
                           sha1 +
                           "\"\n[[feature]]\nid = \"glow\"\nname = \"Lantern glow\"\n"
                           "description = \"A warmer lantern.\"\n[[option]]\nfeature = \"glow\"\nid = \"strength\"\n"
                           "label = \"Strength\"\ntype = \"integer\"\nmin = 0\nmax = 100\nstep = 5\ndefault = 50\n");
    host.args = {"--rom", rom, "--bios", bios, "--accept-bios", bios};
    // At 1100 x 880 the first row's switch is at (66, 347) and the option's
    // field ends near (800, 483); a click there puts the caret after "50".
    const LauncherHostRun run = host.run(std::string("size:1100x880;wait:3;view:mods;mod-select:0;wait:3;") +
                                         "click:66,347;wait:2;click:790,483;wait:2;key:backspace;key:backspace;"
                                         "text:77;key:return;wait:3;shot:mods.png;" +
                                         PlayButton::kClick + ";wait:3;quit");
    EXPECT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;
    ASSERT_EQ(run.result, 0) << run.child.out << run.child.err;
    EXPECT_TRUE(std::filesystem::equivalent(run.rom_out, rom)) << run.rom_out;
    const std::string state = kvtest::read_text(host.file("mods/state.toml"));
    EXPECT_TRUE(e2e::contains(state, "package_id = \"brindle.fx\"\nid = \"glow\"\nenabled = true\n")) << state;
    EXPECT_TRUE(e2e::contains(state, "strength = \"75\"")) << state;

    const e2e::Image shot = e2e::read_png(host.file("mods.png"));
    ASSERT_EQ(shot.width, 1100) << run.child.err;
    ASSERT_EQ(shot.height, 880);
    const LauncherTheme theme = kvtest::game_launcher_theme();
    const auto count_near = [&](int x0, int y0, int x1, int y1, Rgb8 colour) {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) n += kvtest::near_rgb8(host_pixel(shot, x, y), colour, 24) ? 1 : 0;
        }
        return n;
    };
    // The tick inside the switch's box (48..84 x 329..365).
    EXPECT_GT(count_near(50, 331, 82, 363, kvtest::rgb8(theme.accent)), 40) << "the switch is on";
    // The detail pane's title: the feature's name in accent2.
    EXPECT_GT(count_near(390, 284, 530, 306, kvtest::rgb8(theme.accent2)), 60) << "the feature's detail";
}

// The "Preparing game" window over the launcher at 1100 x 880 while the
// slow commit (--slow-commit) runs, as a shot shows it: its Cancel button
// below the texts, and the bar's fill in Dear ImGui's default plot colour.
struct PreparingWindow {
    static constexpr const char* kCancelClick = "click:412,520";
    static constexpr Rgb8 kFill{230, 179, 0};
};

// The run of pixels near `colour` on row y from x in direction dx; the
// first x past it.
int host_run_end(const e2e::Image& img, int x, int y, int dx, Rgb8 colour, int tolerance) {
    while (x >= 0 && x < img.width && kvtest::near_rgb8(host_pixel(img, x, y), colour, tolerance)) x += dx;
    return x;
}

// A provider that asks for background commits: PLAY arms the launch job,
// which reports a quarter done and waits. Meanwhile only the preparing
// window shows, 420 wide and centred, with a quarter of its bar filled;
// Cancel ends the job as a failure the MODS page explains; a close during
// the job waits for it and plays nothing; a commit that completes plays.
TEST_F(LauncherHostDisplay, BackgroundCommitShowsThePreparingWindow) {
    const std::string rom = kvtest::rom_path("runner_mode3");
    const std::string bios = kvtest::stand_in_bios_path();
    const std::string start = std::string("size:1100x880;wait:3;") + PlayButton::kClick + ";wait:4;";
    struct Case {
        const char* what;
        std::string script;
        bool committed;  // the file the commit waits for is there from the start
        int result;
        const char* action;
        const char* message;
    };
    const Case cases[] = {
        {"canceled", start + "shot:prep.png;" + PreparingWindow::kCancelClick + ";wait:4;quit", false, 1, "2",
         "Preparation canceled."},
        {"closed while it runs", start + "quit", false, 1, "2", ""},
        {"completed", start + "quit", true, 0, "1", ""},
    };
    const LauncherTheme theme = kvtest::game_launcher_theme();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LauncherHost host;
        const std::string done = host.file("commit-done");
        if (c.committed) kvtest::write_text(done, "");
        host.args = {"--rom", rom, "--bios", bios, "--accept-bios", bios, "--slow-commit", done};
        const LauncherHostRun run = host.run(c.script);
        EXPECT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;
        EXPECT_EQ(run.result, c.result) << run.child.out << run.child.err;
        EXPECT_EQ(kvtest::launcher_host_line(run.child.err, "[dbg] end: action"), c.action) << run.child.err;
        EXPECT_TRUE(e2e::contains(run.child.err, std::string("[dbg] end: mod_message=") + c.message + "\n"))
            << run.child.err;
        if (c.result == 0) {
            EXPECT_TRUE(std::filesystem::equivalent(run.rom_out, rom)) << run.rom_out;
        } else {
            EXPECT_EQ(run.rom_out, "");
        }
        if (c.script.find("shot:") == std::string::npos) continue;

        const e2e::Image shot = e2e::read_png(host.file("prep.png"));
        ASSERT_EQ(shot.width, 1100) << run.child.err;
        ASSERT_EQ(shot.height, 880);
        // The bar's fill: its box in the picture.
        int left = shot.width, right = -1, top = shot.height, bottom = -1;
        for (int y = 0; y < shot.height; ++y) {
            for (int x = 0; x < shot.width; ++x) {
                if (!kvtest::near_rgb8(host_pixel(shot, x, y), PreparingWindow::kFill, 20)) continue;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
        ASSERT_GE(right, 0) << "no bar fill in the shot";
        // The fill lies inside the frame's 1-pixel border.
        EXPECT_NEAR(bottom - top + 1 + 2, 12, 1);
        // Along its middle row: the fill, the unfilled frame up to the
        // bar's border, then the window's background out to its borders.
        const int row = (top + bottom) / 2;
        const Rgb8 border = kvtest::rgb8(theme.border);
        int bar_end = right + 1;
        while (bar_end < shot.width && !kvtest::near_rgb8(host_pixel(shot, bar_end, row), border, 12)) ++bar_end;
        const double fraction = static_cast<double>(right + 1 - left) / (bar_end - left);
        EXPECT_NEAR(fraction, 0.25, 0.02) << left << ".." << right << ".." << bar_end;
        const Rgb8 window_bg = kvtest::rgb8(theme.background);
        const int window_left = host_run_end(shot, left - 2, row, -1, window_bg, 6);
        const int window_right = host_run_end(shot, bar_end + 1, row, 1, window_bg, 6);
        EXPECT_NEAR(window_right - window_left + 1, 420, 2) << window_left << ".." << window_right;
        EXPECT_NEAR(window_left, (1100 - 420) / 2, 2);
        // The bar spans the window's width inside equal paddings.
        EXPECT_NEAR(left - 1 - window_left, window_right - bar_end, 2);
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

// Pixels of `img` in the box brighter than the window's backdrop by far:
// the text drawn there.
int host_text_pixels(const e2e::Image& img, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const Rgb8 p = host_pixel(img, x, y);
            if (p.r + p.g + p.b > 330) ++count;
        }
    }
    return count;
}

// Netplay end to end, as a host with a netplay client would run it (this
// program never shows netplay): Online on the mode page lists the test
// server's lobbies with their hosts' flags (or "[XX]" without the flag
// font), a line typed into the server chat reaches the server and the
// server's own line shows in the log, a double click on a row joins it, and
// the lobby server address is remembered in the working folder.
TEST_F(LauncherHostDisplay, NetplayOnlineListsChatsAndJoinsThroughTheServer) {
    kvtest::NetplayTestServer server;
    ASSERT_TRUE(server.listening());
    server.set_lobbies({{"lobby-a", "Alpha", 1, 2, false, 30, "fr"},
                        {"lobby-b", "Beta", 2, 4, true, 80, "jp"},
                        {"lobby-c", "Gamma", 1, 2, false, -1, "zz"}});
    server.set_players({{"Rin", "acct-rin", ""}});
    LauncherHost host;
    host.args = {"--netplay-server", server.url()};
    // The card "Online Netplay" of the mode page, the chat input, the first
    // lobby row (1100 x 880).
    const std::string script =
        "size:1100x880;view:netplay_mode;wait:5;click:678,340;wait:40;shot:lobbies.png;"
        "click:500,710;wait:2;text:hello server;wait:1;key:Return;wait:120;shot:chat.png;"
        "click:200,256;wait:2;click:200,256;wait:20;quit";
    // The server answers the typed line with one of its own.
    std::thread answer([&] {
        if (server.wait_for("chat", 30000)) server.push_chat("Rin", "welcome aboard");
    });
    const LauncherHostRun run = host.run(script);
    answer.join();
    ASSERT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;

    const e2e::Image lobbies = e2e::read_png(host.file("lobbies.png"));
    ASSERT_EQ(lobbies.width, 1100);
    // Three rows, each with its host's flag or "[XX]" at the left, and
    // nothing below them.
    for (int row = 0; row < 3; ++row) {
        const int top = 246 + row * 38;
        SCOPED_TRACE(row);
        EXPECT_GT(host_text_pixels(lobbies, 48, top, 100, top + 22), 20) << "flag";
        EXPECT_GT(host_text_pixels(lobbies, 100, top, 300, top + 22), 20) << "name";
    }
    EXPECT_EQ(host_text_pixels(lobbies, 48, 246 + 3 * 38, 700, 246 + 4 * 38), 0);

    const std::vector<korvane::json::Value> chat = server.received_op("chat");
    ASSERT_EQ(chat.size(), 1u);
    EXPECT_EQ(chat[0].str("text", ""), "hello server");
    // The log: the empty text before, the two lines after.
    const e2e::Image after = e2e::read_png(host.file("chat.png"));
    EXPECT_GT(host_text_pixels(after, 60, 630, 1040, 680), 40);
    EXPECT_EQ(host_text_pixels(lobbies, 60, 630, 1040, 680), 0);

    const std::vector<korvane::json::Value> joins = server.received_op("join");
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].str("id", ""), "lobby-a");

    std::ifstream saved(host.file("saves/netplay/network settings"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("lobby_url=" + server.url() + "\n", 0), 0u) << text;
}

}  // namespace

namespace {

// Another console's keyboard store end to end: on the PlayStation profile, a
// key captured for player 2's "cross" lands in the folder's keybinds.ini in
// that store's format and changes the controller page's binding table.
TEST_F(LauncherHostDisplay, PlayStationKeyCaptureLandsInItsKeybindsFile) {
    LauncherHost host;
    host.args = {"--system", "PLAYSTATION"};
    const LauncherHostRun run = host.run(
        "size:1100x880;view:controller;player:1;wait:3;shot:before.png;capbtn:6;key:space;wait:3;shot:after.png;"
        "quit");
    ASSERT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;
    const std::string keys = kvtest::read_text(host.file("keybinds.ini"));
    EXPECT_TRUE(e2e::contains(keys, "# Dunmere Keyboard Keybinds (keyboard -> DualShock).\n")) << keys;
    const size_t p2 = keys.find("[player2]\n");
    ASSERT_NE(p2, std::string::npos) << keys;
    EXPECT_EQ(keys.find("cross     = Space\n"), keys.find("cross     = ", p2)) << keys;
    EXPECT_EQ(keys.find("cross     = X\n"), keys.find("cross     = ")) << "player 1 keeps its key";

    const e2e::Image before = e2e::read_png(host.file("before.png"));
    const e2e::Image after = e2e::read_png(host.file("after.png"));
    ASSERT_EQ(before.width, 1100);
    ASSERT_EQ(after.width, before.width);
    ASSERT_EQ(after.rgb.size(), before.rgb.size());
    // Only the Cross cell's primary key of the binding table (its button at
    // 209..285 x 551..587 in this window) changes: "X" becomes "Space".
    int inside = 0, outside = 0;
    for (int y = 0; y < before.height; ++y) {
        for (int x = 0; x < before.width; ++x) {
            const size_t at = (static_cast<size_t>(y) * before.width + x) * 3;
            if (std::equal(&before.rgb[at], &before.rgb[at] + 3, &after.rgb[at])) continue;
            (x >= 209 && x <= 285 && y >= 551 && y <= 587 ? inside : outside) += 1;
        }
    }
    EXPECT_GT(inside, 50) << "the Cross cell shows the new key";
    EXPECT_EQ(outside, 0) << "nothing else on the page changed";
}

// Pixels that differ between two shots of one size inside and outside the
// rectangle [x0, x1] x [y0, y1].
struct ShotChange {
    int inside = 0, outside = 0;
};
ShotChange shot_change(const e2e::Image& a, const e2e::Image& b, int x0, int y0, int x1, int y1) {
    ShotChange change;
    for (int y = 0; y < a.height && y < b.height; ++y) {
        for (int x = 0; x < a.width && x < b.width; ++x) {
            const size_t at = (static_cast<size_t>(y) * a.width + x) * 3;
            if (std::equal(&a.rgb[at], &a.rgb[at] + 3, &b.rgb[at])) continue;
            (x >= x0 && x <= x1 && y >= y0 && y <= y1 ? change.inside : change.outside) += 1;
        }
    }
    return change;
}

// "Auto Map All" on the controller page (its button at 48..208 x 573..607 in
// a window of 1100 x 880, "< Back" at 966..1075 x 30..64): Escape ends the
// run, keeping the keys it took, so a later key binds nothing; a click on
// "< Back" during a second run reaches the button and ends that run too.
TEST_F(LauncherHostDisplay, AutoMapAllEndsOnEscapeAndOnBack) {
    LauncherHost host;
    const LauncherHostRun run = host.run(
        "size:1100x880;view:controller;wait:3;shot:before.png;click:128,590;wait:3;key:j;wait:3;key:k;wait:3;"
        "key:escape;wait:3;shot:ended.png;key:m;wait:3;shot:later.png;click:128,590;wait:3;key:n;wait:3;"
        "click:1020,47;wait:3;shot:back.png;key:b;wait:3;quit");
    ASSERT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;
    const std::string keys = kvtest::read_text(host.file("keybinds.ini"));
    for (const char* line : {"up      = N\n", "down    = K\n", "left    = Left\n", "right   = Right\n", "a       = X\n"}) {
        EXPECT_TRUE(e2e::contains(keys, line)) << line << keys;
    }

    const e2e::Image before = e2e::read_png(host.file("before.png"));
    const e2e::Image ended = e2e::read_png(host.file("ended.png"));
    const e2e::Image later = e2e::read_png(host.file("later.png"));
    const e2e::Image back = e2e::read_png(host.file("back.png"));
    ASSERT_EQ(before.width, 1100);
    for (const e2e::Image* shot : {&ended, &later, &back}) ASSERT_EQ(shot->rgb.size(), before.rgb.size());
    // The Up and Down cells (133..625 x 407..443) show the new keys.
    EXPECT_GT(shot_change(before, ended, 133, 407, 625, 443).inside, 50);
    // Once the run has ended a key changes nothing on the page.
    const ShotChange after_m = shot_change(ended, later, 0, 0, 0, 0);
    EXPECT_EQ(after_m.inside + after_m.outside, 0) << "no capture after Escape";
    // "< Back" opened the dashboard: its tabs stand left of where the
    // button was.
    EXPECT_GT(shot_change(ended, back, 740, 30, 950, 72).inside, 300) << "the dashboard's tabs";
}

}  // namespace

namespace {

// The SUPER NINTENDO profile keeps its settings in config.ini itself: a
// window scale chosen on the settings page is there as "WindowScale = 5"
// once the launcher closes, every other line kept. The GBA profile leaves
// the file to its host: the same run leaves it byte for byte.
TEST_F(LauncherHostDisplay, SnesProfileWritesTheChangedScaleToConfigIni) {
    const std::string original = "; the host's own file\n[Other]\nkeep = 1\n";
    struct Case {
        const char* system;
        std::string want;
    };
    const Case cases[] = {
        {"SUPER NINTENDO", original + "\n[Graphics]\nWindowScale = 5\n"},
        {"GAME BOY ADVANCE", original},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        LauncherHost host;
        kvtest::write_text(host.file("config.ini"), original);
        host.args = {"--system", c.system};
        // The scale combo of the display panel, then "5x" in its list.
        const LauncherHostRun run =
            host.run("size:1100x880;view:settings;wait:3;click:588,243;wait:3;click:541,407;wait:3;quit");
        ASSERT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;
        EXPECT_EQ(kvtest::read_text(host.file("config.ini")), c.want);
    }
}

// Pixels of the box that differ clearly between two shots.
int host_changed_pixels(const e2e::Image& a, const e2e::Image& b, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const Rgb8 p = host_pixel(a, x, y);
            const Rgb8 q = host_pixel(b, x, y);
            if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 90) ++count;
        }
    }
    return count;
}

// PlayStation controllers end to end: two controllers plugged in before the
// launcher starts belong to players 1 and 2 on the controller page's first
// frames. Each player's input source (the combo at 195..393 x 218..252 in
// this window) names its own: "Virtual Pad " alike, the number apart.
TEST_F(LauncherHostDisplay, PlayStationControllersAreAssignedToThePlayers) {
    LauncherHost host;
    host.args = {"--system", "PLAYSTATION", "--virtual-pads", "2"};
    const LauncherHostRun run =
        host.run("size:1100x880;view:controller;player:0;wait:3;shot:p1.png;player:1;wait:3;shot:p2.png;quit");
    ASSERT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;
    EXPECT_TRUE(e2e::contains(run.child.out + run.child.err, "name=\"Virtual Pad 2\"")) << run.child.err;
    const std::string pads = kvtest::read_text(host.file("input.ini"));
    EXPECT_EQ(pads.rfind("; Dunmere input mapping.", 0), 0u) << pads;

    const e2e::Image p1 = e2e::read_png(host.file("p1.png"));
    const e2e::Image p2 = e2e::read_png(host.file("p2.png"));
    ASSERT_EQ(p1.width, 1100);
    ASSERT_EQ(p2.rgb.size(), p1.rgb.size());
    EXPECT_EQ(host_changed_pixels(p1, p2, 200, 222, 328, 248), 0) << "both read \"Virtual Pad \"";
    EXPECT_GT(host_changed_pixels(p1, p2, 330, 222, 354, 248), 10) << "players 1 and 2 show pads 1 and 2";
}

// A controller binding captured for player 2 with the driver's pad commands,
// the host pressing one of its virtual pads for them: pressed on player 2's
// own pad, Y lands as "cross" in the PlayStation profile of that pad's GUID
// in input.ini, and the Cross cell of the page's controller table (its
// button at 209..369 x 531..567 in this window) alone changes, "A" becoming
// "Y"; pressed on player 1's pad it is refused and no profile gets it.
TEST_F(LauncherHostDisplay, PlayStationPadCaptureForPlayerTwoLandsInInputIni) {
    struct Case {
        const char* pressed_pad;
        bool written;
    };
    for (const Case c : {Case{"2", true}, Case{"1", false}}) {
        SCOPED_TRACE(c.pressed_pad);
        LauncherHost host;
        host.args = {"--system", "PLAYSTATION", "--virtual-pads", "2", "--script-pad", c.pressed_pad};
        const LauncherHostRun run = host.run(
            "size:1100x880;view:controller;player:1;wait:3;shot:before.png;cappad:6;wait:1;padbutton:3;wait:3;"
            "shot:after.png;quit");
        ASSERT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;
        const std::string guid1 = kvtest::launcher_host_line(run.child.out, "pad1_guid");
        const std::string guid2 = kvtest::launcher_host_line(run.child.out, "pad2_guid");
        ASSERT_EQ(guid2.size(), 32u) << run.child.out;
        ASSERT_NE(guid1, guid2);
        const std::string pads = kvtest::read_text(host.file("input.ini"));
        const size_t own = pads.find("[mapping." + guid2 + "]\n");
        const size_t cross = pads.find("cross     = y\n");
        if (c.written) {
            ASSERT_NE(own, std::string::npos) << pads;
            ASSERT_NE(cross, std::string::npos) << pads;
            EXPECT_GT(cross, own) << pads;
            const size_t next = pads.find("\n[", own + 1);
            EXPECT_TRUE(next == std::string::npos || cross < next) << "inside pad 2's section:\n" << pads;
            EXPECT_EQ(pads.find("cross     = y\n", cross + 1), std::string::npos) << pads;
            const e2e::Image before = e2e::read_png(host.file("before.png"));
            const e2e::Image after = e2e::read_png(host.file("after.png"));
            ASSERT_EQ(before.width, 1100);
            ASSERT_EQ(after.rgb.size(), before.rgb.size());
            const int all = host_changed_pixels(before, after, 0, 0, before.width, before.height);
            const int cell = host_changed_pixels(before, after, 209, 531, 370, 568);
            EXPECT_GT(cell, 30) << "the Cross cell shows the new button";
            EXPECT_EQ(all, cell) << "nothing else on the page changed";
        } else {
            EXPECT_EQ(cross, std::string::npos) << pads;
        }
        EXPECT_EQ(pads.find("[mapping." + guid1 + "]\n"), std::string::npos) << "player 1's pad has no profile\n"
                                                                           << pads;
    }
}

// Renaming player 1's PlayStation controller in a real window: "Rename
// Gamepad" (at 141,279 in this window) opens the modal with the name
// selected, typed text replaces it and OK (528,494) stores it as the user's
// name in input.ini; the source combo (200..380 x 222..248) shows it and
// keeps it over the device's own name, the binding table stays as it was.
TEST_F(LauncherHostDisplay, PlayStationControllerRenamedThroughTheModal) {
    LauncherHost host;
    // Two pads, as the other controller runs have: with one, the sanitizer
    // build's leak check at this run's exit trips over a loaded library's
    // thread-local block (LeakSanitizer's "Tracer caught signal 11").
    host.args = {"--system", "PLAYSTATION", "--virtual-pads", "2"};
    const LauncherHostRun run = host.run(
        "size:1100x880;view:controller;player:0;wait:3;shot:before.png;click:141,279;wait:3;text:Blue Pad;wait:2;"
        "shot:modal.png;click:528,494;wait:4;shot:after.png;quit");
    ASSERT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;
    const std::string guid = kvtest::launcher_host_line(run.child.out, "pad1_guid");
    ASSERT_EQ(guid.size(), 32u) << run.child.out;
    const std::string pads = kvtest::read_text(host.file("input.ini"));
    EXPECT_NE(pads.find("\n" + guid + " = Blue Pad\n"), std::string::npos) << pads;
    const size_t profile = pads.find("[mapping." + guid + "]\n");
    ASSERT_NE(profile, std::string::npos) << pads;
    EXPECT_EQ(pads.find("name_custom = ", profile), pads.find("name_custom = 1\n", profile)) << pads;

    const e2e::Image before = e2e::read_png(host.file("before.png"));
    const e2e::Image modal = e2e::read_png(host.file("modal.png"));
    const e2e::Image after = e2e::read_png(host.file("after.png"));
    ASSERT_EQ(before.width, 1100);
    ASSERT_EQ(modal.rgb.size(), before.rgb.size());
    ASSERT_EQ(after.rgb.size(), before.rgb.size());
    EXPECT_GT(host_changed_pixels(before, modal, 366, 345, 735, 535), 2000) << "the modal is open";
    EXPECT_GT(host_changed_pixels(before, after, 200, 222, 380, 248), 100) << "the combo names the pad anew";
    EXPECT_EQ(host_changed_pixels(before, after, 30, 450, 1060, 770), 0) << "the bindings stay";
}

// Hosting a LAN lobby end to end: the browser footer's Host Lobby opens the
// modal (1100 x 880: the button at 118,818; the modal's port field at
// 730,483 and Create Lobby at 524,601), the port typed into it is one the
// test holds, and Create Lobby leaves the "already in use" line in the
// modal under its buttons, creating nothing.
TEST_F(LauncherHostDisplay, NetplayLanHostingOnAHeldPortStaysInTheModal) {
    kvtest::NetplayTestServer server;
    ASSERT_TRUE(server.listening());
    const korvane::platform::Socket held = korvane::platform::udp_socket();
    ASSERT_TRUE(korvane::platform::socket_bind_any(held, 0));
    const int port = korvane::platform::socket_local_port(held);
    LauncherHost host;
    host.args = {"--netplay-server", server.url()};
    const std::string script =
        "size:1100x880;view:netplay_mode;wait:5;click:420,340;wait:10;click:118,818;wait:10;"
        "click:730,483;wait:2;key:End;wait:1;key:Backspace;wait:1;key:Backspace;wait:1;key:Backspace;wait:1;"
        "key:Backspace;wait:1;text:" +
        std::to_string(port) + ";wait:2;shot:typed.png;click:524,601;wait:10;shot:refused.png;quit";
    const LauncherHostRun run = host.run(script);
    korvane::platform::socket_close(held);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;

    const e2e::Image typed = e2e::read_png(host.file("typed.png"));
    const e2e::Image refused = e2e::read_png(host.file("refused.png"));
    ASSERT_EQ(typed.width, 1100);
    ASSERT_EQ(refused.width, 1100);
    // The modal is open in both, with the port typed.
    EXPECT_GT(host_text_pixels(typed, 680, 470, 780, 498), 20) << "the port field";
    EXPECT_GT(host_text_pixels(refused, 320, 590, 430, 612), 20) << "Cancel still shown";
    // The problem line under the buttons.
    EXPECT_GT(host_changed_pixels(typed, refused, 310, 625, 800, 680), 60);
    // Finishing the port edit remembered the typed port.
    std::ifstream saved(host.file("saves/netplay/network settings"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("preferred_port=" + std::to_string(port) + "\n"), std::string::npos) << text;
}

// Hosting online end to end: with the typed port held by the test and the
// next one free, Create Lobby hands the server the lobby on the next port,
// and the window goes into the new lobby's room.
TEST_F(LauncherHostDisplay, NetplayOnlineHostingTakesTheNextFreePort) {
    kvtest::NetplayTestServer server;
    ASSERT_TRUE(server.listening());
    korvane::platform::Socket held = korvane::platform::kNoSocket;
    int port = 0;
    for (int attempt = 0; attempt < 64 && port == 0; ++attempt) {
        held = korvane::platform::udp_socket();
        ASSERT_TRUE(korvane::platform::socket_bind_any(held, 0));
        const int p = korvane::platform::socket_local_port(held);
        const korvane::platform::Socket next = korvane::platform::udp_socket();
        if (p < 65535 && korvane::platform::socket_bind_any(next, p + 1)) port = p;
        korvane::platform::socket_close(next);
        if (port == 0) korvane::platform::socket_close(held);
    }
    ASSERT_NE(port, 0);
    LauncherHost host;
    host.args = netplay_args_with_game(server);
    const std::string script =
        "size:1100x880;view:netplay_mode;wait:5;click:678,340;wait:40;click:118,818;wait:10;shot:online.png;"
        "click:730,505;wait:2;key:End;wait:1;key:Backspace;wait:1;key:Backspace;wait:1;key:Backspace;wait:1;"
        "key:Backspace;wait:1;text:" +
        std::to_string(port) + ";wait:2;click:524,623;wait:20;shot:created.png;quit";
    const LauncherHostRun run = host.run(script);
    korvane::platform::socket_close(held);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;
    // The modal (its lobby name row at 314..744, 302..338, its buttons at
    // 314..600, 606..640) is gone once the lobby is created, and the room
    // stands in its place: the player in seat P1 as its host (rows of 42
    // from y 218) and the second seat open.
    const e2e::Image before = e2e::read_png(host.file("online.png"));
    const e2e::Image after = e2e::read_png(host.file("created.png"));
    ASSERT_EQ(after.width, 1100);
    EXPECT_GT(host_text_pixels(before, 320, 306, 740, 334), 20);
    EXPECT_GT(host_text_pixels(before, 320, 608, 600, 638), 20);
    EXPECT_EQ(host_text_pixels(after, 320, 540, 680, 700), 0) << "no modal over the room";
    EXPECT_GT(host_text_pixels(after, 24, 166, 100, 184), 20) << "PLAYERS";
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        const int top = 218 + row * 42;
        EXPECT_GT(host_text_pixels(after, 60, top, 90, top + 20), 10) << "the seat number";
        EXPECT_GT(host_text_pixels(after, 110, top, 240, top + 20), 10) << "the host's name or the open slot";
    }
    EXPECT_GT(host_text_pixels(after, 430, 218, 480, 238), 10) << "the host's status";

    ASSERT_TRUE(server.wait_for("create", 5000));
    const std::vector<korvane::json::Value> created = server.received_op("create");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].str("endpoint", ""), "127.0.0.1:" + std::to_string(port + 1));
    EXPECT_EQ(created[0].str("name", ""), "Host Tester's Lobby");
}

// The lobby room end to end: once the client is online the server seats
// the player in a room of four with one free seat and says a line in the
// room chat; the window goes from the browser into the lobby view, which
// shows the seat table (1100 x 880: the seat
// panel left of x 700, the chat panel right of it) with the room's line,
// and the player's row dragged onto the free seat reaches the server.
TEST_F(LauncherHostDisplay, NetplayLobbyRoomShowsTheServersSeatsAndRoomChat) {
    kvtest::NetplayTestServer server;
    ASSERT_TRUE(server.listening());
    LauncherHost host;
    host.args = netplay_args_with_game(server);
    // The browser's shot first; a line said in the server chat (its input at
    // 500,710) then has the server seat the player, and the window follows
    // the client into the room by itself.
    const std::string script =
        "size:1100x880;view:netplay_mode;wait:5;click:678,340;wait:40;shot:browser.png;"
        "click:500,710;wait:2;text:seat me;wait:1;key:Return;wait:60;shot:room.png;"
        "press:35,281;move:38,290;move:36,320;move:35,360;move:35,365;wait:2;release:35,365;wait:10;quit";
    std::thread seat([&] {
        if (!server.wait_for("chat", 30000)) return;
        server.push_room(4, {{0, "Rin", false, true}, {1, "Host Tester", true, false}, {2, "Kai", false, false}});
        server.push_chat("Rin", "welcome to the room", "lobby");
    });
    const LauncherHostRun run = host.run(script);
    seat.join();
    ASSERT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;

    const e2e::Image room = e2e::read_png(host.file("room.png"));
    const e2e::Image browser = e2e::read_png(host.file("browser.png"));
    ASSERT_EQ(room.width, 1100);
    ASSERT_EQ(browser.width, 1100);
    // Four rows of 42 from y 218: three names and the free seat's "Open
    // slot", and the room's chat line at the top of the chat log.
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        const int top = 218 + row * 42;
        EXPECT_GT(host_text_pixels(room, 60, top, 90, top + 20), 10) << "the seat number";
        EXPECT_GT(host_text_pixels(room, 110, top, 240, top + 20), 10) << "the name or the open slot";
    }
    EXPECT_EQ(host_text_pixels(room, 60, 390, 400, 440), 0) << "no fifth row";
    EXPECT_GT(host_text_pixels(room, 715, 225, 970, 245), 60) << "the room's chat line";
    EXPECT_GT(host_changed_pixels(room, browser, 40, 150, 1080, 500), 2000);

    // The player's own row (seat 1) dragged by its handle onto the free
    // seat 3 asks the server for that seat.
    ASSERT_TRUE(server.wait_for("seat", 5000)) << run.child.err;
    const std::vector<korvane::json::Value> seats = server.received_op("seat");
    ASSERT_EQ(seats.size(), 1u);
    EXPECT_EQ(seats[0].integer("seat", -1), 3);
}

// A PlayStation room end to end: the server seats the player on P2, with
// their slot-1 memory card offered and guest cards in use or without a
// card; "Later" (546,491) puts the Game ROM needed popup away. With the card
// the room shows the P2 card note under the seat table (two lines from y
// 312, above the BIOS note) and the card drawn filled on the button beside
// P2's name (its inside at 252..268, 263..275); without it neither
// (1100 x 880).
TEST_F(LauncherHostDisplay, NetplayPlayStationRoomShowsP2sMemoryCard) {
    for (const bool card : {true, false}) {
        SCOPED_TRACE(card ? "P2 brings a card" : "no card");
        kvtest::NetplayTestServer server;
        ASSERT_TRUE(server.listening());
        LauncherHost host;
        host.args = {"--netplay-server", server.url(), "--system", "PLAYSTATION"};
        const std::string script =
            "size:1100x880;view:netplay_mode;wait:5;click:678,340;wait:40;"
            "click:500,710;wait:2;text:seat me;wait:1;key:Return;wait:60;click:546,491;wait:5;shot:psx_room.png;quit";
        std::thread seat([&] {
            if (!server.wait_for("chat", 30000)) return;
            const kvtest::NetplayTestMember p2{1, "Host Tester", true, false, card};
            server.push_room(2, {{0, "Rin", false, true}, p2}, true);
        });
        const LauncherHostRun run = host.run(script);
        seat.join();
        ASSERT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;
        const e2e::Image room = e2e::read_png(host.file("psx_room.png"));
        ASSERT_EQ(room.width, 1100);
        EXPECT_GT(host_text_pixels(room, 110, 260, 240, 280), 10) << "P2's name";
        // The BIOS note follows: three lines from y 312 alone, pushed down
        // two lines by the card note.
        EXPECT_GT(host_text_pixels(room, 24, 312, 670, 346), 300) << "the card note or the BIOS note";
        if (card) {
            EXPECT_GT(host_text_pixels(room, 24, 380, 670, 416), 300) << "the BIOS note under the card note";
            EXPECT_GT(host_text_pixels(room, 252, 263, 268, 275), 60) << "the card drawn filled";
        } else {
            EXPECT_EQ(host_text_pixels(room, 24, 380, 670, 416), 0) << "the BIOS note alone under the table";
            EXPECT_LT(host_text_pixels(room, 252, 263, 268, 275), 40) << "the card drawn as an outline";
        }
        // The row's other cells keep the height of P1's: the status at the
        // same offset in both rows.
        EXPECT_GT(host_text_pixels(room, 432, 260, 530, 280), 10) << "P2's status on its text line";
    }
}

// The lobby room's footer end to end (1100 x 880: its buttons in the row
// 796..842, Leave Lobby at 22..172, Settings or Room Info at 184..314, Mods
// or View Mods at 326..456, PLAY at PLAY's place on the dashboard). The
// server seats the player as a guest; the footer's View Mods opens the
// Lobby Mods popup over the room, and Leave Lobby, drawn in its red, tells
// the server and shows the lobby browser again, which lists afresh.
TEST_F(LauncherHostDisplay, NetplayRoomFooterOpensTheLobbyModsAndLeaves) {
    const std::string to_room =
        "size:1100x880;view:netplay_mode;wait:5;click:678,340;wait:40;"
        "click:500,710;wait:2;text:seat me;wait:1;key:Return;wait:60;shot:room.png;";
    struct Case {
        const char* what;
        const char* then;
    } const cases[] = {
        {"View Mods", "click:391,819;wait:10;shot:after.png;quit"},
        {"Leave Lobby", "click:97,819;wait:20;shot:after.png;quit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::NetplayTestServer server;
        ASSERT_TRUE(server.listening());
        LauncherHost host;
        host.args = netplay_args_with_game(server);
        std::thread seat([&] {
            if (!server.wait_for("chat", 30000)) return;
            server.push_room(2, {{0, "Rin", false, true}, {1, "Host Tester", true, false}});
        });
        const LauncherHostRun run = host.run(to_room + c.then);
        seat.join();
        ASSERT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;
        const e2e::Image room = e2e::read_png(host.file("room.png"));
        const e2e::Image after = e2e::read_png(host.file("after.png"));
        ASSERT_EQ(room.width, 1100);
        ASSERT_EQ(after.width, 1100);
        // In the room: the guest's footer, Leave Lobby in its red with its
        // white label, Room Info and View Mods beside it.
        const Rgb8 leave = host_pixel(room, 30, 800);
        EXPECT_TRUE(kvtest::near_rgb8(leave, Rgb8{184, 51, 61}, 16)) << kvtest::rgb8_text(leave);
        EXPECT_GT(host_text_pixels(room, 30, 806, 165, 832), 40) << "Leave Lobby's label";
        EXPECT_GT(host_text_pixels(room, 190, 806, 310, 832), 30) << "Room Info";
        EXPECT_GT(host_text_pixels(room, 330, 806, 450, 832), 30) << "View Mods";
        EXPECT_GT(host_text_pixels(room, 60, 218, 90, 238), 10) << "the seat table";
        if (std::string(c.what) == "View Mods") {
            // The popup stands over the middle of the room, with its text.
            EXPECT_GT(host_changed_pixels(room, after, 290, 250, 810, 620), 5000);
            EXPECT_GT(host_text_pixels(after, 290, 250, 810, 620), 400) << "the popup's texts";
            EXPECT_TRUE(server.received_op("leave").empty());
        } else {
            ASSERT_TRUE(server.wait_for("leave", 5000)) << run.child.err;
            EXPECT_EQ(server.received_op("leave").size(), 1u);
            // The browser again: the red button gone from the footer, Host
            // Lobby in its place, and the lobby list asked for again.
            const Rgb8 footer = host_pixel(after, 30, 800);
            EXPECT_FALSE(kvtest::near_rgb8(footer, Rgb8{184, 51, 61}, 40)) << kvtest::rgb8_text(footer);
            EXPECT_GT(host_text_pixels(after, 30, 806, 205, 832), 40) << "Host Lobby";
            EXPECT_GT(host_text_pixels(after, 48, 190, 130, 208), 20) << "LOBBIES";
            EXPECT_GT(host_changed_pixels(room, after, 24, 190, 680, 300), 2000) << "no seat table";
            EXPECT_GE(server.received_op("list").size(), 2u);
        }
    }
}

// The host's PLAY end to end: the server seats the player as the host of
// a room of two, the other player 90 ms away. PLAY, lit in the accent,
// starts the match through the client, which the server hears with the
// rollback switch on, the delay for 90 ms (7 frames) and the prediction
// four past it; the status line under PLAYERS then says the match starts.
TEST_F(LauncherHostDisplay, NetplayHostsPlayStartsTheMatchWithTheRoomsDelay) {
    kvtest::NetplayTestServer server;
    ASSERT_TRUE(server.listening());
    LauncherHost host;
    host.args = netplay_args_with_game(server);
    const std::string script =
        "size:1100x880;view:netplay_mode;wait:5;click:678,340;wait:40;"
        "click:500,710;wait:2;text:seat me;wait:1;key:Return;wait:60;shot:ready.png;" +
        std::string(PlayButton::kClick) + ";wait:10;shot:started.png;quit";
    std::thread seat([&] {
        if (!server.wait_for("chat", 30000)) return;
        server.push_room(2, {{0, "Host Tester", true, true}, {1, "Rin", false, false, false, 90}});
    });
    const LauncherHostRun run = host.run(script);
    seat.join();
    ASSERT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;
    EXPECT_EQ(run.result, 1) << "the launcher closed by the script, not played: no launch was settled";

    ASSERT_TRUE(server.wait_for("start", 5000)) << run.child.err;
    const std::vector<korvane::json::Value> started = server.received_op("start");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].integer("rollback", -1), 1);
    EXPECT_EQ(started[0].integer("input_delay", -1), 7);
    EXPECT_EQ(started[0].integer("input_prediction", -1), 11);

    const e2e::Image ready = e2e::read_png(host.file("ready.png"));
    const e2e::Image after = e2e::read_png(host.file("started.png"));
    ASSERT_EQ(ready.width, 1100);
    ASSERT_EQ(after.width, 1100);
    const Rgb8 accent = kvtest::rgb8(kvtest::game_launcher_theme().accent);
    const Rgb8 play = host_pixel(ready, PlayButton::kLeft + 10, PlayButton::kTop + 4);
    EXPECT_TRUE(kvtest::near_rgb8(play, accent, 12)) << kvtest::rgb8_text(play);
    EXPECT_GT(host_text_pixels(ready, 190, 806, 310, 832), 30) << "the host's Settings";
    EXPECT_GT(host_changed_pixels(ready, after, 24, 184, 680, 216), 60) << "Starting match… under PLAYERS";
}

// The lobby browser's footer end to end: at 1100 x 880 its four buttons
// (Host Lobby at 22..212, Network Settings 224..394, Refresh 406..526 and
// Automatch at the right end); at 700 wide, too narrow for them, one
// Actions button (22..182) whose menu lists them; back at 1100, Network
// Settings opens its dialog with the client's server address.
TEST_F(LauncherHostDisplay, NetplayBrowserFooterWideAndNarrow) {
    kvtest::NetplayTestServer server;
    ASSERT_TRUE(server.listening());
    LauncherHost host;
    host.args = {"--netplay-server", server.url()};
    const LauncherHostRun run = host.run(
        "size:1100x880;view:netplay_mode;wait:5;click:678,340;wait:40;shot:wide.png;"
        "size:700x880;wait:5;shot:narrow.png;click:102,819;wait:5;shot:menu.png;click:600,450;wait:3;"
        "size:1100x880;wait:5;click:309,819;wait:5;shot:settings.png;quit");
    ASSERT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;
    const e2e::Image wide = e2e::read_png(host.file("wide.png"));
    const e2e::Image narrow = e2e::read_png(host.file("narrow.png"));
    const e2e::Image menu = e2e::read_png(host.file("menu.png"));
    const e2e::Image settings = e2e::read_png(host.file("settings.png"));
    ASSERT_EQ(wide.width, 1100);
    ASSERT_EQ(narrow.width, 700);
    ASSERT_EQ(menu.width, 700);
    ASSERT_EQ(settings.width, 1100);
    struct Label {
        const char* what;
        int left, right;
    } const labels[] = {{"Host Lobby", 30, 205}, {"Network Settings", 230, 390}, {"Refresh", 412, 520},
                        {"Automatch", 894, 1070}};
    for (const Label& l : labels) {
        EXPECT_GT(host_text_pixels(wide, l.left, 806, l.right, 832), 30) << l.what;
    }
    EXPECT_GT(host_text_pixels(narrow, 30, 806, 175, 832), 30) << "Actions";
    EXPECT_EQ(host_text_pixels(narrow, 230, 806, 520, 832), 0) << "no other button";
    EXPECT_GT(host_changed_pixels(narrow, menu, 22, 560, 400, 800), 1500) << "the menu over the browser";
    EXPECT_GT(host_text_pixels(menu, 110, 745, 320, 860), 300) << "its four rows";
    EXPECT_GT(host_changed_pixels(wide, settings, 290, 300, 810, 580), 5000) << "the Network Settings dialog";
    EXPECT_GT(host_text_pixels(settings, 290, 300, 810, 580), 300) << "its texts and the server address";
}

}  // namespace

namespace {

// The longest run of pixels near `colour` on row y between x0 and x1.
int host_longest_run(const e2e::Image& img, int y, int x0, int x1, Rgb8 colour) {
    int best = 0, run = 0;
    for (int x = x0; x < x1; ++x) {
        run = kvtest::near_rgb8(host_pixel(img, x, y), colour, 6) ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// The middle of the pixels near `colour` on row y between x0 and x1; -1
// when there are none.
int host_colour_centre(const e2e::Image& img, int y, int x0, int x1, Rgb8 colour) {
    int first = -1, last = -1;
    for (int x = x0; x < x1; ++x) {
        if (!kvtest::near_rgb8(host_pixel(img, x, y), colour, 30)) continue;
        if (first < 0) first = x;
        last = x;
    }
    return first < 0 ? -1 : (first + last) / 2;
}

// A host that counts the fast-forward speed in tenths (scale 10, 1.0x to
// 5.0x) shows the FAST FORWARD block in the controller page's assist
// shortcuts: at 1100 x 880, after End, its slider lies at 48..268 on row
// 458 and the "3x" preset at 136,502. The slider stands at the minimum,
// and a click on 3x moves its grab to the middle of the slider.
TEST_F(LauncherHostDisplay, FastForwardPresetMovesTheSpeedSliderOnAFineStepHost) {
    LauncherHost host;
    host.args = {"--ff-scale", "10"};
    const LauncherHostRun run = host.run(
        "view:controller;size:1100x880;wait:2;click:1000,650;wait:1;key:End;wait:4;shot:before.png;"
        "click:136,502;wait:4;shot:after.png;quit");
    ASSERT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;
    EXPECT_EQ(run.result, 1);
    const e2e::Image before = e2e::read_png(host.file("before.png"));
    const e2e::Image after = e2e::read_png(host.file("after.png"));
    ASSERT_EQ(before.width, 1100) << run.child.err;
    ASSERT_EQ(after.width, 1100);
    const Rgb8 grab{61, 133, 224};  // the slider grab of Dear ImGui's dark style
    const int at_min = host_colour_centre(before, 458, 48, 268, grab);
    const int at_three = host_colour_centre(after, 458, 48, 268, grab);
    ASSERT_GE(at_min, 0) << "no slider grab on row 458";
    EXPECT_LT(at_min, 66) << "1.0x: the grab at the slider's left end";
    EXPECT_NEAR(at_three, 158, 8) << "3.0x of 1.0x..5.0x: the grab in the middle";
    // The header is drawn in accent2 above the slider.
    const kvtest::Rgb8 accent2 = kvtest::rgb8(kvtest::game_launcher_theme().accent2);
    int header = 0;
    for (int y = 412; y < 432; ++y) header += host_longest_run(after, y, 48, 180, accent2) > 0 ? 1 : 0;
    EXPECT_GT(header, 4) << "FAST FORWARD in accent2";
}

// The N64 profile's controller page: choosing "Transfer Pak" in the pak
// combo (at 48..288 x 421..455 in this window; the item at 128,518) brings
// the port's pak card below it, with its 320-pixel "Insert cartridge..."
// button, which the page did not show before.
TEST_F(LauncherHostDisplay, N64PakKindBringsThePakCardOnTheControllerPage) {
    LauncherHost host;
    host.args = {"--system", "NINTENDO 64"};
    const LauncherHostRun run = host.run(
        "view:controller;size:1100x880;wait:4;shot:none.png;click:167,438;wait:2;click:128,518;wait:8;"
        "shot:pak.png;quit");
    ASSERT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;
    const e2e::Image none = e2e::read_png(host.file("none.png"));
    const e2e::Image pak = e2e::read_png(host.file("pak.png"));
    ASSERT_EQ(none.width, 1100) << run.child.err;
    ASSERT_EQ(pak.width, 1100);
    const Rgb8 control = kvtest::rgb8(kvtest::game_launcher_theme().control);
    const auto wide_button_row = [&](const e2e::Image& img) {
        for (int y = 460; y < 760; ++y) {
            if (host_longest_run(img, y, 40, 1040, control) >= 280) return y;
        }
        return -1;
    };
    EXPECT_EQ(wide_button_row(none), -1) << "no pak card with no pak";
    const int row = wide_button_row(pak);
    EXPECT_GT(row, 560) << "the Insert button below the card's caption";
    EXPECT_LT(row, 640);
}

// Joining a locked lobby end to end: the row's Join (1100 x 880: at
// 684,259) opens the password prompt (its field at 503,436, its Join at
// 540,480), the typed password goes to the server with the join, and the
// window goes into the room the server seats the player in.
TEST_F(LauncherHostDisplay, NetplayLockedLobbyJoinsWithTheTypedPassword) {
    kvtest::NetplayTestServer server;
    ASSERT_TRUE(server.listening());
    server.set_lobbies({{"lobby-k", "Keep", 1, 3, true, 30, "fr"}});
    LauncherHost host;
    host.args = netplay_args_with_game(server);
    const std::string script =
        "size:1100x880;view:netplay_mode;wait:5;click:678,340;wait:40;shot:browser.png;"
        "click:684,259;wait:10;click:503,436;wait:2;text:opensesame;wait:2;shot:prompt.png;"
        "click:540,480;wait:60;shot:room.png;quit";
    std::thread seat([&] {
        if (!server.wait_for("join", 30000)) return;
        server.push_room(3, {{0, "Rin", false, true}, {1, "Host Tester", true, false}});
    });
    const LauncherHostRun run = host.run(script);
    seat.join();
    ASSERT_EQ(run.child.exit_code, 0) << run.child.out << run.child.err;

    const std::vector<korvane::json::Value> joins = server.received_op("join");
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].str("id", ""), "lobby-k");
    EXPECT_EQ(joins[0].str("password", ""), "opensesame");

    const e2e::Image browser = e2e::read_png(host.file("browser.png"));
    const e2e::Image prompt = e2e::read_png(host.file("prompt.png"));
    const e2e::Image room = e2e::read_png(host.file("room.png"));
    ASSERT_EQ(browser.width, 1100);
    ASSERT_EQ(prompt.rgb.size(), browser.rgb.size());
    ASSERT_EQ(room.rgb.size(), browser.rgb.size());
    // The prompt over the browser: the password shown hidden in its field,
    // its buttons below.
    EXPECT_EQ(host_text_pixels(browser, 350, 424, 660, 448), 0);
    EXPECT_GT(host_text_pixels(prompt, 350, 424, 660, 448), 40) << "the hidden password";
    EXPECT_GT(host_text_pixels(prompt, 350, 468, 600, 494), 40) << "Cancel and Join";
    // The room: no prompt, the seat table with the two members on seats of
    // 42 from y 218, the third seat open.
    EXPECT_EQ(host_text_pixels(room, 350, 424, 660, 448), 0) << "the prompt is gone";
    EXPECT_GT(host_text_pixels(room, 24, 166, 100, 184), 20) << "PLAYERS";
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const int top = 218 + row * 42;
        EXPECT_GT(host_text_pixels(room, 60, top, 90, top + 20), 10) << "the seat number";
        EXPECT_GT(host_text_pixels(room, 110, top, 240, top + 20), 10) << "the name or the open slot";
    }
    EXPECT_EQ(host_text_pixels(room, 60, 218 + 3 * 42, 400, 218 + 4 * 42), 0) << "no fourth seat";
}

}  // namespace
