// The game's HQx plug-in through the mod system: a package whose feature
// claims "sunvault.presentation.hqx" is committed with a "scale" choice and
// the activation pass sets the presentation's scale from it; a pass without
// the feature switches smoothing off.
#include "game/layer/hqx_plugin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/core/sha1.h"
#include "src/runtime/host/hqx_filter.h"
#include "src/runtime/mods/mod_catalog.h"
#include "src/runtime/mods/mod_plugins.h"
#include "src/runtime/mods/mod_runtime.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace mods = korvane::mods;

constexpr const char* kHqx = "sunvault.presentation.hqx";

// The package "sunvault.presentation.hqx" installed for a small image; its
// feature "hqx" claims the plug-in and, with `with_option`, has the choice
// "scale" over every value the cases use.
struct HqxPackage {
    kvtest::TempDir dir;
    std::string rom = dir.file("game.gba");

    explicit HqxPackage(bool with_option) {
        const std::vector<u8> image(2048, 0x5A);
        kvtest::write_bytes(rom, image);
        const std::string sha1 = gba::sha1(image.data(), image.size()).hex();
        std::string manifest = "format_version = 1\nid = \"sunvault.presentation.hqx\"\nversion = \"1.0\"\n"
                               "name = \"HQx\"\n[[target]]\ngame_id = \"brindle-sunken-vault-us\"\nrom_sha1 = \"" +
                               sha1 +
                               "\"\n[[feature]]\nid = \"hqx\"\nname = \"Pixel smoothing\"\n"
                               "[[plugin]]\nfeature = \"hqx\"\nid = \"sunvault.presentation.hqx\"\n";
        if (with_option) {
            manifest += "[[option]]\nfeature = \"hqx\"\nid = \"scale\"\nlabel = \"Scale\"\ntype = \"choice\"\n"
                        "default = \"hq2x\"\n";
            for (const char* value : {"hq2x", "hq3x", "hq4x", "HQ4X", "hq5x"}) {
                manifest += std::string("[[option.choice]]\nvalue = \"") + value + "\"\nlabel = \"" + value + "\"\n";
            }
        }
        const fs::path folder = fs::path(dir.path()) / "mods" / "packages" / kHqx / "1.0";
        fs::create_directories(folder);
        kvtest::write_text((folder / "manifest.toml").string(), manifest);
        std::string error;
        EXPECT_TRUE(korvane::mod_runtime_initialize((fs::path(dir.path()) / "mods").string(),
                                                    "brindle-sunken-vault-us", sha1, &error))
            << error;
    }
    // Commits the feature on (with `scale` when given) or off, then runs the
    // activation pass as a session does.
    void commit_and_activate(bool on, const std::optional<std::string>& scale = std::nullopt) const {
        mods::TextMap<std::string> values;
        if (scale) values["scale"] = *scale;
        mods::state().selections[kHqx].features["hqx"] = {on, true, values};
        std::string error;
        ASSERT_TRUE(korvane::mod_runtime_commit(rom, &error)) << error;
        korvane::mod_runtime_activate_plugins();
    }
};

TEST(HqxPlugin, ScaleAtProcessStartIsOff) {
    if (kvtest::in_child()) {
        std::printf("scale_at_start=%u\n", static_cast<unsigned>(korvane::hqx_scale()));
        return;
    }
    const kvtest::ChildResult r = kvtest::run_test_in_child("HqxPlugin.ScaleAtProcessStartIsOff", {});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("scale_at_start=0\n"), std::string::npos) << r.out;
}

TEST(HqxPlugin, TheCommittedScaleIsSetAndAPassWithoutTheFeatureResetsIt) {
    // Registered before main, under its id.
    EXPECT_EQ(gba_mod_register_activation_plugin(kHqx, [] {}), 0);
    struct Case {
        const char* name;
        bool with_option;
        std::optional<std::string> scale;
        unsigned expected;
    };
    const Case cases[] = {
        {"hq4x", true, "hq4x", 4},    {"hq3x", true, "hq3x", 3},  {"hq2x", true, "hq2x", 2},
        {"capitals", true, "HQ4X", 2}, {"hq5x", true, "hq5x", 2}, {"the option's default", true, std::nullopt, 2},
        {"no option", false, std::nullopt, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korvane::set_hqx_scale(0);
        const HqxPackage package(c.with_option);
        package.commit_and_activate(true, c.scale);
        EXPECT_EQ(korvane::hqx_scale(), c.expected);
        // The feature switched off: the next pass leaves smoothing off.
        package.commit_and_activate(false);
        EXPECT_EQ(korvane::hqx_scale(), 0u);
    }
    // Both answer whether the scale was taken.
    mods::state().option_values.clear();
    mods::state().option_values[kHqx]["hqx"]["scale"] = "hq3x";
    EXPECT_TRUE(sunvault::activate_hqx());
    EXPECT_EQ(korvane::hqx_scale(), 3u);
    EXPECT_TRUE(sunvault::reset_hqx());
    EXPECT_EQ(korvane::hqx_scale(), 0u);
    mods::state().option_values.clear();
}

}  // namespace
