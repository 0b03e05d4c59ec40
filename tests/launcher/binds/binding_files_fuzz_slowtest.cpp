// Damaged binding and settings files: input.ini, keybinds.ini and the
// launcher's [Launcher] section of config.ini, each a few hundred mutations
// of a valid file (fixed seeds). Every load ends with values in their ranges,
// and what a store writes back reads back the same; the sanitizer builds
// catch any access out of bounds (an empty value once passed a null pointer
// to a copy). Where a store logs every load its lines are captured; a
// sanitizer's report then ends the test with a failure but no text, so the
// store whose reads could reach the copy is left uncaptured.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "launcher/binds/pad_binds.h"
#include "launcher/core/keybinds.h"
#include "launcher/core/launcher_profile.h"
#include "tests/support/test_support.h"
#include "tests/support/text_mutations.h"

namespace {

constexpr int kRounds = 300;
constexpr char kGuid[] = "030000005e0400008e02000010010000";

// What the pad store answers for the file: the mapping's labels, the known
// controllers and the profile's deadzone.
std::string pad_answers(const char* path) {
    std::string out;
    char label[64];
    for (i32 action = 0; action < 20; ++action) {
        lyx_pad_binds_label(&kLyxGbaPadSpec, path, kGuid, action, label, sizeof label);
        out += label;
        out += '|';
    }
    const i32 deadzone = lyx_pad_binds_deadzone(&kLyxGbaPadSpec, path, kGuid);
    EXPECT_GE(deadzone, 0);
    EXPECT_LE(deadzone, 100);
    out += std::to_string(deadzone);
    const i32 known = lyx_pad_binds_known_count(&kLyxGbaPadSpec, path);
    EXPECT_GE(known, 0);
    for (i32 i = 0; i < known; ++i) {
        char key[64], name[128];
        lyx_pad_binds_known_at(&kLyxGbaPadSpec, path, i, key, sizeof key, name, sizeof name);
        out += std::string("|") + key + "=" + name;
    }
    return out;
}

TEST(BindingFilesFuzz, DamagedInputIniLoadsIntoRangeAndRereadsTheSame) {
    const std::string reference =
        "[mapping]\nup = dpup\ndown = dpdown\nleft = dpleft\nright = dpright\na = a\nb = b\nl = leftshoulder\n"
        "r = rightshoulder\nstart = start\nselect = back\nup_alt = none\n\n"
        "[mapping.030000005e0400008e02000010010000]\ndeadzone    = 25\nname_custom = 1\na = x\nb = y\n\n"
        "[gamepads]\n030000005e0400008e02000010010000 = Xbox 360 Controller\nabc = \n\n"
        "[other]\nkept = yes\n";
    kvtest::TempDir dir;
    const std::string path = dir.file("input.ini");
    std::mt19937 rng(16804);
    for (int round = 0; round < kRounds; ++round) {
        kvtest::write_text(path, kvtest::mutated_text(reference, rng));
        lyx_pad_binds_init(&kLyxGbaPadSpec, path.c_str());
        const std::string first = pad_answers(path.c_str());
        // The store may have mended and rewritten the file: read afresh, it
        // gives the same answers.
        lyx_pad_binds_init(&kLyxGbaPadSpec, path.c_str());
        ASSERT_EQ(pad_answers(path.c_str()), first) << "round " << round;
    }
}

TEST(BindingFilesFuzz, DamagedKeybindsIniLoadsWithoutLosingTheTable) {
    const std::string reference =
        "[Player1]\na = X\nb = Z\nstart = Return\nselect = Backspace\nup = Up\ndown = Down\n"
        "[Player2]\na = K\nb = J\n[Other]\nkept = 1\n";
    kvtest::TempDir dir;
    const std::string path = dir.file("keybinds.ini");
    std::mt19937 rng(16805);
    testing::internal::CaptureStderr();
    for (int round = 0; round < kRounds; ++round) {
        kvtest::write_text(path, kvtest::mutated_text(reference, rng));
        latticeui_keybinds_init(path.c_str());
        std::string first;
        for (int player = 1; player <= 8; ++player) {
            for (int button = 0; button < latticeui_keybinds_button_count(); ++button) {
                first += std::to_string(latticeui_keybinds_get_button(player, button)) + ",";
            }
        }
        ASSERT_TRUE(latticeui_keybinds_save());
        latticeui_keybinds_init(path.c_str());
        std::string second;
        for (int player = 1; player <= 8; ++player) {
            for (int button = 0; button < latticeui_keybinds_button_count(); ++button) {
                second += std::to_string(latticeui_keybinds_get_button(player, button)) + ",";
            }
        }
        ASSERT_EQ(second, first) << "round " << round;
    }
    testing::internal::GetCapturedStderr();
}

TEST(BindingFilesFuzz, DamagedLauncherSettingsLoadIntoRangeAndSurviveASave) {
    const std::string reference =
        "[Launcher]\nscale=3\nfullscreen=1\nlinear_filter=0\ninteger_scale=1\nscanlines=0\nscanline_strength=35\n"
        "screen=2\nvolume=80\naudio_freq=48000\nplayer_source=1\nplayer_guid=030000005e04\nwidescreen=20\n"
        "gyro_sensitivity=1.5\nassist_tools=1\nrom_patch_enabled=1\nrom_patch_path=patches/x.ips\n"
        "[Window]\nwidth=720\n";
    kvtest::TempDir dir;
    const std::string path = dir.file("config.ini");
    std::mt19937 rng(16806);
    testing::internal::CaptureStderr();
    for (int round = 0; round < kRounds; ++round) {
        kvtest::write_text(path, kvtest::mutated_text(reference, rng));
        korvane_seam::SeamConfig loaded;
        korvane_seam::seam_config_load(path, loaded);
        ASSERT_GE(loaded.scale, 1);
        ASSERT_LE(loaded.scale, 8);
        ASSERT_GE(loaded.volume, 0);
        ASSERT_LE(loaded.volume, 100);
        ASSERT_GE(loaded.scanline_strength, 0);
        ASSERT_LE(loaded.scanline_strength, 100);
        ASSERT_GE(loaded.gyro_sensitivity, 0.25f);
        ASSERT_LE(loaded.gyro_sensitivity, 4.0f);
        // A text that would break its line is written empty, so the first
        // save may drop it; from then on a save and a load change nothing.
        korvane_seam::seam_config_save(path, loaded);
        korvane_seam::SeamConfig again;
        korvane_seam::seam_config_load(path, again);
        korvane_seam::seam_config_save(path, again);
        korvane_seam::SeamConfig third;
        korvane_seam::seam_config_load(path, third);
        ASSERT_TRUE(third == again) << "round " << round;
    }
    testing::internal::GetCapturedStderr();
}

}  // namespace
