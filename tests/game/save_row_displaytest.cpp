// The game card's battery-save row in Sunvault itself, on a real X display
// (run under xvfb-run), driven by the scripted launcher driver: started
// without options in a scratch folder, so the save is the launch record's
// default "saves/sunvault_us.sav" there. With no desktop dialog program on
// PATH, Import opens the built-in browser; the other save's path is typed
// into its file field and confirmed. The next headless run of an image that
// counts its boots in byte 0 of its battery save loads the imported save.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "game/sunvault_launch_record.h"
#include "launcher/core/launcher_theme.h"
#include "tests/game/session_e2e.h"

namespace {

using e2e::Scratch;

// The dashboard at the launcher's first size (1100 x 880). The game card is
// taller than the window: a click at the foot of its scroll bar scrolls it to
// its end, where the save row's Import is; then the built-in browser's
// confirm button.
constexpr const char* kClickCardScrollEnd = "click:416,755";
constexpr const char* kClickImport = "click:250,721";
constexpr const char* kClickConfirm = "click:300,713";
// The row's file name (or "no save yet") and its Clear button, in pixels.
constexpr int kRowTop = 710, kRowBottom = 733;
constexpr int kNameLeft = 100, kNameRight = 200;
constexpr int kClearLeft = 305, kClearRight = 382;

constexpr size_t kSaveBytes = 32768;

struct RowRgb {
    int r, g, b;
};

RowRgb row_rgb(const LauncherColor& c) {
    return {static_cast<int>(c.r * 255 + 0.5f), static_cast<int>(c.g * 255 + 0.5f), static_cast<int>(c.b * 255 + 0.5f)};
}

// Pixels of the box within `tolerance` of `colour`.
int row_count_near(const e2e::Image& img, int left, int right, RowRgb colour, int tolerance) {
    int n = 0;
    for (int y = kRowTop; y < kRowBottom; ++y) {
        for (int x = left; x < right; ++x) {
            const u8* p = &img.rgb[(size_t(y) * img.width + x) * 3];
            n += std::abs(p[0] - colour.r) <= tolerance && std::abs(p[1] - colour.g) <= tolerance &&
                         std::abs(p[2] - colour.b) <= tolerance
                     ? 1
                     : 0;
        }
    }
    return n;
}

// The script's text commands for `text`: SDL's text event holds 31 bytes.
std::string row_typed(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size(); at += 24) out += ";text:" + text.substr(at, 24);
    return out;
}

std::vector<u8> row_save(u8 first, u8 rest) {
    std::vector<u8> bytes(kSaveBytes, rest);
    bytes[0] = first;
    return bytes;
}

class SaveRowDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test runs this under xvfb-run)";
        korvane::RunOptions record;
        sunvault_fill_launch_record(record);
        launcher_theme_by_name(&theme_, record.launcher_theme);
    }

    // Opens the launcher in the folder, imports `path` through the row, quits.
    kvtest::ChildResult import_through_row(const std::string& path) {
        const std::string script = std::string("wait:5;") + kClickCardScrollEnd + ";wait:3;shot:before.png;" +
                                   kClickImport + ";wait:3" +
                                   row_typed(path) + ";wait:2;" + kClickConfirm + ";wait:3;shot:after.png;quit";
        return s_.run({}, {{"LSAN_OPTIONS", kvtest::lsan_options()},
                           {"SDL_AUDIODRIVER", "dummy"},
                           {"PATH", "/nonexistent"},  // no zenity, no kdialog
                           {"HOME", s_.path()},
                           // The first size fits whatever screen the test runs on.
                           {"LNG_FORCE_USABLE_BOUNDS", "1280x1024"},
                           {"LNG_SCRIPT", script}});
    }

    void import_and_boot(bool existing);

    Scratch s_;
    LauncherTheme theme_{};
};

void SaveRowDisplay::import_and_boot(bool existing) {
    const std::string save = s_.file("saves/sunvault_us.sav");
    const std::vector<u8> old_bytes = row_save(0x30, 0x11);
    const std::vector<u8> new_bytes = row_save(0x40, 0x22);
    if (existing) {
        std::filesystem::create_directories(s_.file("saves"));
        kvtest::write_bytes(save, old_bytes);
    }
    kvtest::write_bytes(s_.file("import_me.sav"), new_bytes);

    const kvtest::ChildResult run = import_through_row(s_.file("import_me.sav"));
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_FALSE(e2e::contains(run.out, "rom_loaded")) << "quitting starts no session";
    ASSERT_TRUE(kvtest::file_exists(s_.file("config.ini")));
    ASSERT_TRUE(kvtest::file_exists(s_.file("keybinds.ini")));
    EXPECT_EQ(kvtest::read_bytes(save), new_bytes);
    if (existing) {
        EXPECT_EQ(kvtest::read_bytes(save + ".bak"), old_bytes);
    } else {
        EXPECT_FALSE(kvtest::file_exists(save + ".bak"));
    }

    // After: the file's name in the text colour and Clear enabled (its label
    // in the text colour too); before, without a save, "no save yet" in the
    // muted colour and Clear dimmed.
    const e2e::Image before = e2e::read_png(s_.file("before.png"));
    const e2e::Image after = e2e::read_png(s_.file("after.png"));
    ASSERT_EQ(after.width, 1100) << run.err;
    ASSERT_EQ(after.height, 880);
    ASSERT_EQ(before.height, 880);
    const RowRgb text = row_rgb(theme_.text);
    const RowRgb muted = row_rgb(theme_.text_muted);
    // (A disabled label is drawn at part of its opacity: about a quarter of
    // its pixels stay near the text colour.)
    EXPECT_GT(row_count_near(after, kNameLeft, kNameRight, text, 40), 60);
    EXPECT_GT(row_count_near(after, kClearLeft, kClearRight, text, 40), 50);
    if (!existing) {
        EXPECT_GT(row_count_near(before, kNameLeft, kNameRight, muted, 40), 60);
        EXPECT_LT(row_count_near(before, kNameLeft, kNameRight, text, 40), 10);
        EXPECT_LT(row_count_near(before, kClearLeft, kClearRight, text, 40), 40);
    }

    // The next headless run reads the imported save and counts one more boot
    // in it, on the bridge and forced through the interpreter.
    const std::string rom = kvtest::rom_path("runner_sram_writer");
    const std::vector<std::string> args{"--no-launcher", "--rom",  rom, "--rom-sha1", e2e::file_sha1(rom), "--bios",
                                        kvtest::stand_in_bios_path(), "--bios-hle", "--frames", "1"};
    u8 boots = new_bytes[0];
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced interpreter" : "bridge");
        std::map<std::string, std::string> env;
        if (forced) env["KORVANE_FORCE_INTERP"] = "1";
        const kvtest::ChildResult boot = s_.run(args, env);
        ASSERT_EQ(boot.exit_code, 0) << boot.out << boot.err;
        EXPECT_TRUE(e2e::contains(boot.out, "save_loaded path=\"saves/sunvault_us.sav\" size=32768/32768")) << boot.out;
        const std::vector<u8> after_boot = kvtest::read_bytes(save);
        ASSERT_EQ(after_boot.size(), kSaveBytes);
        EXPECT_EQ(after_boot[0], ++boots);
    }
}

// The old save is kept as the backup.
TEST_F(SaveRowDisplay, ImportOverAnExistingSaveIsShownAndLoadedByTheNextRun) { import_and_boot(true); }

// No "saves" folder yet: the import makes it.
TEST_F(SaveRowDisplay, ImportOnAFreshInstallIsShownAndLoadedByTheNextRun) { import_and_boot(false); }

}  // namespace
