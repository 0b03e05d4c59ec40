// config.ini as the program reads it and its one writer rewrites it.
#include "src/runtime/host/window_settings_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "tests/support/test_support.h"

namespace {

using korvane::host_launcher_flag;

const korvane::LauncherKeys kPresentation = {
    {"integer_scale", "0"}, {"scanlines", "1"}, {"scanline_strength", "35"}};

bool save_launcher_keys(const std::string& path, const korvane::LauncherKeys& keys) {
    return korvane::save_ini_keys(path, {{"Launcher", keys}});
}

TEST(WindowSettingsFile, RewriteKeepsEveryOtherLineAndPutsTheKeysUnderTheFirstHeader) {
    struct Case {
        const char* name;
        std::optional<std::string> before;  // nothing: no file
        std::string after;
    };
    const std::string keys = "integer_scale = 0\nscanlines = 1\nscanline_strength = 35\n";
    const Case cases[] = {
        {"old keys between others",
         "; settings\n[KeyMap]\nscanlines = 9\n\n[Launcher]\nrom = a.gba\nscanlines = 0\n# note\ninteger_scale=1\n"
         "  bios=b.bin\n[Audio]\nenhanced=1\n",
         "; settings\n[KeyMap]\nscanlines = 9\n\n[Launcher]\n" + keys +
             "rom = a.gba\n# note\n  bios=b.bin\n[Audio]\nenhanced=1\n"},
        {"no [Launcher] section", "[Touch]\npad_visible=1", "[Touch]\npad_visible=1\n\n[Launcher]\n" + keys},
        {"no file", std::nullopt, "[Launcher]\n" + keys},
        {"empty file", "", "[Launcher]\n" + keys},
        {"two [Launcher] sections", "[Launcher]\nscanlines=0\na=1\n[Other]\nb=2\n[Launcher]\nscanline_strength=9\nc=3\n",
         "[Launcher]\n" + keys + "a=1\n[Other]\nb=2\n[Launcher]\nc=3\n"},
        {"CRLF line endings", "[Launcher]\r\nscanlines=0\r\nrom=x\r\n", "[Launcher]\n" + keys + "rom=x\n"},
        {"other spellings of the header and a key", "[launcher] # main\nScanlines = 0\nSCANLINE_STRENGTH\t= 70\nx=1\n",
         "[launcher] # main\n" + keys + "x=1\n"},
        {"keys outside [Launcher] stay", "[KeyMap]\nscanlines=0\n[Launcherish]\nscanlines=0\n",
         "[KeyMap]\nscanlines=0\n[Launcherish]\nscanlines=0\n\n[Launcher]\n" + keys},
        {"a header with text after its bracket names another section", "[Launcher]x\nscanlines=0\n",
         "[Launcher]x\nscanlines=0\n\n[Launcher]\n" + keys},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        const std::string path = dir.file("config.ini");
        if (c.before) kvtest::write_text(path, *c.before);
        ASSERT_TRUE(save_launcher_keys(path, kPresentation));
        EXPECT_EQ(kvtest::read_text(path), c.after);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "temporary file left";
    }
}

TEST(WindowSettingsFile, FailedRewriteLeavesTheFileAsItWas) {
    kvtest::TempDir dir;
    const std::string path = dir.file("config.ini");
    const std::string before = "[Launcher]\nscanlines=0\n";
    kvtest::write_text(path, before);

    EXPECT_FALSE(save_launcher_keys("", kPresentation));
    // The temporary file cannot be created (a folder is in its place).
    const std::string temporary = path + ".tmp." + std::to_string(getpid());
    std::filesystem::create_directory(temporary);
    EXPECT_FALSE(save_launcher_keys(path, kPresentation));
    std::filesystem::remove(temporary);
    EXPECT_EQ(kvtest::read_text(path), before);

    // A config.ini that cannot be read is not replaced.
    const std::string unreadable = dir.file("folder.ini");
    std::filesystem::create_directory(unreadable);
    EXPECT_FALSE(save_launcher_keys(unreadable, kPresentation));
    EXPECT_TRUE(std::filesystem::is_directory(unreadable));
    // Nor is a file in a folder that does not exist created.
    EXPECT_FALSE(save_launcher_keys(dir.file("missing/config.ini"), kPresentation));
}

TEST(WindowSettingsFile, LauncherFlagReadsLikeEverySectionOfConfigIni) {
    struct Case {
        const char* name;
        std::string text;
        bool default_value;
        bool expected;
    };
    const Case cases[] = {
        {"plain", "[Launcher]\nfast_boot=1\n", false, true},
        {"zero", "[Launcher]\nfast_boot = 0\n", true, false},
        {"comment after the value", "[Launcher]\nfast_boot = 1 # on\n", false, true},
        {"a word is not a number", "[Launcher]\nfast_boot=yes\n", true, false},
        {"leading integer", "[Launcher]\nfast_boot=-2x\n", false, true},
        {"empty value", "[Launcher]\nfast_boot=\n", true, false},
        {"absent", "[Launcher]\nother=1\n", true, true},
        {"other section", "[KeyMap]\nfast_boot=1\n[Launcher]\n", false, false},
        {"names in any case", "  [LAUNCHER]\n\tFast_Boot\t=  1\n", false, true},
        // A header counts when only blanks or a comment follow its ']'.
        {"header without its bracket", "[Launcher\nfast_boot=1\n", false, false},
        {"text after the bracket", "[Launcher]x\nfast_boot=1\n", false, false},
        {"a longer name", "[LauncherX]\nfast_boot=1\n", false, false},
        {"comment after the bracket", "[Launcher] ; main\nfast_boot=1\n", false, true},
        {"last line wins", "[Launcher]\nfast_boot=1\n[Launcher]\nfast_boot=0\n", true, false},
        {"commented out", "[Launcher]\n# fast_boot=1\n;fast_boot=1\n", false, false},
        {"CRLF", "[Launcher]\r\nfast_boot=1\r\n", false, true},
        {"no '='", "[Launcher]\nfast_boot\n", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        kvtest::write_text(dir.file("config.ini"), c.text);
        EXPECT_EQ(host_launcher_flag(dir.path().c_str(), nullptr, "fast_boot", c.default_value), c.expected);
    }

    kvtest::TempDir dir;
    kvtest::write_text(dir.file("other.ini"), "[Launcher]\nfast_boot=1\n");
    EXPECT_TRUE(host_launcher_flag(dir.path().c_str(), "other.ini", "fast_boot", false));
    EXPECT_FALSE(host_launcher_flag(dir.path().c_str(), "", "fast_boot", false)) << "config.ini is missing";
    EXPECT_TRUE(host_launcher_flag(nullptr, nullptr, "fast_boot", true));
    EXPECT_TRUE(host_launcher_flag(dir.path().c_str(), "other.ini", nullptr, true));
}

TEST(WindowSettingsFile, LauncherReaderReadsLongLinesWhole) {
    kvtest::TempDir dir;
    // A 522-character line is one value: no key hides inside it.
    const std::string text = "[Launcher]\nnote=" + std::string(506, 'x') + "fast_boot=1\nlcd_grid=1\n";
    kvtest::write_text(dir.file("config.ini"), text);
    EXPECT_FALSE(host_launcher_flag(dir.path().c_str(), nullptr, "fast_boot", false));
    EXPECT_TRUE(host_launcher_flag(dir.path().c_str(), nullptr, "lcd_grid", false));
}

}  // namespace

TEST(WindowSettingsFile, IntegerValuesAreASignAndTheLeadingDigits) {
    const std::pair<const char*, i32> cases[] = {
        {"12", 12},           {"-7", -7},           {"+3", 3},          {"40%", 40},
        {"abc", 0},           {"", 0},              {"-", 0},           {" 5", 0},
        {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}, {"0x10", 0},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(korvane::ini_integer(text), expected) << '"' << text << '"';
}
