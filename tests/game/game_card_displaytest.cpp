// The dashboard's game card in Sunvault itself, on a real X display (run
// under xvfb-run), driven by the scripted launcher driver as a person would
// use it: with no desktop dialog program on PATH the card's browse button
// opens the built-in browser, the file's path is typed into its file field
// and confirmed. A test image is taken (this build names no game digest, so
// it reads "ROM not verified") and shown under the box art; a file the
// verdict refuses is refused in the verdict row and never remembered.
// Quitting starts no session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "game/sunvault_launch_record.h"
#include "launcher/core/launcher_theme.h"
#include "tests/game/session_e2e.h"

namespace {

using e2e::Scratch;

// The dashboard at the launcher's first size (1100 x 880): the card's browse
// button, and the built-in browser's confirm and Cancel buttons once it is
// open.
constexpr const char* kClickBrowse = "click:216,706";
constexpr const char* kClickConfirm = "click:300,713";
constexpr const char* kClickCancel = "click:463,713";
// The card's box art (or drawn cartridge) and its verdict row, in pixels.
constexpr int kPictureCentreX = 217, kPictureTop = 189, kPictureBottom = 532;
constexpr int kVerdictTop = 556, kVerdictBottom = 582;
constexpr int kFooterTop = 776;

struct CardRgb {
    int r, g, b;
};

CardRgb card_rgb(const LauncherColor& c) {
    return {static_cast<int>(c.r * 255 + 0.5f), static_cast<int>(c.g * 255 + 0.5f), static_cast<int>(c.b * 255 + 0.5f)};
}

CardRgb card_pixel(const e2e::Image& img, int x, int y) {
    const u8* p = &img.rgb[(size_t(y) * img.width + x) * 3];
    return {p[0], p[1], p[2]};
}

bool card_near(CardRgb a, CardRgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Pixels of rows [top, bottom) within `tolerance` of `colour`.
int card_count_near(const e2e::Image& img, int top, int bottom, CardRgb colour, int tolerance) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < img.width; ++x) n += card_near(card_pixel(img, x, y), colour, tolerance) ? 1 : 0;
    return n;
}

// Pixels of rows [top, bottom) where the two pictures differ.
int card_count_changed(const e2e::Image& a, const e2e::Image& b, int top, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < a.width; ++x) n += card_near(card_pixel(a, x, y), card_pixel(b, x, y), 0) ? 0 : 1;
    return n;
}

// The script's text commands for `text`: SDL's text event holds 31 bytes.
std::string card_typed(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size(); at += 24) out += ";text:" + text.substr(at, 24);
    return out;
}

// A solid red uncompressed TGA, rows from the top.
void card_write_red_tga(const std::string& path, int w, int h) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::vector<u8> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, u8(w), 0, u8(h), 0, 24, 0x20};
    for (int i = 0; i < w * h; ++i) tga.insert(tga.end(), {0x00, 0x00, 0xFF});
    kvtest::write_bytes(path, tga);
}

struct CardRun {
    kvtest::ChildResult result;
    e2e::Image before, typed, after;
};

// Opens the launcher in `s`, picks `path` through the card's browser, quits.
// The browser is opened and cancelled once before the first shot, so that
// both shots have the keyboard focus where a closed browser leaves it (on
// the browse button).
CardRun card_pick(const Scratch& s, const std::string& path) {
    const std::string browse = kClickBrowse;
    const std::string script = "wait:5;" + browse + ";wait:3;" + kClickCancel + ";wait:3;shot:before.png;" + browse +
                               ";wait:3" + card_typed(path) + ";wait:2;shot:typed.png;" + kClickConfirm +
                               ";wait:3;shot:after.png;quit";
    CardRun run;
    run.result = s.run({}, {{"LSAN_OPTIONS", kvtest::lsan_options()},
                            {"SDL_AUDIODRIVER", "dummy"},
                            {"PATH", "/nonexistent"},  // no zenity, no kdialog
                            {"HOME", s.path()},
                            // The first size fits whatever screen the test runs on.
                            {"LNG_FORCE_USABLE_BOUNDS", "1280x1024"},
                            {"LNG_SCRIPT", script}});
    run.before = e2e::read_png(s.file("before.png"));
    run.typed = e2e::read_png(s.file("typed.png"));
    run.after = e2e::read_png(s.file("after.png"));
    return run;
}

class GameCardDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
        rom_ = kvtest::rom_path("runner_mode3");
        korvane::RunOptions record;
        sunvault_fill_launch_record(record);
        launcher_theme_by_name(&theme_, record.launcher_theme);
    }

    void expect_ran_whole(const CardRun& run) {
        EXPECT_EQ(run.result.exit_code, 0) << run.result.out << run.result.err;
        EXPECT_FALSE(e2e::contains(run.result.out, "rom_loaded")) << "no session starts";
        ASSERT_EQ(run.before.width, 1100) << run.result.err;
        ASSERT_EQ(run.before.height, 880);
        ASSERT_EQ(run.after.width, 1100);
        ASSERT_EQ(run.typed.width, 1100);
        // The browser is open over the dimmed page once the button is clicked:
        // the card's picture darker than before.
        const CardRgb was = card_pixel(run.before, kPictureCentreX, kPictureTop + 20);
        const CardRgb dimmed = card_pixel(run.typed, kPictureCentreX, kPictureTop + 20);
        EXPECT_FALSE(card_near(was, dimmed, 6)) << "no modal over the card after the click";
    }

    Scratch s_;
    std::string rom_;
    LauncherTheme theme_{};
};

// A test image whose digest game.toml names: taken, remembered, verified and
// shown under the box art.
TEST_F(GameCardDisplay, PickingAnImageShowsItUnderTheBoxArt) {
    card_write_red_tga(s_.file("assets/img/boxart.tga"), 40, 60);
    kvtest::write_text(s_.file("game.toml"), "[rom]\nsha1 = \"" + e2e::file_sha1(rom_) + "\"\n");
    const CardRun run = card_pick(s_, rom_);
    expect_ran_whole(run);

    // The box art fills the card's picture rectangle: 344 high, as wide as
    // its 2:3 shape gives, centred; the card around it is not red.
    const CardRgb red{255, 0, 0};
    const int mid = (kPictureTop + kPictureBottom) / 2;
    const int half_w = 344 * 40 / 60 / 2;
    EXPECT_TRUE(card_near(card_pixel(run.after, kPictureCentreX, mid), red, 8));
    EXPECT_TRUE(card_near(card_pixel(run.after, kPictureCentreX - half_w + 4, kPictureTop + 4), red, 8));
    EXPECT_TRUE(card_near(card_pixel(run.after, kPictureCentreX + half_w - 4, kPictureBottom - 4), red, 8));
    EXPECT_FALSE(card_near(card_pixel(run.after, kPictureCentreX + half_w + 8, mid), red, 60));
    EXPECT_FALSE(card_near(card_pixel(run.after, kPictureCentreX, kPictureBottom + 8), red, 60));

    // "No ROM loaded" in the warn colour becomes "ROM verified" in the good one.
    EXPECT_GT(card_count_changed(run.before, run.after, kVerdictTop, kVerdictBottom), 50);
    EXPECT_GT(card_count_near(run.before, kVerdictTop, kVerdictBottom, card_rgb(theme_.warn), 24), 20);
    EXPECT_GT(card_count_near(run.after, kVerdictTop, kVerdictBottom, card_rgb(theme_.good), 24), 20);

    ASSERT_TRUE(kvtest::file_exists(s_.file("rom.cfg")));
    EXPECT_TRUE(std::filesystem::equivalent(kvtest::read_text(s_.file("rom.cfg")).substr(0, rom_.size()), rom_));
}

// A ZIP archive named like a ROM: refused in the verdict row ("Archive, not
// a ROM"), PLAY left as it was, nothing remembered.
TEST_F(GameCardDisplay, PickingAnArchiveIsRefusedInTheVerdictRow) {
    const std::string other = s_.file("other.gba");
    kvtest::write_text(other, std::string("PK\x03\x04", 4) + "not this game's ROM");
    const CardRun run = card_pick(s_, other);
    expect_ran_whole(run);

    EXPECT_GT(card_count_changed(run.before, run.after, kVerdictTop, kVerdictBottom), 50)
        << "the headline changes from \"No ROM loaded\"";
    EXPECT_EQ(card_count_changed(run.before, run.after, kFooterTop, run.after.height), 0)
        << "PLAY stays as it was";
    EXPECT_EQ(card_count_near(run.after, kVerdictTop, kVerdictBottom, card_rgb(theme_.good), 24), 0);
    EXPECT_FALSE(kvtest::file_exists(s_.file("rom.cfg")));
}

}  // namespace
