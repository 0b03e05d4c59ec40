// The settings-file key writer: where one "key = value" line lands in a file
// other programs share (golden files), what it refuses, files it cannot read
// or write, and config.ini written in turn by it and by the game window's
// [Launcher] writer.
#include "launcher/core/ini_key_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "src/runtime/host/window_settings_file.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr char kBinaryStart[] = "\x01\xff\x00z\n[KeyMap]\n";
constexpr char kBinaryAfter[] = "\x01\xff\x00z\n[KeyMap]\nFullscreen = F11\n";

TEST(IniKeyWriter, PlacesTheLineAndKeepsEveryOther) {
    struct Case {
        const char* name;
        std::optional<std::string> before;  // nullopt: no file
        const char* value;
        std::string after;
    };
    const Case cases[] = {
        {"a missing file becomes the header and the line", std::nullopt, "F11", "[KeyMap]\nFullscreen = F11\n"},
        {"an empty file likewise", "", "F11", "[KeyMap]\nFullscreen = F11\n"},
        {"no section, no final line end: an empty line first", "[Audio]\nvolume = 80", "F11",
         "[Audio]\nvolume = 80\n\n[KeyMap]\nFullscreen = F11\n"},
        {"no section, ending in an empty line: only the two lines", "[Audio]\nvolume = 80\n\n", "F11",
         "[Audio]\nvolume = 80\n\n[KeyMap]\nFullscreen = F11\n"},
        {"a line of blanks is not an empty line", "[Audio]\nvolume = 80\n  \n", "F11",
         "[Audio]\nvolume = 80\n  \n\n[KeyMap]\nFullscreen = F11\n"},
        {"a lower-case header is the section", "[keymap]\nTurbo = Tab\n", "F11",
         "[keymap]\nTurbo = Tab\nFullscreen = F11\n"},
        {"a header with blanks inside is another section", "[ KeyMap ]\nTurbo = Tab\n", "F11",
         "[ KeyMap ]\nTurbo = Tab\n\n[KeyMap]\nFullscreen = F11\n"},
        {"the live key is replaced, the commented one kept", "[KeyMap]\nfullscreen=F2\n#Fullscreen = F3\n", "F11",
         "[KeyMap]\nFullscreen = F11\n#Fullscreen = F3\n"},
        {"a lone commented key is replaced in its place", "[KeyMap]\n# Fullscreen = F3\nTurbo = Tab\n", "F11",
         "[KeyMap]\nFullscreen = F11\nTurbo = Tab\n"},
        {"a longer key is another key", "[KeyMap]\nFullscreenX = 1\n", "F11",
         "[KeyMap]\nFullscreenX = 1\nFullscreen = F11\n"},
        {"';' does not comment a line out", "[KeyMap]\n;Fullscreen = F1\n", "F11",
         "[KeyMap]\n;Fullscreen = F1\nFullscreen = F11\n"},
        {"only the first of two lines of the key changes", "[KeyMap]\n  Fullscreen\t= F1\nFullscreen = F2\n", "F11",
         "[KeyMap]\nFullscreen = F11\nFullscreen = F2\n"},
        {"CRLF in, LF out", "[Launcher]\r\nscale = 2\r\n[KeyMap]\r\nTurbo = Tab\r\n", "F11",
         "[Launcher]\nscale = 2\n[KeyMap]\nTurbo = Tab\nFullscreen = F11\n"},
        {"blank lines before the next section stay after the new line",
         "[KeyMap]\nTurbo = Tab\n\n\n[Audio]\nvolume = 1\n", "F11",
         "[KeyMap]\nTurbo = Tab\nFullscreen = F11\n\n\n[Audio]\nvolume = 1\n"},
        {"a blank body takes the line first", "[KeyMap]\n \t\n[Audio]\n", "F11",
         "[KeyMap]\nFullscreen = F11\n \t\n[Audio]\n"},
        {"a second section of the name is an ordinary section",
         "top = 1\n[KeyMap]\nTurbo = Tab\n[Other]\nFullscreen = 4\n[KEYMAP]\nFullscreen = F2\n", "F11",
         "top = 1\n[KeyMap]\nTurbo = Tab\nFullscreen = F11\n[Other]\nFullscreen = 4\n[KEYMAP]\nFullscreen = F2\n"},
        {"a null value writes an empty one", "[KeyMap]\nFullscreen = F1\n", nullptr, "[KeyMap]\nFullscreen = \n"},
        {"binary bytes elsewhere are kept", std::string(kBinaryStart, sizeof kBinaryStart - 1), "F11",
         std::string(kBinaryAfter, sizeof kBinaryAfter - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        const std::string path = dir.file("config.ini");
        if (c.before) kvtest::write_text(path, *c.before);
        EXPECT_TRUE(launcher_ini_kv_write(path.c_str(), "KeyMap", "Fullscreen", c.value));
        EXPECT_EQ(kvtest::read_text(path), c.after);
    }
}

TEST(IniKeyWriter, LineBreaksAndBadNamesAreRefusedAndNothingIsWritten) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"KeyMap", "Fullscreen", "F11\n[Evil]\nrun = 1"},
        {"KeyMap", "Fullscreen", "F11\r"},
        {"KeyMap", "Full\nscreen", "F11"},
        {"Key\rMap", "Fullscreen", "F11"},
        {"Key]Map", "Fullscreen", "F11"},
        {"", "Fullscreen", "F11"},
        {"KeyMap", "", "F11"},
        {nullptr, "Fullscreen", "F11"},
        {"KeyMap", nullptr, "F11"},
    };
    kvtest::TempDir dir;
    const std::string path = dir.file("config.ini");
    const std::string before = "[KeyMap]\r\nTurbo = Tab\r\n";
    kvtest::write_text(path, before);
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(launcher_ini_kv_write(path.c_str(), c.section, c.key, c.value))
            << (c.section ? c.section : "null") << " / " << (c.key ? c.key : "null") << " / " << c.value;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(kvtest::read_text(path), before);
    }
    EXPECT_FALSE(launcher_ini_kv_write(nullptr, "KeyMap", "Turbo", "T"));
    EXPECT_FALSE(launcher_ini_kv_write("", "KeyMap", "Turbo", "T"));
}

TEST(IniKeyWriter, FilesThatCannotBeReadOrWrittenAreLeftAsTheyWere) {
    kvtest::TempDir dir;
    // A folder in the file's place exists but cannot be read.
    const std::string folder = dir.file("config.ini");
    fs::create_directory(folder);
    kvtest::write_text(folder + "/inside", "x");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(launcher_ini_kv_write(folder.c_str(), "KeyMap", "Turbo", "T"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Could not read"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(kvtest::read_text(folder + "/inside"), "x");

    // A file in a folder that does not exist cannot be written.
    const std::string nowhere = dir.file("missing/config.ini");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(launcher_ini_kv_write(nowhere.c_str(), "KeyMap", "Turbo", "T"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Could not write"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.file("missing")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no temporary left";
}

// config.ini has two writers: this one for [KeyMap], the game window's for
// [Launcher]. Whichever writes second keeps every line of the other.
TEST(IniKeyWriter, TheWindowsLauncherWriterAndThisOneKeepEachOthersLines) {
    const std::string start =
        "# settings\n[Launcher]\nscale = 2\nlcd_grid = 0\n\n[KeyMap]\nTurbo = Tab\n# Pause = P\n\n[Solar]\nzip = 12345\n";
    const korvane::LauncherKeys launcher_keys = {{"lcd_grid", "1"}, {"fast_boot", "0"}};
    const std::string both =
        "# settings\n[Launcher]\nlcd_grid = 1\nfast_boot = 0\nscale = 2\n\n[KeyMap]\nTurbo = Tab\nPause = Shift+F2\n"
        "\n[Solar]\nzip = 12345\n";
    for (const bool keymap_first : {true, false}) {
        SCOPED_TRACE(keymap_first ? "[KeyMap] first" : "[Launcher] first");
        kvtest::TempDir dir;
        const std::string path = dir.file("config.ini");
        kvtest::write_text(path, start);
        const auto keymap = [&] { return launcher_ini_kv_write(path.c_str(), "KeyMap", "Pause", "Shift+F2"); };
        if (keymap_first) {
            ASSERT_TRUE(keymap());
        }
        ASSERT_TRUE(korvane::save_ini_keys(path, {{"Launcher", launcher_keys}}));
        if (!keymap_first) {
            ASSERT_TRUE(keymap());
        }
        EXPECT_EQ(kvtest::read_text(path), both);
    }
}

}  // namespace
