// The launcher profile in config.ini: what a load reads, what a save writes,
// and how the section lives beside the game window's keys and other sections.
#include "launcher/core/launcher_profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "src/runtime/host/window_settings_file.h"
#include "tests/support/test_support.h"

namespace {

using korvane_seam::SeamConfig;
using korvane_seam::seam_config_load;
using korvane_seam::seam_config_save;

// The section as a save writes it, a default record's values with some replaced.
std::string profile_section(const std::map<std::string, std::string>& values = {},
                            const std::string& header = "[Launcher]") {
    static const std::pair<const char*, const char*> kLines[] = {
        {"scale", "3"},          {"fullscreen", "0"},        {"linear_filter", "0"},
        {"integer_scale", "0"},  {"scanlines", "0"},         {"scanline_strength", "35"},
        {"sharp_filter", "-1"},  {"affine_filter", "-1"},    {"screen", "raw"},
        {"volume", "100"},       {"audio_freq", "48000"},    {"player_source", "1"},
        {"player_guid", ""},     {"skip_launcher", "0"},     {"widescreen", "0"},
        {"aspect_index", "0"},   {"adaptive_view", "0"},     {"netplay_view", "0"},
        {"gyro_sensitivity", "1"}, {"assist_tools", "-1"},   {"assist_fast_forward_multiplier", "0"},
        {"assist_rewind_key", "30"}, {"assist_fast_key", "31"}, {"assist_rewind_pad", "109"},
        {"assist_fast_pad", "111"}, {"rom_patch_enabled", "0"}, {"rom_patch_path", ""},
    };
    std::string text = header + "\n";
    for (const auto& [key, value] : kLines) {
        const auto replaced = values.find(key);
        text += std::string(key) + " = " + (replaced != values.end() ? replaced->second : value) + "\n";
    }
    return text;
}

std::vector<std::string> profile_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Loads and saves in a fresh folder; the file's text afterwards.
std::string profile_round_trip(const std::optional<std::string>& before, SeamConfig* loaded = nullptr) {
    kvtest::TempDir dir;
    const std::string path = dir.file("config.ini");
    if (before) kvtest::write_text(path, *before);
    SeamConfig config;
    seam_config_load(path, config);
    seam_config_save(path, config);
    if (loaded != nullptr) *loaded = config;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "temporary file left";
    return kvtest::read_text(path);
}

TEST(LauncherProfile, LoadThenSavePutsTheKeysUnderTheFirstHeader) {
    struct Case {
        const char* name;
        std::optional<std::string> before;  // nothing: no file
        std::string after;
    };
    const std::string solar = "[Solar]\nzip = 12345\ncountry = us\nsource = live\n";
    const Case cases[] = {
        {"no file", std::nullopt, profile_section()},
        {"only another section", solar, solar + "\n" + profile_section()},
        {"empty lines at the end stay", solar + "\n\n", solar + "\n\n" + profile_section()},
        {"header and key in another case", "[launcher]\nScale = 2\n", profile_section({{"scale", "2"}}, "[launcher]")},
        {"comment after the header", "  [Launcher] # note\nscale = 2\n",
         profile_section({{"scale", "2"}}, "  [Launcher] # note")},
        {"a longer name is another section", "[LauncherX]\nscale = 5\n",
         "[LauncherX]\nscale = 5\n\n" + profile_section()},
        {"lines before the first header", "scale = 5\n; top\n[Launcher]\nvolume = 50\n",
         "scale = 5\n; top\n" + profile_section({{"volume", "50"}})},
        {"comments, blank lines and foreign keys stay where they stand",
         "[Launcher]\nscale = 2\n# comment\n\nlcd_grid = 1\n",
         profile_section({{"scale", "2"}}) + "# comment\n\nlcd_grid = 1\n"},
        {"keys of a later section of the name join the first",
         "[Launcher]\nscale = 2\nfoo = 1\n[Touch]\npad = 1\n[LAUNCHER]\nvolume = 7\n  bar\t= 2\n",
         profile_section({{"scale", "2"}, {"volume", "7"}}) + "foo = 1\n[Touch]\npad = 1\n[LAUNCHER]\n  bar\t= 2\n"},
        {"CRLF read, LF written", "[Other]\r\nx = 1\r\n[Launcher]\r\nscale = 4\r\n",
         "[Other]\nx = 1\n" + profile_section({{"scale", "4"}})},
        {"a gyro sensitivity below range", "[Launcher]\ngyro_sensitivity = 0.1\n",
         profile_section({{"gyro_sensitivity", "0.25"}})},
        {"texts as they stand", "[Launcher]\nplayer_guid =  03 ab \nrom_patch_path = C:\\p#1;x.ips\n",
         profile_section({{"player_guid", "03 ab"}, {"rom_patch_path", "C:\\p#1;x.ips"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(profile_round_trip(c.before), c.after);
    }
}

TEST(LauncherProfile, LoadReadsKeysIntoRange) {
    struct Case {
        std::string text;  // the [Launcher] section's lines
        std::function<void(SeamConfig&)> expect;
    };
    const Case cases[] = {
        {"scale = 0", [](SeamConfig& c) { c.scale = 1; }},
        {"scale = 12", [](SeamConfig& c) { c.scale = 8; }},
        {"audio_freq = 7999", [](SeamConfig&) {}},
        {"audio_freq = 96001", [](SeamConfig&) {}},
        {"audio_freq = 96000", [](SeamConfig& c) { c.audio_freq = 96000; }},
        {"fullscreen = 3", [](SeamConfig&) {}},
        {"fullscreen = -1", [](SeamConfig&) {}},
        {"fullscreen = 2", [](SeamConfig& c) { c.fullscreen = 2; }},
        {"screen = 7", [](SeamConfig&) {}},
        {"screen = 3", [](SeamConfig&) {}},
        {"screen = backlit ", [](SeamConfig& c) { c.screen = 3; }},
        {"screen = Backlit", [](SeamConfig&) {}},
        {"screen = classic", [](SeamConfig& c) { c.screen = 4; }},
        {"volume = 250", [](SeamConfig& c) { c.volume = 100; }},
        {"volume = -5", [](SeamConfig& c) { c.volume = 0; }},
        {"volume = loud", [](SeamConfig& c) { c.volume = 0; }},
        {"aspect_index = 12abc", [](SeamConfig& c) { c.aspect_index = 12; }},
        {"netplay_view = -3", [](SeamConfig& c) { c.netplay_view = -3; }},
        {"integer_scale = 7\nscanlines = -1", [](SeamConfig& c) { c.integer_scale = c.scanlines = 1; }},
        {"scanline_strength = 150\nplayer_source = 5", [](SeamConfig& c) { c.scanline_strength = 100; c.player_source = 2; }},
        {"scanline_strength = -1\nplayer_source = -1", [](SeamConfig& c) { c.scanline_strength = 0; c.player_source = 0; }},
        {"gyro_sensitivity = 0.1", [](SeamConfig& c) { c.gyro_sensitivity = 0.25f; }},
        {"gyro_sensitivity = 9", [](SeamConfig& c) { c.gyro_sensitivity = 4.0f; }},
        {"gyro_sensitivity = 1.5x", [](SeamConfig& c) { c.gyro_sensitivity = 1.5f; }},
        {"gyro_sensitivity = nan", [](SeamConfig& c) { c.gyro_sensitivity = 0.25f; }},
        {"assist_tools = 5", [](SeamConfig& c) { c.assist_tools = 1; }},
        {"assist_tools = -9", [](SeamConfig&) {}},
        {"rom_patch_enabled = 1", [](SeamConfig&) {}},
        {"rom_patch_enabled = 2\nrom_patch_path = a.ips", [](SeamConfig& c) { c.rom_patch_enabled = 1; c.rom_patch_path = "a.ips"; }},
        {"scale = 2\nscale = 5", [](SeamConfig& c) { c.scale = 5; }},
        {"scale = 2\n[Other]\nscale = 6\n[Launcher]\nvolume = 9", [](SeamConfig& c) { c.scale = 2; c.volume = 9; }},
        {"Scale = 4\nSCREEN = unlit", [](SeamConfig& c) { c.scale = 4; c.screen = 1; }},
        {"# scale = 4\n; scale = 5\nscale 6\n=7", [](SeamConfig&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        kvtest::TempDir dir;
        const std::string path = dir.file("config.ini");
        kvtest::write_text(path, "[Launcher]\n" + c.text + "\n");
        SeamConfig loaded;
        seam_config_load(path, loaded);
        SeamConfig expected;
        c.expect(expected);
        EXPECT_EQ(loaded, expected);
    }

    // Keys before the first header and in other sections are not the profile's.
    kvtest::TempDir dir;
    const std::string path = dir.file("config.ini");
    kvtest::write_text(path, "scale = 5\n[LauncherX]\nscale = 6\n[Launcher\nscale = 7\n[Launcher]x\nscale = 8\n");
    SeamConfig loaded;
    seam_config_load(path, loaded);
    EXPECT_EQ(loaded, SeamConfig{});
}

TEST(LauncherProfile, LogLinesAndFilesThatCannotBeUsed) {
    kvtest::TempDir dir;
    const std::string path = dir.file("config.ini");

    // Without a file the caller's values stand, out of range or not.
    SeamConfig config;
    config.scale = 12;
    config.volume = 250;
    config.fullscreen = 2;
    testing::internal::CaptureStderr();
    seam_config_load(path, config);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[korvane:launcher-profile] load path=\"" + path + "\" readable=0\n");
    EXPECT_EQ(config.scale, 12);

    // A value out of range is written as it is and read back into range.
    testing::internal::CaptureStderr();
    seam_config_save(path, config);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[korvane:launcher-profile] save path=\"" + path + "\" written=1 volume=250 fullscreen=2\n");
    EXPECT_EQ(kvtest::read_text(path), profile_section({{"scale", "12"}, {"volume", "250"}, {"fullscreen", "2"}}));
    testing::internal::CaptureStderr();
    seam_config_load(path, config);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[korvane:launcher-profile] load path=\"" + path + "\" readable=1\n");
    EXPECT_EQ(config.scale, 8);
    EXPECT_EQ(config.volume, 100);

    // A failed write leaves the file as it was.
    const std::string before = kvtest::read_text(path);
    const std::string temporary = path + ".tmp." + std::to_string(getpid());
    std::filesystem::create_directory(temporary);
    testing::internal::CaptureStderr();
    seam_config_save(path, SeamConfig{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[korvane:launcher-profile] save path=\"" + path + "\" written=0 volume=100 fullscreen=0\n");
    std::filesystem::remove(temporary);
    EXPECT_EQ(kvtest::read_text(path), before);

    // A config.ini that cannot be read (a folder in its place) is neither
    // read nor replaced.
    const std::string folder = dir.file("folder.ini");
    std::filesystem::create_directory(folder);
    kvtest::write_text(folder + "/inside", "x");
    SeamConfig untouched;
    untouched.scale = 0;
    testing::internal::CaptureStderr();
    seam_config_load(folder, untouched);
    seam_config_save(folder, untouched);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[korvane:launcher-profile] load path=\"" + folder + "\" readable=0\n"
              "[korvane:launcher-profile] save path=\"" + folder + "\" written=0 volume=100 fullscreen=0\n");
    EXPECT_EQ(untouched.scale, 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(kvtest::read_text(folder + "/inside"), "x");

    // Nor is a file created in a folder that does not exist.
    testing::internal::CaptureStderr();
    seam_config_save(dir.file("missing/config.ini"), SeamConfig{});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("written=0"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST(LauncherProfile, TextsThatWouldBreakALineAreWrittenEmpty) {
    struct Case {
        const char* name;
        std::string guid;
        std::string patch;
        size_t warnings;
    };
    const Case cases[] = {
        {"line feed", "pad", "a.ips\n[Launcher]\nscale = 8", 1},
        {"carriage return", "pad\rskip_launcher = 1", "a.ips", 1},
        {"NUL", std::string("pad\0x", 5), std::string("a\0.ips", 6), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        const std::string path = dir.file("config.ini");
        SeamConfig config;
        config.player_guid = c.guid;
        config.rom_patch_path = c.patch;
        testing::internal::CaptureStderr();
        seam_config_save(path, config);
        const std::string log = testing::internal::GetCapturedStderr();
        size_t warnings = 0;
        for (size_t at = log.find("written empty"); at != std::string::npos; at = log.find("written empty", at + 1)) {
            ++warnings;
        }
        EXPECT_EQ(warnings, c.warnings) << log;

        SeamConfig loaded;
        seam_config_load(path, loaded);
        EXPECT_EQ(loaded.scale, 3);
        EXPECT_EQ(loaded.skip_launcher, 0);
        EXPECT_EQ(loaded.player_guid, c.guid.find_first_of(std::string("\r\n\0", 3)) == std::string::npos ? c.guid : "");
        EXPECT_EQ(loaded.rom_patch_path, c.patch.find_first_of(std::string("\r\n\0", 3)) == std::string::npos ? c.patch : "");
        EXPECT_EQ(profile_lines(kvtest::read_text(path)).size(), 28u);
    }
}

// The game window writes single keys of the same section; neither writer
// loses the other's lines, and the profile reads what the window wrote last.
TEST(LauncherProfile, SharesTheSectionWithTheGameWindow) {
    for (const char* spelling : {"[Launcher]", "[launcher]"}) {
        const std::string header = spelling;
        SCOPED_TRACE(header);
        kvtest::TempDir dir;
        const std::string path = dir.file("config.ini");
        const std::string foreign = "; mine\n[Touch]\npad_visible = 1\n[KeyMap]\nrewind = R\n";
        kvtest::write_text(path, foreign + header + "\nlcd_grid = 1\nscale = 2\n");

        SeamConfig profile;
        seam_config_load(path, profile);
        seam_config_save(path, profile);
        // What the settings menu writes, through the same writer.
        ASSERT_TRUE(korvane::save_ini_keys(
            path, {{"Launcher", {{"integer_scale", "1"}, {"scanlines", "1"}, {"scanline_strength", "70"}}}}));
        ASSERT_TRUE(korvane::save_ini_keys(
            path, {{"Launcher", {{"screen", "backlit"}, {"fast_boot", "0"}, {"sharp_filter", "1"}}}}));

        SeamConfig reread;
        seam_config_load(path, reread);
        EXPECT_EQ(reread.scale, 2);
        EXPECT_EQ(reread.integer_scale, 1);
        EXPECT_EQ(reread.scanlines, 1);
        EXPECT_EQ(reread.scanline_strength, 70);
        EXPECT_EQ(reread.screen, 3);
        EXPECT_EQ(reread.sharp_filter, 1);
        seam_config_save(path, reread);

        const std::string text = kvtest::read_text(path);
        EXPECT_EQ(text, foreign +
                            profile_section({{"scale", "2"}, {"integer_scale", "1"}, {"scanlines", "1"},
                                             {"scanline_strength", "70"}, {"screen", "backlit"}, {"sharp_filter", "1"}},
                                            header) +
                            "fast_boot = 0\nlcd_grid = 1\n");
        EXPECT_FALSE(korvane::host_launcher_flag(dir.path().c_str(), nullptr, "fast_boot", true));
        EXPECT_TRUE(korvane::host_launcher_flag(dir.path().c_str(), nullptr, "lcd_grid", false));
    }
}

// Damaged files load without harm, read what they can and lose no foreign line.
TEST(LauncherProfile, DamagedFilesKeepTheirForeignLines) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> foreign;  // lines the save must keep
        std::function<void(SeamConfig&)> expect;
    };
    const std::string long_line(100000, 'x');
    static const char kBinary[] =
        "\xef\xbb\xbf[Other]\nk = \x00\x01\xff\n\xfe\xfe\x00\n[Launcher]\nscale = 2\x00junk\nvolume = \xff\n";
    const Case cases[] = {
        {"binary bytes",
         std::string(kBinary, sizeof kBinary - 1),
         {"\xef\xbb\xbf[Other]", std::string("k = \x00\x01\xff", 7), std::string("\xfe\xfe\x00", 3)},
         [](SeamConfig& c) { c.scale = 2; c.volume = 0; }},
        {"a line of 100,000 characters",
         "[Other]\n" + long_line + "\n[Launcher]\nnote = " + long_line + "\nscale = 5\n",
         {"[Other]", long_line, "note = " + long_line},
         [](SeamConfig& c) { c.scale = 5; }},
        {"no final line feed", "[Other]\nk = 1\n[Launcher]\nscale = 6", {"[Other]", "k = 1"},
         [](SeamConfig& c) { c.scale = 6; }},
        // Without line feeds the whole file is one line, a header of no name.
        {"carriage returns only", "[Other]\rk = 1\r[Launcher]\rscale = 6\r", {"[Other]\rk = 1\r[Launcher]\rscale = 6"},
         [](SeamConfig&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeamConfig loaded;
        const std::string after = profile_round_trip(c.text, &loaded);
        SeamConfig expected;
        c.expect(expected);
        EXPECT_EQ(loaded, expected);
        const std::vector<std::string> lines = profile_lines(after);
        for (const std::string& line : c.foreign) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << "lost a line of " << line.size();
        }
        EXPECT_NE(after.find(profile_section({{"scale", std::to_string(expected.scale)},
                                              {"volume", std::to_string(expected.volume)}})),
                  std::string::npos);
    }
}

}  // namespace
