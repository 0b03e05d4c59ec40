// Mod state through the real program: a driver's plug-in, switched on by a
// feature of the mods folder beside it, registers a provider when it is
// activated, and the runner's --dump-state and --load-state carry its
// payload in the MODS section or refuse a state of another catalog.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/game/session_e2e.h"

namespace {

using e2e::contains;

TEST(ModStateSession, StatesCarryTheProvidersPayloadAndRefuseAnotherCatalog) {
    e2e::Scratch s(KV_MOD_STATE_DRIVER);
    const std::string rom = kvtest::rom_path("runner_vblank_counter");
    // The driver is the session runner alone: no launcher to skip.
    const auto args = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = s.boot(rom, extra);
        a.erase(std::find(a.begin(), a.end(), "--no-launcher"));
        return a;
    };
    // Package "lantern" for the driver's game and the image: its feature
    // "state" claims the driver's plug-in; the selection switches it.
    const std::filesystem::path package = std::filesystem::path(s.file("mods")) / "packages" / "lantern" / "1.0";
    std::filesystem::create_directories(package);
    kvtest::write_text((package / "manifest.toml").string(),
                       "format_version = 1\nid = \"lantern\"\nversion = \"1.0\"\nname = \"Lantern\"\n[[target]]\n"
                       "game_id = \"kv-mod-state-driver\"\nrom_sha1 = \"" + e2e::file_sha1(rom) + "\"\n"
                       "[[feature]]\nid = \"state\"\nname = \"State\"\n"
                       "[[plugin]]\nfeature = \"state\"\nid = \"test.lantern-state\"\n");
    const auto select = [&](bool on) {
        kvtest::write_text(s.file("mods/state.toml"),
                           std::string("[[package]]\nid = \"lantern\"\nversion = \"1.0\"\n[[feature]]\n"
                                       "package_id = \"lantern\"\nid = \"state\"\nenabled = ") +
                               (on ? "true\n" : "false\n"));
    };

    select(true);
    const auto saved = s.run(args({"--frames", "2", "--dump-state", "with.state"}));
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    const std::string payload = "lantern=3 keys=7";
    std::vector<u8> expected = {1, 0, 0, 0, 1, 0, 0, 0, 12, 0};
    for (char c : std::string("test.lantern")) expected.push_back(static_cast<u8>(c));
    expected.insert(expected.end(), {1, 0, 0, 0, static_cast<u8>(payload.size()), 0, 0, 0});
    expected.insert(expected.end(), payload.begin(), payload.end());
    EXPECT_EQ(e2e::state_sections(s.file("with.state"))["MODS"], expected);

    const auto loaded = s.run(args({"--load-state", "with.state", "--frames", "1"}));
    EXPECT_EQ(loaded.exit_code, 0) << loaded.err;
    EXPECT_TRUE(contains(loaded.err, "driver mod state restored: lantern=3 keys=7")) << loaded.err;

    // With the feature off no provider is registered: no MODS section is
    // written, and a state that has one is refused before anything is
    // restored.
    select(false);
    const auto plain = s.run(args({"--frames", "2", "--dump-state", "plain.state"}));
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_EQ(e2e::state_sections(s.file("plain.state")).count("MODS"), 0u);
    const auto refused = s.run(args({"--load-state", "with.state", "--frames", "1"}));
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_TRUE(contains(refused.err, "[korvane:runtime] --load-state \"with.state\" failed: mod state: catalog "
                                      "format or provider count mismatch"))
        << refused.err;
    EXPECT_FALSE(contains(refused.err, "restored")) << refused.err;

    // With the provider, a state without its section is refused too.
    select(true);
    const auto missing = s.run(args({"--load-state", "plain.state", "--frames", "1"}));
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(contains(missing.err, "failed: snapshot: missing MODS section for active mod catalog")) << missing.err;
}

}  // namespace
