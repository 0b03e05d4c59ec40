// Trusted plug-ins switched on by a mods folder, through a session run as
// users run it: the plug-in test driver (tests/game/drivers) with a package
// for its game id and the test image, whose features claim the program's
// pixel-smoothing plug-in or the driver's own view-width plug-in. What the
// activation left is what the session shows: the scale the driver prints
// after the run, the width of the dumped frame, a guest routine a hook took
// over on every path guest code runs on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/game/session_e2e.h"

namespace {

namespace fs = std::filesystem;
using e2e::contains;

// Package "look" 1.0 for the driver's game and the image: feature "smooth"
// claims "gba.presentation.hq2x", "wide" the driver's "test.view-width",
// "hook" its "test.entry-hook" and "ghost" a plug-in no unit registered. The selection enables the features
// named in `enabled` and switches the others off.
void plugin_e2e_mods(const e2e::Scratch& s, const std::string& rom, const std::vector<std::string>& enabled) {
    const fs::path folder = fs::path(s.file("mods")) / "packages" / "look" / "1.0";
    fs::create_directories(folder);
    std::string manifest = "format_version = 1\nid = \"look\"\nversion = \"1.0\"\nname = \"Look\"\n[[target]]\n"
                           "game_id = \"kv-mod-plugin-driver\"\nrom_sha1 = \"" + e2e::file_sha1(rom) + "\"\n";
    std::string state = "[[package]]\nid = \"look\"\nversion = \"1.0\"\n";
    for (const auto& [feature, plugin] : {std::pair<std::string, std::string>{"smooth", "gba.presentation.hq2x"},
                                          {"wide", "test.view-width"},
                                          {"hook", "test.entry-hook"},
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

u32 plugin_e2e_word(const std::vector<u8>& ewram, size_t at) {
    return ewram.size() < at + 4 ? 0 : e2e::word_at(ewram, at);
}

// mod_hook_entry.s calls its ARM and its Thumb routine eight times each; the
// hook answers for the Thumb one, which never runs.
TEST(ModPluginsSession, AnEntryHookTakesOverAGuestRoutineOnEveryPath) {
    const std::string rom = kvtest::rom_path("mod_hook_entry");
    u32 thumb_sum = 0;
    for (u32 call = 0; call < 8; ++call) thumb_sum += 0x7000 + call;
    struct Path {
        const char* name;
        std::map<std::string, std::string> env;
        bool overlays;
    };
    const Path paths[] = {
        {"bridge", {}, false},
        {"forced interpreter", {{"KORVANE_FORCE_INTERP", "1"}}, false},
        {"run-time translation", {{"KORVANE_SYNC_OVERLAY_HEAL", "1"}}, true},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        e2e::Scratch s(KV_MOD_PLUGIN_DRIVER);
        if (path.overlays) s.with_overlays();
        plugin_e2e_mods(s, rom, {"hook"});
        std::map<std::string, std::string> env = path.env;
        env["KORVANE_EWRAM_DUMP"] = s.file("ewram.bin");
        env["KORVANE_COVERAGE_JSON"] = s.file("coverage.json");
        const auto r = s.run(s.runner_boot(rom, {"--frames", "2"}), env);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "entry_hook_calls=8 hits=8\n")) << r.out;
        EXPECT_FALSE(contains(r.err, "entry hook refused")) << r.err;
        const std::vector<u8> ewram = kvtest::read_bytes(s.file("ewram.bin"));
        EXPECT_EQ(plugin_e2e_word(ewram, 8), 0x600DF00Du);
        EXPECT_EQ(plugin_e2e_word(ewram, 0), 8 * 0x11111111u) << "the ARM routine's answers";
        EXPECT_EQ(plugin_e2e_word(ewram, 0x10), 8u) << "runs of the ARM routine";
        EXPECT_EQ(plugin_e2e_word(ewram, 4), thumb_sum) << "the hook's answers";
        EXPECT_EQ(plugin_e2e_word(ewram, 0x14), 0u) << "runs of the Thumb routine";
        // With run-time translation the routine is compiled and its entry
        // check, through the overlay table, is what takes the calls.
        const std::string coverage = kvtest::read_text(s.file("coverage.json"));
        EXPECT_EQ(contains(coverage, R"({"pc":"0x08010200","mode":"thumb","bridged":1,"healed":true,"native_calls":8,)"),
                  path.overlays)
            << coverage;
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
