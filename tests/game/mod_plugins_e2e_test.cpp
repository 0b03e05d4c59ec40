// Trusted plug-ins switched on by a mods folder, through a session run as
// users run it: the plug-in test driver (tests/game/drivers) with a package
// for its game id and the test image, whose features claim the program's
// pixel-smoothing plug-in or the driver's own view-width plug-in. What the
// activation left is what the session shows: the scale the driver prints
// after the run, the width of the dumped frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/game/session_e2e.h"

namespace {

namespace fs = std::filesystem;
using e2e::contains;

// Package "look" 1.0 for the driver's game and the image: feature "smooth"
// claims "gba.presentation.hq2x", "wide" the driver's "test.view-width" and
// "ghost" a plug-in no unit registered. The selection enables the features
// named in `enabled` and switches the others off.
void plugin_e2e_mods(const e2e::Scratch& s, const std::string& rom, const std::vector<std::string>& enabled) {
    const fs::path folder = fs::path(s.file("mods")) / "packages" / "look" / "1.0";
    fs::create_directories(folder);
    std::string manifest = "format_version = 1\nid = \"look\"\nversion = \"1.0\"\nname = \"Look\"\n[[target]]\n"
                           "game_id = \"kv-mod-plugin-driver\"\nrom_sha1 = \"" + e2e::file_sha1(rom) + "\"\n";
    std::string state = "[[package]]\nid = \"look\"\nversion = \"1.0\"\n";
    for (const auto& [feature, plugin] : {std::pair<std::string, std::string>{"smooth", "gba.presentation.hq2x"},
                                          {"wide", "test.view-width"},
                                          {"ghost", "test.not-built"}}) {
        manifest += "[[feature]]\nid = \"" + feature + "\"\nname = \"" + feature + "\"\ndefault_enabled = true\n"
                    "[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + plugin + "\"\n";
        const bool on = std::find(enabled.begin(), enabled.end(), feature) != enabled.end();
        state += "[[feature]]\npackage_id = \"look\"\nid = \"" + feature + "\"\nenabled = " + (on ? "true" : "false") +
                 "\n";
    }
    kvtest::write_text((folder / "manifest.toml").string(), manifest);
    kvtest::write_text(s.file("mods/state.toml"), state);
}

TEST(ModPluginsSession, TheCommittedFeaturesPluginsShapeTheSession) {
    const std::string rom = kvtest::rom_path("runner_mode0");
    struct Case {
        const char* name;
        std::vector<std::string> enabled;
        const char* scale;  // the driver's last line
        int width;          // of the dumped frame
    };
    const Case cases[] = {
        {"pixel smoothing on", {"smooth"}, "hqx_scale=2\n", 240},
        {"nothing selected", {}, "hqx_scale=0\n", 240},
        {"a wide view", {"wide"}, "hqx_scale=0\n", 284},
        {"both", {"smooth", "wide"}, "hqx_scale=2\n", 284},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const e2e::Scratch s(KV_MOD_PLUGIN_DRIVER);
        plugin_e2e_mods(s, rom, c.enabled);
        const auto r = s.run(s.runner_boot(rom, {"--frames", "1", "--dump-png", "frame.png"}));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(contains(r.out, c.scale)) << r.out;
        EXPECT_EQ(e2e::png_size(s.file("frame.png")), (std::pair<u32, u32>{static_cast<u32>(c.width), 160}));
        EXPECT_FALSE(contains(r.err, "view width refused")) << r.err;
    }
}

TEST(ModPluginsSession, AFeatureClaimingAPluginTheProgramLacksStopsTheRunBeforeItStarts) {
    const std::string rom = kvtest::rom_path("runner_mode0");
    const e2e::Scratch s(KV_MOD_PLUGIN_DRIVER);
    plugin_e2e_mods(s, rom, {"smooth", "ghost"});
    const auto r = s.run(s.runner_boot(rom, {"--frames", "1", "--dump-png", "frame.png"}));
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "[korvane:runtime] cannot launch with selected mods: Resolve the highlighted mod "
                                "conflicts before Play.\n"))
        << r.err;
    EXPECT_TRUE(contains(r.out, "hqx_scale=0\n")) << r.out;
    EXPECT_FALSE(fs::exists(s.file("frame.png")));
}

}  // namespace
