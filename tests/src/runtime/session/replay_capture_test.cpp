#include "src/runtime/session/replay_capture.h"

#include <gtest/gtest.h>

#include <string>

#include "src/platform/paths.h"

namespace {

using namespace korvane;

constexpr const char* kCheatsLine = "[korvane:diagnostics] replay capture disabled while KORVANE_CHEATS is active\n";
constexpr const char* kModCheatsLine = "[korvane:diagnostics] replay capture disabled while mod cheats are enabled\n";

TEST(ReplayCapture, DecisionOverItsInputs) {
    // A windowed, present-in-place session with nothing in the way.
    ReplayCaptureInputs base;
    base.present_in_place = true;
    const struct {
        const char* what;
        void (*change)(ReplayCaptureInputs&);
        bool record;
        const char* line;
    } cases[] = {
        {"setting off", [](ReplayCaptureInputs&) {}, false, nullptr},
        {"setting on", [](ReplayCaptureInputs& i) { i.setting = true; }, true, nullptr},
        {"the mods turn it on", [](ReplayCaptureInputs& i) { i.mod_preference = 1; }, true, nullptr},
        {"the mods turn it off",
         [](ReplayCaptureInputs& i) {
             i.setting = true;
             i.mod_preference = 0;
         },
         false, nullptr},
        {"KORVANE_DIAGNOSTICS=0 over everything",
         [](ReplayCaptureInputs& i) {
             i.setting = true;
             i.mod_preference = 1;
             i.env_diagnostics = "0";
         },
         false, nullptr},
        {"KORVANE_DIAGNOSTICS=0ff is off too",
         [](ReplayCaptureInputs& i) {
             i.setting = true;
             i.env_diagnostics = "0ff";
         },
         false, nullptr},
        {"KORVANE_DIAGNOSTICS=1 over the mods",
         [](ReplayCaptureInputs& i) {
             i.mod_preference = 0;
             i.env_diagnostics = "1";
         },
         true, nullptr},
        {"an empty KORVANE_DIAGNOSTICS counts as unset",
         [](ReplayCaptureInputs& i) {
             i.setting = true;
             i.env_diagnostics = "";
         },
         true, nullptr},
        {"a KORVANE_CHEATS list blocks it, with its line",
         [](ReplayCaptureInputs& i) {
             i.setting = true;
             i.env_cheats = true;
             i.mod_cheats = true;
         },
         false, kCheatsLine},
        {"mod cheats block it, with theirs",
         [](ReplayCaptureInputs& i) {
             i.setting = true;
             i.mod_cheats = true;
         },
         false, kModCheatsLine},
        {"cheats say nothing when capture is off",
         [](ReplayCaptureInputs& i) {
             i.env_cheats = true;
             i.mod_cheats = true;
         },
         false, nullptr},
        {"headless",
         [](ReplayCaptureInputs& i) {
             i.setting = true;
             i.headless = true;
         },
         false, nullptr},
        {"a --tcp session",
         [](ReplayCaptureInputs& i) {
             i.setting = true;
             i.tcp = true;
         },
         false, nullptr},
        {"present-in-place off, silently",
         [](ReplayCaptureInputs& i) {
             i.setting = true;
             i.present_in_place = false;
         },
         false, nullptr},
    };
    for (const auto& c : cases) {
        ReplayCaptureInputs in = base;
        c.change(in);
        const ReplayCaptureDecision d = replay_capture_decision(in);
        EXPECT_EQ(d.record, c.record) << c.what;
        EXPECT_STREQ(d.line, c.line) << c.what;
    }
}

TEST(ReplayCapture, ConfigurationOfASession) {
    ReplayConfigInputs in;
    in.base_folder = "/opt/game";
    in.program_path = "/opt/game/Sunvault.exe";
    in.rom_sha1 = "0123456789ABCDEF0123456789abcdef01234567";
    in.title = "Brindle";
    in.game_config_path = "/home/p/game.toml";
    in.save_path = "/home/p/game.sav";
    in.arguments = {"/opt/game/Sunvault.exe", "--window", "game.gba"};
    const DiagnosticReplayConfig c = session_replay_config(in);
    EXPECT_EQ(c.directory, "/opt/game/diagnostics/replays");
    EXPECT_EQ(c.name, "Sunvault");
    EXPECT_EQ(c.rom_id, "0123456789abcdef0123456789abcdef01234567");
    EXPECT_EQ(c.title, "Brindle");
    EXPECT_EQ(c.engine_revision, diagnostic_engine_revision());
    const std::vector<std::pair<std::string, std::string>> copies = {
        {"/opt/game/config.ini", ".config.ini"},
        {"/home/p/game.toml", ".game.toml"},
        {"/opt/game/mods/state.toml", ".mods.toml"},
        {"/home/p/game.sav", ".sav"},
    };
    EXPECT_EQ(c.copies, copies);
    ASSERT_EQ(c.writes.size(), 1u);
    EXPECT_EQ(c.writes[0].first, "/opt/game/Sunvault.exe\n--window\ngame.gba\n");
    EXPECT_EQ(c.writes[0].second, ".args.txt");
    EXPECT_EQ(c.checkpoint_budget, u64{256} << 20);

    ReplayConfigInputs bare;
    bare.env_dir = "/tmp/replays";
    const DiagnosticReplayConfig b = session_replay_config(bare);
    EXPECT_EQ(b.directory, "/tmp/replays");
    EXPECT_EQ(b.name, "korvane");
    EXPECT_EQ(b.title, "korvane");
    EXPECT_EQ(b.copies.size(), 2u);  // config.ini and the mods' state.toml

    // An empty KORVANE_DIAGNOSTICS_DIR counts as unset: the base folder's,
    // not a folder relative to wherever the program was started from.
    ReplayConfigInputs empty_dir = in;
    empty_dir.env_dir = "";
    EXPECT_EQ(session_replay_config(empty_dir).directory, "/opt/game/diagnostics/replays");
}

TEST(ReplayCapture, HistorySizeTakesWholeMebibytesWithinItsLimits) {
    const struct {
        const char* value;
        u64 mib;  // 0: the default, with the warning line
    } cases[] = {
        {"8", 8}, {"4096", 4096}, {"512", 512}, {"7", 0}, {"4097", 0},
        {"64MiB", 0}, {"-16", 0}, {" 64", 0}, {"1e3", 0},
    };
    for (const auto& c : cases) {
        ReplayConfigInputs in;
        in.env_history = c.value;
        testing::internal::CaptureStderr();
        const DiagnosticReplayConfig config = session_replay_config(in);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(config.checkpoint_budget, (c.mib != 0 ? c.mib : 256) << 20) << c.value;
        EXPECT_EQ(printed, c.mib != 0 ? std::string()
                                      : "[korvane:diagnostics] ignoring KORVANE_DIAGNOSTICS_HISTORY_MIB='" +
                                            std::string(c.value) + "' (expected 8..4096)\n")
            << c.value;
    }
}

TEST(ReplayCapture, BaseFolderFallsBackToTheExecutablesFolder) {
    EXPECT_EQ(replay_base_folder("/opt/game/Sunvault"), "/opt/game");
    EXPECT_EQ(replay_base_folder("bin/Sunvault"), "bin");
    EXPECT_EQ(replay_base_folder("Sunvault"), platform::executable_dir());
}

}  // namespace
