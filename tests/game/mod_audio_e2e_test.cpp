// Mod audio through a windowed session as users run it: the plug-in test
// driver (tests/game/drivers) on SDL's dummy video and audio drivers, with a
// mods folder whose feature claims the driver's "test.audio-stream" plug-in.
// Its activation registers the stream and plays it; the session's audio pump
// mixes it into every block it drains, and the driver prints how many samples
// the stream was asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/game/session_e2e.h"

namespace {

namespace fs = std::filesystem;

// Package "tone" 1.0 for the driver's game and the image, its feature
// "stream" claiming "test.audio-stream", enabled or not.
void mod_audio_e2e_mods(const e2e::Scratch& s, const std::string& rom, bool enabled) {
    const fs::path folder = fs::path(s.file("mods")) / "packages" / "tone" / "1.0";
    fs::create_directories(folder);
    kvtest::write_text((folder / "manifest.toml").string(),
                       "format_version = 1\nid = \"tone\"\nversion = \"1.0\"\nname = \"Tone\"\n[[target]]\n"
                       "game_id = \"kv-mod-plugin-driver\"\nrom_sha1 = \"" + e2e::file_sha1(rom) + "\"\n"
                       "[[feature]]\nid = \"stream\"\nname = \"Stream\"\ndefault_enabled = true\n"
                       "[[plugin]]\nfeature = \"stream\"\nid = \"test.audio-stream\"\n");
    kvtest::write_text(s.file("mods/state.toml"),
                       std::string("[[package]]\nid = \"tone\"\nversion = \"1.0\"\n[[feature]]\npackage_id = \"tone\"\n"
                                   "id = \"stream\"\nenabled = ") + (enabled ? "true" : "false") + "\n");
}

// 60 frames of 280896 cycles at 65536 samples a guest second (the sound
// unit's 32768 Hz frames, two stream samples each): about 65835 samples,
// give or take the blocks queued at the first and the last present.
TEST(ModAudioSession, TheAudioPumpPullsTheStreamAtTheGuestsPace) {
    const std::string rom = kvtest::rom_path("runner_vblank_counter");
    constexpr long long kExpected = 60LL * 280896 / 256;
    struct Case {
        const char* name;
        bool enabled;
        const char* forced;
    };
    const Case cases[] = {
        {"bridge", true, "0"},
        {"forced interpreter", true, "1"},
        {"feature off", false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const e2e::Scratch s(KV_MOD_PLUGIN_DRIVER);
        s.without_fast_boot();
        mod_audio_e2e_mods(s, rom, c.enabled);
        const auto r = s.run(s.runner_boot(rom, {"--window", "--frames", "60"}),
                             e2e::dummy_with({{"KORVANE_FORCE_INTERP", c.forced}}));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_FALSE(e2e::contains(r.err, "audio stream refused")) << r.err;
        const long long asked = static_cast<long long>(e2e::field(r.out, "stream_samples="));
        if (c.enabled) {
            EXPECT_GE(asked, kExpected - 3 * 1024) << r.out;
            EXPECT_LE(asked, kExpected + 3 * 1024) << r.out;
        } else {
            EXPECT_EQ(asked, 0) << r.out;
        }
    }
}

}  // namespace
