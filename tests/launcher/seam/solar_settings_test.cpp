// The solar settings in [Solar] of config.ini, and the order the two seam
// writers leave their sections in.
#include "launcher/seam/solar_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "launcher/core/launcher_profile.h"
#include "tests/support/test_support.h"

namespace {

using korvane_seam::SeamSolar;
using korvane_seam::seam_solar_load;
using korvane_seam::seam_solar_save;

std::string solar_section(const std::string& owned = "zip = \ncountry = us\nsource = live\nmanual_step = 0\nfull_sun = 900\n",
                          const std::string& header = "[Solar]") {
    return header + "\n" + owned;
}

TEST(SolarSettings, LoadThenSavePutsTheKeysUnderTheFirstHeader) {
    struct Case {
        const char* name;
        std::optional<std::string> before;  // nothing: no file
        SeamSolar loaded;
        std::string after;
    };
    const Case cases[] = {
        {"no file", std::nullopt, {}, solar_section()},
        {"comment, blank line and a foreign key stay after full_sun",
         "[Solar]\nzip = 12345\n# comment\n\nbrightness = 3\n", {"12345", "us", 0, 0, 900},
         solar_section("zip = 12345\ncountry = us\nsource = live\nmanual_step = 0\nfull_sun = 900\n") +
             "# comment\n\nbrightness = 3\n"},
        {"the source is exactly \"manual\"", "[Solar]\nsource = Manual\n", {}, solar_section()},
        {"manual, in a section and keys of another case",
         "[solar]\nSource = manual\nmanual_step = 4x\nFULL_SUN = 1200\ncountry = de \n", {"", "de", 1, 4, 1200},
         solar_section("zip = \ncountry = de\nsource = manual\nmanual_step = 4\nfull_sun = 1200\n", "[solar]")},
        {"[Launcher] after [Solar] stays after it", "[Solar]\nzip = 1\n[Launcher]\nscale = 2\n", {"1", "us", 0, 0, 900},
         solar_section("zip = 1\ncountry = us\nsource = live\nmanual_step = 0\nfull_sun = 900\n") +
             "[Launcher]\nscale = 2\n"},
        {"keys go under the first header, another section kept",
         "[Solar]\nzip = 1\nx = 1\n[SolarFoo]\nzip = 9\n[SOLAR]\nzip = 2\ny = 2\n", {"2", "us", 0, 0, 900},
         solar_section("zip = 2\ncountry = us\nsource = live\nmanual_step = 0\nfull_sun = 900\n") +
             "x = 1\n[SolarFoo]\nzip = 9\n[SOLAR]\ny = 2\n"},
        {"an empty country stays empty", "[Solar]\ncountry =\r\n", {"", "", 0, 0, 900},
         solar_section("zip = \ncountry = \nsource = live\nmanual_step = 0\nfull_sun = 900\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        const std::string path = dir.file("config.ini");
        if (c.before) kvtest::write_text(path, *c.before);
        SeamSolar solar;
        seam_solar_load(path, solar);
        EXPECT_EQ(solar, c.loaded);
        seam_solar_save(path, solar);
        const std::string once = kvtest::read_text(path);
        EXPECT_EQ(once, c.after);
        seam_solar_save(path, solar);
        EXPECT_EQ(kvtest::read_text(path), once) << "a second save changed the file";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "temporary file left";
    }
}

TEST(SolarSettings, ProfileThenSolarAndFilesThatCannotBeUsed) {
    kvtest::TempDir dir;
    const std::string path = dir.file("config.ini");
    testing::internal::CaptureStderr();
    korvane_seam::seam_config_save(path, korvane_seam::SeamConfig{});
    const std::string profile_only = kvtest::read_text(path);
    seam_solar_save(path, SeamSolar{});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(kvtest::read_text(path), profile_only + "\n" + solar_section());

    // A text that would break its line is written empty, with one warning.
    SeamSolar injected;
    injected.zip = "1\n[Launcher]\nskip_launcher = 1";
    testing::internal::CaptureStderr();
    seam_solar_save(path, injected);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[korvane:launcher-profile] zip holds a line break or a NUL byte: written empty\n");
    EXPECT_EQ(kvtest::read_text(path), profile_only + "\n" + solar_section());

    // A folder in place of the file: nothing read, nothing replaced.
    const std::string folder = dir.file("folder.ini");
    std::filesystem::create_directory(folder);
    SeamSolar untouched{"7", "fr", 1, 2, 3};
    seam_solar_load(folder, untouched);
    seam_solar_save(folder, untouched);
    EXPECT_EQ(untouched, (SeamSolar{"7", "fr", 1, 2, 3}));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

}  // namespace
