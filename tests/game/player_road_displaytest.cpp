// The road a player walks, on a real X display (run under xvfb-run): a
// folder holding the program, its bundled BIOS (stand_in_bios.bin) and a
// game.toml naming the ROM's digest; `Sunvault` with no options opens the
// launcher, the scripted driver picks files, reads what PLAY, the BIOS row
// and the game card show ("state") and takes screenshots; PLAY starts the
// session in a window, which ends after a few dumped frames, and the process
// exits 0.
#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "machine/core/sha1.h"
#include "tests/game/session_e2e.h"
#include "tests/launcher/launcher_host.h"

namespace {

namespace fs = std::filesystem;
using e2e::contains;
using e2e::Scratch;
using kvtest::PlayButton;
using kvtest::Rgb8;

bool have_display() { return std::getenv("DISPLAY") != nullptr; }

// Scripted "text:" commands for `text`, a short piece each (one text event).
std::string typed(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size(); at += 24) out += "text:" + text.substr(at, 24) + ";";
    return out;
}

// Where the scripted clicks land in the 1100 x 880 launcher window.
constexpr const char* kBrowseForRom = "click:216,730;wait:3;";  // the game card's Browse For ROM
// The settings page scrolled to its end (a click on the gap between the
// display and audio panels gives the page the keys), where the system panel
// ends above the install panel: its BIOS row, with Browse at its right and
// Use OpenBIOS below, sits higher the more lines its message takes. With the
// bundled BIOS's two lines, Browse is at (615, 191).
constexpr const char* kSettingsEnd = "view:settings;wait:3;click:355,557;wait:1;key:End;wait:3;";
constexpr const char* kBiosBrowse = "click:615,191;wait:3;";
constexpr const char* kHoverPlay = "move:971,819;wait:4;";

// The program's folder as a player gets it, and runs of it with every switch
// the road depends on set or cleared.
struct Road {
    Scratch s;
    std::string rom = kvtest::demo_rom_path();

    Road() { kvtest::write_bytes(s.file("stand_in_bios.bin"), kvtest::read_bytes(kvtest::stand_in_bios_path())); }
    std::string bundled() const { return s.file("stand_in_bios.bin"); }
    void name_digest() const { kvtest::write_text(s.file("game.toml"), "[rom]\nsha1 = \"" + e2e::file_sha1(rom) + "\"\n"); }
    void remember_rom() const { kvtest::write_text(s.file("rom.cfg"), rom + "\n"); }

    kvtest::ChildResult run(const std::string& script, std::map<std::string, std::string> env = {},
                            const std::vector<std::string>& args = {}) const {
        env.insert({{"LSAN_OPTIONS", kvtest::lsan_options()},
                    {"SDL_AUDIODRIVER", "dummy"},
                    {"PATH", "/nonexistent"},  // no desktop dialog program: the built-in browser picks
                    {"HOME", s.path()},
                    {"KORVANE_NO_LAUNCHER", ""},
                    {"LNG_SMOKE_FRAMES", ""},
                    {"LNG_SCRIPT", script},
                    // A session ends at its second dumped frame.
                    {"KORVANE_FRAMEDUMP_DIR", s.file("dumps")},
                    {"KORVANE_FRAMEDUMP_COUNT", "2"}});
        return s.run(args, env);
    }
};

// The value of "[dbg] state: <key>=" in the n-th state report (from 0).
std::string state_value(const std::string& err, const std::string& key, int n = 0) {
    size_t at = 0;
    for (int i = 0; i <= n; ++i) {
        at = err.find("[dbg] state: can_launch=", at);
        if (at == std::string::npos) return "<no state report>";
        if (i < n) ++at;
    }
    const std::string marker = key + "=";
    size_t from = err.find(marker, at);
    if (from == std::string::npos) return "<no " + key + ">";
    from += marker.size();
    const size_t end = err.find_first_of(" \n", from);
    if (key == "bios_message" || key == "rom_message" || key == "play_tip" || key == "bios_path") {
        return err.substr(from, err.find('\n', from) - from);
    }
    return err.substr(from, end - from);
}

Rgb8 pixel(const e2e::Image& img, int x, int y) {
    const u8* p = &img.rgb[(static_cast<size_t>(y) * img.width + x) * 3];
    return Rgb8{p[0], p[1], p[2]};
}

// PLAY in the screenshot: lit in the theme's accent, or faded as disabled.
void expect_play_drawn(const e2e::Image& shot, bool enabled) {
    ASSERT_EQ(shot.width, 1100);
    ASSERT_EQ(shot.height, 880);
    const LauncherTheme theme = kvtest::game_launcher_theme();
    const Rgb8 body = pixel(shot, PlayButton::kLeft + 10, PlayButton::kTop + 4);
    if (enabled) {
        EXPECT_TRUE(kvtest::near_rgb8(body, kvtest::rgb8(theme.accent), 12)) << kvtest::rgb8_text(body);
    } else {
        const Rgb8 faded = kvtest::faded_play_body(theme, pixel(shot, PlayButton::kLeft - 16, PlayButton::kTop + 4));
        EXPECT_TRUE(kvtest::near_rgb8(body, faded, 8)) << kvtest::rgb8_text(body) << " against " << kvtest::rgb8_text(faded);
    }
}

// The session ran in a window: its start-up lines, frames presented, a dumped
// picture of the game that is not one flat colour, and exit 0.
void expect_session_played(const Road& road, const kvtest::ChildResult& r) {
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "host_window: open display=")) << r.err;
    EXPECT_TRUE(contains(r.err, "host_window: presentation ")) << r.err;
    EXPECT_TRUE(contains(r.out, "frames_presented=")) << r.out;
    EXPECT_FALSE(contains(r.out, "frames_presented=0 ")) << r.out;
    // The BIOS that ran is the one this build expects: no mismatch warning.
    EXPECT_FALSE(contains(r.err, "GBA BIOS hash mismatch")) << r.err;
    std::vector<fs::path> dumps;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(road.s.file("dumps"), ec)) dumps.push_back(entry.path());
    ASSERT_FALSE(dumps.empty()) << r.err;
    const e2e::Image frame = e2e::read_png(dumps.front().string());
    ASSERT_EQ(frame.width, 240) << dumps.front();
    std::set<int> colours;
    for (size_t i = 0; i + 2 < frame.rgb.size(); i += 3) colours.insert(frame.rgb[i] << 16 | frame.rgb[i + 1] << 8 | frame.rgb[i + 2]);
    EXPECT_GT(colours.size(), 8u) << "the demo draws a gradient";
}

// PLAY starts the game with the build's own BIOS however the player came to
// it: the bundled BIOS with nothing picked (the ROM through the built-in
// browser), the same file picked by hand on the BIOS row, or remembered in
// bios.cfg. No "not ready" prompt is raised on the way.
TEST(PlayerRoad, PlayStartsTheGameWithTheBuildsOwnBios) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    struct Case {
        const char* name;
        std::function<void(const Road&)> files;
        std::function<std::string(const Road&)> steps;  // the script before the state report
        std::string bios_row;                            // the BIOS row's path ("" for the bundled BIOS)
        std::string bios_message;
    };
    const std::string bundled_message = "Open BIOS bundled with this build will run (stand_in_bios.bin).";
    const std::string verified_message = "Game Boy Advance BIOS verified (16 KB): the image compiled into this build.";
    const Case cases[] = {
        {"a fresh folder, the ROM picked in the browser", [](const Road&) {},
         [](const Road& r) { return std::string(kBrowseForRom) + typed(r.rom) + "key:Return;wait:3;"; }, "",
         bundled_message},
        {"the bundled BIOS picked by hand", [](const Road& r) { r.remember_rom(); },
         [](const Road& r) {
             return std::string(kSettingsEnd) + kBiosBrowse + typed(r.bundled()) + "key:Return;wait:3;view:dashboard;wait:3;";
         },
         "{bundled}", verified_message},
        {"a BIOS remembered in bios.cfg",
         [](const Road& r) {
             r.remember_rom();
             kvtest::write_text(r.s.file("bios.cfg"), r.bundled() + "\n");
         },
         [](const Road&) { return std::string(); }, "{bundled}", verified_message},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Road road;
        road.name_digest();
        c.files(road);
        const kvtest::ChildResult r =
            road.run("size:1100x880;wait:3;" + c.steps(road) + "state;shot:ready.png;" + PlayButton::kClick + ";wait:3");
        const std::string want_path = c.bios_row == "{bundled}" ? road.bundled() : c.bios_row;
        EXPECT_EQ(state_value(r.err, "bios_path"), want_path) << r.err;
        EXPECT_EQ(state_value(r.err, "bios_message"), c.bios_message) << r.err;
        EXPECT_EQ(state_value(r.err, "can_launch"), "1") << r.err;
        EXPECT_EQ(state_value(r.err, "mods_tab"), "1") << r.err;
        // PLAY started the game at once: no prompt in its place.
        EXPECT_TRUE(contains(r.err, "[dbg] end: action=1\n")) << r.err;
        EXPECT_EQ(state_value(r.err, "prompt"), "0") << r.err;
        expect_play_drawn(e2e::read_png(road.s.file("ready.png")), true);
        expect_session_played(road, r);
        EXPECT_TRUE(fs::equivalent(kvtest::read_text(road.s.file("rom.cfg")).substr(0, road.rom.size()), road.rom));
    }
}

// A remembered BIOS the build cannot run is refused with the verifier's
// reason: PLAY is disabled and its tooltip names the way out, "Use OpenBIOS",
// which on the BIOS row selects the bundled BIOS, enables PLAY and plays.
TEST(PlayerRoad, ARefusedBiosDisablesPlayUntilUseOpenBios) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    const std::vector<u8> stand_in = kvtest::read_bytes(kvtest::stand_in_bios_path());
    std::vector<u8> other = stand_in;
    other[0x3FFF] ^= 0xFF;  // 16 KiB, another digest
    const std::string stand_in_sha1 = gba::sha1(stand_in.data(), stand_in.size()).hex();
    struct Case {
        const char* name;
        std::vector<u8> image;
        std::string reason;
        int use_openbios_y;  // Use OpenBIOS below a one- or three-line reason
    };
    const Case cases[] = {
        {"one byte short", std::vector<u8>(stand_in.begin(), stand_in.end() - 1),
         "BIOS size mismatch: expected 16384 bytes, got 16383", 255},
        {"16 KiB with another digest", other,
         "BIOS SHA-1 mismatch: got " + gba::sha1(other.data(), other.size()).hex() + " expected " + stand_in_sha1, 215},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Road road;
        road.name_digest();
        road.remember_rom();
        kvtest::write_bytes(road.s.file("refused.bin"), c.image);
        kvtest::write_text(road.s.file("bios.cfg"), road.s.file("refused.bin") + "\n");
        const kvtest::ChildResult r =
            road.run(std::string("size:1100x880;wait:3;state;shot:refused.png;") + kHoverPlay + "shot:tip.png;" +
                     PlayButton::kClick + ";wait:3;" + kSettingsEnd + "shot:row.png;click:186," +
                     std::to_string(c.use_openbios_y) + ";wait:3;" +
                     "view:dashboard;wait:3;state;shot:ready.png;" + PlayButton::kClick + ";wait:3");
        EXPECT_EQ(state_value(r.err, "bios_message"), c.reason) << r.err;
        EXPECT_EQ(state_value(r.err, "can_launch"), "0") << r.err;
        const std::string tip = state_value(r.err, "play_tip");
        EXPECT_TRUE(contains(tip, c.reason)) << tip;
        EXPECT_TRUE(contains(tip, "\"Use OpenBIOS\"")) << tip;
        expect_play_drawn(e2e::read_png(road.s.file("refused.png")), false);
        // The tooltip's box is drawn over the card, left of PLAY.
        const e2e::Image refused = e2e::read_png(road.s.file("refused.png"));
        const e2e::Image hovered = e2e::read_png(road.s.file("tip.png"));
        ASSERT_EQ(hovered.width, refused.width);
        int changed = 0;
        for (int y = 700; y < 780; ++y) {
            for (int x = 460; x < 860; ++x) changed += !kvtest::near_rgb8(pixel(refused, x, y), pixel(hovered, x, y), 6);
        }
        EXPECT_GT(changed, 2000) << "no tooltip over the page";
        // The disabled PLAY raised nothing: the script went on to the BIOS row.
        EXPECT_EQ(state_value(r.err, "prompt", 1), "0") << r.err;

        EXPECT_EQ(state_value(r.err, "bios_path", 1), "") << r.err;
        EXPECT_EQ(state_value(r.err, "bios_message", 1), "Open BIOS bundled with this build will run (stand_in_bios.bin).")
            << r.err;
        EXPECT_EQ(state_value(r.err, "can_launch", 1), "1") << r.err;
        expect_play_drawn(e2e::read_png(road.s.file("ready.png")), true);
        EXPECT_TRUE(contains(r.err, "[dbg] end: action=1\n")) << r.err;
        expect_session_played(road, r);
        // The refused file is remembered no more.
        EXPECT_EQ(kvtest::read_text(road.s.file("bios.cfg")).find("refused.bin"), std::string::npos);
    }
}

// With no ROM digest named anywhere, the game card and PLAY's tooltip say
// why the ROM is not verified and how to name the digest; PLAY is disabled
// and a click on it starts nothing, and there is no MODS page.
TEST(PlayerRoad, WithoutARomDigestTheCardAndPlaySayHowToNameIt) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    Road road;
    road.remember_rom();
    const kvtest::ChildResult r = road.run(std::string("size:1100x880;wait:3;state;shot:card.png;") + kHoverPlay +
                                           "shot:tip.png;" + PlayButton::kClick + ";wait:3;quit");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string card = state_value(r.err, "rom_message");
    EXPECT_TRUE(contains(card, "No expected SHA-1 is named")) << card;
    EXPECT_TRUE(contains(card, "game.toml") && contains(card, "[rom]") && contains(card, "sha1 = ")) << card;
    EXPECT_TRUE(contains(state_value(r.err, "play_tip"), card)) << r.err;
    EXPECT_EQ(state_value(r.err, "can_launch"), "0") << r.err;
    EXPECT_EQ(state_value(r.err, "mods_tab"), "0") << r.err;
    EXPECT_TRUE(contains(r.err, "[dbg] end: action=2\n")) << r.err;  // closed by the script, not by PLAY
    EXPECT_FALSE(contains(r.out, "frames_presented")) << r.out;
    EXPECT_FALSE(fs::exists(road.s.file("dumps")));
    const e2e::Image shot = e2e::read_png(road.s.file("card.png"));
    expect_play_drawn(shot, false);
    // The card's note: lines of light text under its headline, in the card's
    // column, over the card's dark fill.
    int text = 0;
    for (int y = 480; y < 680; ++y) {
        for (int x = 40; x < 400; ++x) {
            const Rgb8 p = pixel(shot, x, y);
            text += p.r > 150 && p.g > 150;
        }
    }
    EXPECT_GT(text, 1500) << "no note on the game card";
}

// A .gbamod archive holding one manifest.
void write_mod_archive(const std::string& path, const std::string& manifest) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr) << error;
    zip_source_t* source = zip_source_buffer(z, manifest.data(), manifest.size(), 0);
    ASSERT_GE(zip_file_add(z, "manifest.toml", source, ZIP_FL_ENC_UTF_8), 0) << zip_strerror(z);
    ASSERT_EQ(zip_close(z), 0);
}

// With a known digest the MODS page is there: a package made here is
// installed from it through the built-in browser, its cheat feature switched
// on, and PLAY commits the choice and starts the session, whose guest memory
// then holds the cheat's value (0xBEEF at EWRAM 0x02000100, a word the test
// image never writes).
TEST(PlayerRoad, AModInstalledFromTheModsPageRunsInTheSession) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    Road road;
    road.rom = kvtest::rom_path("runner_vblank_counter");
    road.name_digest();
    road.remember_rom();
    const std::string archive = road.s.file("cheats.gbamod");
    write_mod_archive(archive, "format_version = 1\nid = \"cheats\"\nversion = \"1.0\"\nname = \"Cheats\"\n[[target]]\n"
                               "game_id = \"brindle-sunken-vault-us\"\nrom_sha1 = \"" + e2e::file_sha1(road.rom) +
                                   "\"\n[[feature]]\nid = \"gold\"\nname = \"Gold\"\n[[cheat]]\nfeature = \"gold\"\n"
                                   "format = \"codebreaker\"\ncodes = [\"82000100 BEEF\"]\n");
    // Install .gbamod at (120, 235) of the page; the new feature's switch at (66, 383).
    const kvtest::ChildResult r =
        road.run("size:1100x880;wait:3;state;view:mods;wait:3;click:120,235;wait:3;" + typed(archive) +
                     "key:Return;wait:5;shot:installed.png;click:66,383;wait:3;shot:enabled.png;" + PlayButton::kClick +
                     ";wait:3",
                 {{"KORVANE_EWRAM_DUMP", road.s.file("ewram.bin")}});
    EXPECT_EQ(state_value(r.err, "mods_tab"), "1") << r.err;
    EXPECT_TRUE(kvtest::file_exists(road.s.file("mods/packages/cheats/1.0/manifest.toml"))) << r.err;
    EXPECT_TRUE(contains(r.err, "[dbg] end: action=1\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "[korvane:runtime] mod cheats ENABLED count=1: cheats/gold\n")) << r.err;
    EXPECT_TRUE(contains(kvtest::read_text(road.s.file("mods/state.toml")), "id = \"gold\"\nenabled = true"));
    // The switch drawn on: its box filled with the accent between the shots.
    const Rgb8 accent = kvtest::rgb8(kvtest::game_launcher_theme().accent);
    const auto lit = [&](const e2e::Image& img) {
        int n = 0;
        for (int y = 368; y < 398; ++y) {
            for (int x = 50; x < 82; ++x) n += kvtest::near_rgb8(pixel(img, x, y), accent, 40);
        }
        return n;
    };
    EXPECT_GT(lit(e2e::read_png(road.s.file("enabled.png"))), lit(e2e::read_png(road.s.file("installed.png"))) + 40);
    const std::vector<u8> ewram = kvtest::read_bytes(road.s.file("ewram.bin"));
    ASSERT_EQ(ewram.size(), 0x40000u) << r.err;
    EXPECT_EQ(ewram[0x100] | ewram[0x101] << 8, 0xBEEF);
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

// "Skip launcher on boot" with everything in place starts the game without
// the launcher; with the digest gone the launcher opens instead and its game
// card shows why.
TEST(PlayerRoad, SkipLauncherStartsTheGameOrShowsWhyItCannot) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    Road road;
    road.name_digest();
    road.remember_rom();
    kvtest::write_text(road.s.file("config.ini"), "[Launcher]\nskip_launcher = 1\n");
    const kvtest::ChildResult direct = road.run("state;quit");
    EXPECT_FALSE(contains(direct.err, "[dbg] script")) << "the launcher opened: " << direct.err;
    expect_session_played(road, direct);

    fs::remove(road.s.file("game.toml"));
    fs::remove_all(road.s.file("dumps"));
    const kvtest::ChildResult refused = road.run("size:1100x880;wait:3;state;shot:why.png;quit");
    EXPECT_EQ(refused.exit_code, 0) << refused.err;
    EXPECT_TRUE(contains(refused.err, "[korvane:launcher] not skipping the launcher: no expected ROM SHA-1 is named\n"))
        << refused.err;
    EXPECT_TRUE(contains(state_value(refused.err, "rom_message"), "No expected SHA-1 is named")) << refused.err;
    EXPECT_FALSE(contains(refused.out, "frames_presented")) << refused.out;
    expect_play_drawn(e2e::read_png(road.s.file("why.png")), false);
    // The setting stays: the next start with the digest back skips again.
    EXPECT_TRUE(contains(kvtest::read_text(road.s.file("config.ini")), "skip_launcher = 1"));
}

// A start the player asked to skip the launcher for ("--no-launcher") that
// cannot go on shows its reason in a message box through the desktop's
// dialog program (here a fake zenity that logs how it was started), besides
// its line on standard error, and ends with exit 1.
TEST(PlayerRoad, ASessionThatCannotStartSaysWhyInAMessageBox) {
    if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
    struct Case {
        const char* name;
        std::string digest;  // named in game.toml; empty: none
        std::string reason;
    };
    const std::string other = "0123456789abcdef0123456789abcdef01234567";
    const Case cases[] = {
        {"no ROM digest", "",
         "missing expected ROM SHA-1: pass --rom-sha1 <40 hex digits> or set [rom].sha1 in the game's TOML"},
        {"another ROM's digest", other, "ROM SHA-1 mismatch: got {sha1} expected " + other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Road road;
        road.remember_rom();
        if (!c.digest.empty()) kvtest::write_text(road.s.file("game.toml"), "[rom]\nsha1 = \"" + c.digest + "\"\n");
        std::string reason = c.reason;
        if (const size_t at = reason.find("{sha1}"); at != std::string::npos) {
            reason.replace(at, 6, e2e::file_sha1(road.rom));
        }
        const std::string bin = road.s.file("bin");
        e2e::fake_zenity(bin, "");
        const kvtest::ChildResult r = road.run("", {{"PATH", bin}}, {"--no-launcher"});
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_TRUE(contains(r.err, "[korvane:runtime] " + reason + "\n")) << r.err;
        const std::string log = kvtest::read_text(bin + "/zenity.log");
        EXPECT_TRUE(contains(log, "--error --no-markup --title=The game cannot start --text=" + reason + "\n")) << log;
        EXPECT_FALSE(contains(r.out, "frames_presented")) << r.out;
    }
}

}  // namespace
