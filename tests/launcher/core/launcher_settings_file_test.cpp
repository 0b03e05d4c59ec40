// The SUPER NINTENDO profile's config.ini keys: value words, ranges,
// comments after values, whole text values, and only changed keys written.
#include "launcher/core/launcher_settings_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "tests/support/test_support.h"

namespace {

struct SnesFileFixture {
    kvtest::TempDir dir;
    std::string path = dir.file("config.ini");
    RecompLauncherCConfig config{};
    std::unique_ptr<RecompLauncherCSettings> settings = std::make_unique<RecompLauncherCSettings>();

    SnesFileFixture() {
        config.system_name = "Super Nintendo";
        config.config_path = path.c_str();
        config.vsync_offered = 1;
        config.shader_offered = 1;
    }
    RecompLauncherCSettings* load(const std::string& text) {
        kvtest::write_text(path, text);
        launcher_settings_load(settings.get(), &config);
        return settings.get();
    }
};

// A null config and one without a name are both refused. The match ignores case: this name is in
// capitals, while the fixture's "Super Nintendo" loads as well.
TEST(LauncherSettingsFile, ProfileIsChosenByTheSystemName) {
    RecompLauncherCConfig c{};
    EXPECT_EQ(launcher_settings_supported(nullptr), 0);
    EXPECT_EQ(launcher_settings_supported(&c), 0);
    c.system_name = "SUPER NINTENDO";
    EXPECT_EQ(launcher_settings_supported(&c), 1);
    c.system_name = "GBA";
    EXPECT_EQ(launcher_settings_supported(&c), 0);
}

TEST(LauncherSettingsFile, LoadReadsValueWordsWithinTheirRanges) {
    struct Case {
        std::string lines;
        // A pointer to member lets one table check different int32_t fields.
        int32_t RecompLauncherCSettings::*field;
        int32_t want;  // 77: left as it was
    };
    const Case cases[] = {
        {"[Graphics]\nVSync = Adaptive\n", &RecompLauncherCSettings::vsync, 3},
        {"[Graphics]\nVSync = false\n", &RecompLauncherCSettings::vsync, 2},
        {"[graphics]\nvsync=1\n", &RecompLauncherCSettings::vsync, 1},
        {"[Graphics]\nWindowScale = 9\n", &RecompLauncherCSettings::scale, 77},
        {"[Graphics]\nWindowScale = 3x\n", &RecompLauncherCSettings::scale, 77},
        {"[Graphics]\nWindowScale = 3 ; big\n", &RecompLauncherCSettings::scale, 3},
        {"[Graphics]\nWindowScale = 4 # note\n", &RecompLauncherCSettings::scale, 4},
        {"WindowScale = 3\n", &RecompLauncherCSettings::scale, 77},           // outside any section
        {"[Sound]\nWindowScale = 3\n", &RecompLauncherCSettings::scale, 77},  // another section
        {"[Graphics\nWindowScale = 3\n", &RecompLauncherCSettings::scale, 77},
        {"[Graphics]\nOutputMethod = opengl\n", &RecompLauncherCSettings::output_method, 2},
        {"[Graphics]\nOutputMethod = Vulkan\n", &RecompLauncherCSettings::output_method, 77},
        {"[Graphics]\nIgnoreAspectRatio = TRUE\n", &RecompLauncherCSettings::ignore_aspect_ratio, 1},
        {"[Graphics]\nIgnoreAspectRatio = 2\n", &RecompLauncherCSettings::ignore_aspect_ratio, 77},
        {"[Graphics]\nDisplayAspect = 8:7\n", &RecompLauncherCSettings::aspect_index, 77},  // not offered
        {"[Sound]\nAudioFreq = 48000\n", &RecompLauncherCSettings::audio_freq, 48000},
        {"[Sound]\nAudioFreq = 4000\n", &RecompLauncherCSettings::audio_freq, 77},
        {"[Graphics]\nWindowScale = " + std::string(2100, ' ') + "3\n", &RecompLauncherCSettings::scale, 77},
    };
    for (const Case& c : cases) {
        SnesFileFixture f;
        // The marker goes in before the load, which overwrites it only with an accepted value:
        // "WindowScale = 9" leaves 77, "WindowScale = 3 ; big" replaces it with 3.
        f.settings.get()->*c.field = 77;
        EXPECT_EQ(f.load(c.lines)->*c.field, c.want) << c.lines.substr(0, 60);
    }
}

// A semicolon with no blank before it belongs to the text, unlike the one in "3 ; big". The 40
// letters would need 41 bytes with their terminator, so the cell stays empty instead of holding a
// cut GUID.
TEST(LauncherSettingsFile, TextValuesAreTakenWhole) {
    SnesFileFixture f;
    RecompLauncherCSettings* s =
        f.load("[Graphics]\nShader = C:\\shaders\\crt;v2.glsl\n[Controller]\nGuidP1 = " + std::string(40, 'a') + "\n");
    EXPECT_STREQ(s->shader_path, "C:\\shaders\\crt;v2.glsl");
    EXPECT_STREQ(s->player_guid[0], "");  // does not fit its 40-byte cell
}

TEST(LauncherSettingsFile, SaveWritesOnlyChangedKeysInTheHostsWords) {
    SnesFileFixture f;
    const std::string original = "; the SNES host's file\n[Graphics]\nVSync = 1\nWindowScale = 2\n[Other]\nkeep = me\n";
    RecompLauncherCSettings* before = f.load(original);
    auto now = std::make_unique<RecompLauncherCSettings>(*before);
    now->vsync = 2;
    now->player_source[0] = 2;
    now->volume = 500;  // out of range: not written
    std::strcpy(now->shader_path, "a\nb");  // a line break: not written
    launcher_settings_save(now.get(), before, &f.config);
    // vsync 2 is written as 0, in place. The one changed player_source yields two keys, SourceP1
    // and EnableGamepad1, each in a section appended after a blank line.
    EXPECT_EQ(kvtest::read_text(f.path),
              "; the SNES host's file\n[Graphics]\nVSync = 0\nWindowScale = 2\n[Other]\nkeep = me\n"
              "\n[Controller]\nSourceP1 = 2\n\n[GamepadMap]\nEnableGamepad1 = true\n");

    // Nothing changed: the file stays byte for byte.
    const std::string written = kvtest::read_text(f.path);
    // Here before still holds vsync 1 while the file says 0, so an untouched file shows that the
    // two structs are compared with each other, not with the file.
    launcher_settings_save(before, before, &f.config);
    EXPECT_EQ(kvtest::read_text(f.path), written);
}

TEST(LauncherSettingsFile, OtherProfilesNeverTouchTheFile) {
    SnesFileFixture f;
    f.config.system_name = "GBA";
    const std::string original = "[Graphics]\nWindowScale = 3\n";
    // Differs from the 3 in the file, so a load that read it would show.
    f.settings->scale = 1;
    EXPECT_EQ(f.load(original)->scale, 1);
    auto now = std::make_unique<RecompLauncherCSettings>(*f.settings);
    now->scale = 5;
    launcher_settings_save(now.get(), f.settings.get(), &f.config);
    EXPECT_EQ(kvtest::read_text(f.path), original);
}

}  // namespace
