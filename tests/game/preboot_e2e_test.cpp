// The pre-boot through the built program, each run in its own folder with
// its own link to Sunvault and the files an earlier run left beside it: the
// remembered ROM and BIOS and a game configuration naming the image's
// digest. Without a display the launcher cannot open and the session runs
// headless with those files.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/game/session_e2e.h"

namespace {

using e2e::Scratch;

const std::string kPrebootRom = kvtest::rom_path("runner_mode3");

void remember_files(const Scratch& s) {
    kvtest::write_text(s.file("rom.cfg"), kPrebootRom + "\n");
    kvtest::write_text(s.file("bios.cfg"), kvtest::stand_in_bios_path() + "\n");
    kvtest::write_text(s.file("game.toml"), "[rom]\nsha1 = \"" + e2e::file_sha1(kPrebootRom) + "\"\n");
}

TEST(PrebootEndToEnd, RunsTheRememberedFilesWhenTheLauncherCannotOpen) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        bool config_ini_is_a_folder;
    } cases[] = {
        {"--launcher without a display", {"--launcher"}, {}, false},
        {"KORVANE_NO_LAUNCHER=1", {}, {{"KORVANE_NO_LAUNCHER", "1"}}, false},
        {"--no-launcher", {"--no-launcher"}, {}, false},
        {"a folder where config.ini goes", {"--launcher"}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        remember_files(s);
        if (c.config_ini_is_a_folder) std::filesystem::create_directories(s.file("config.ini"));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--bios-hle", "--bios-skip-intro", "--frames", "30", "--dump-png", "last.png"});
        std::map<std::string, std::string> env = c.env;
        env.insert({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}});
        const kvtest::ChildResult r = s.run(args, env);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(e2e::contains(r.out, "rom_loaded sha1=" + e2e::file_sha1(kPrebootRom))) << r.out;
        EXPECT_TRUE(e2e::contains(r.out, "bios_loaded sha1=" + e2e::file_sha1(kvtest::stand_in_bios_path())))
            << r.out;
        EXPECT_EQ(e2e::png_size(s.file("last.png")), std::make_pair(u32{240}, u32{160}));
        // The launcher did not run: no profile saved, no window size kept.
        EXPECT_FALSE(kvtest::file_exists(s.file("launcher-window.ini")));
        if (c.config_ini_is_a_folder) {
            EXPECT_TRUE(e2e::contains(r.err, "[korvane:launcher-profile] load path=\"" + s.file("config.ini") +
                                                 "\" readable=0"))
                << r.err;
            EXPECT_TRUE(std::filesystem::is_directory(s.file("config.ini")));
        } else {
            EXPECT_FALSE(kvtest::file_exists(s.file("config.ini")));
        }
    }
}

TEST(PrebootEndToEnd, ASaveConfigurationThatDoesNotResolveEndsWithCodeOne) {
    Scratch s;
    remember_files(s);
    // A game configuration with a syntax error.
    kvtest::write_text(s.file("game.toml"),
                       "[rom]\nsha1 = \"" + e2e::file_sha1(kPrebootRom) + "\"\n[save]\nsave path\n");
    const kvtest::ChildResult r = s.run({"--launcher", "--bios-hle"}, {{"DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(e2e::contains(r.err, "[korvane:launcher] invalid save configuration: ")) << r.err;
    EXPECT_FALSE(e2e::contains(r.out, "rom_loaded")) << r.out;
    EXPECT_FALSE(kvtest::file_exists(s.file("config.ini")));
}

}  // namespace
