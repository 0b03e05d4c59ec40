// The mods folder through the real program: the catalog opened beside the
// program at every headless boot, broken packages named and skipped, a folder
// that cannot be made leaving the mods off, and a program started through
// PATH by a bare name still using its own folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "src/platform/process.h"
#include "tests/game/session_e2e.h"

namespace {

namespace fs = std::filesystem;
using e2e::contains;

const std::string kModsGame = "brindle-sunken-vault-us";

void mods_e2e_install(const fs::path& mods_dir, const std::string& id, const std::string& manifest) {
    fs::create_directories(mods_dir / "packages" / id / "1.0");
    kvtest::write_text((mods_dir / "packages" / id / "1.0" / "manifest.toml").string(), manifest);
}

TEST(ModsSession, BrokenPackagesAreSkippedAndTheRunGoesOn) {
    const e2e::Scratch s;
    const std::string rom = kvtest::rom_path("runner_vblank_counter");
    const fs::path mods_dir = s.file("mods");
    mods_e2e_install(mods_dir, "good",
                     "format_version = 1\nid = \"good\"\nversion = \"1.0\"\nname = \"Good\"\n[[target]]\ngame_id = \"" +
                         kModsGame + "\"\nrom_sha1 = \"" + e2e::file_sha1(rom) +
                         "\"\n[[feature]]\nid = \"speed\"\nname = \"Speed\"\n");
    mods_e2e_install(mods_dir, "broken", "format_version = 1\nid = \"broken\"\n[[nonsense]]\n");

    const auto r = s.run(s.boot(rom, {"--frames", "2"}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string line = "[korvane:mods] package skipped: " +
                             (mods_dir / "packages" / "broken" / "1.0" / "manifest.toml").string() +
                             ": unsupported manifest section [[nonsense]]\n";
    EXPECT_TRUE(contains(r.err, line)) << r.err;
    EXPECT_EQ(r.err.find("package skipped"), r.err.rfind("package skipped")) << r.err;
    EXPECT_FALSE(contains(r.err, "mods unavailable")) << r.err;
}

TEST(ModsSession, TheFolderIsMadeOrTheModsStayOff) {
    const std::string rom = kvtest::rom_path("runner_vblank_counter");
    {
        const e2e::Scratch s;
        const auto r = s.run(s.boot(rom, {"--frames", "1"}));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(fs::is_directory(s.file("mods/packages"))) << r.err;
        EXPECT_FALSE(contains(r.err, "[korvane:mods]")) << r.err;
    }
    {
        const e2e::Scratch s;
        kvtest::write_text(s.file("mods"), "a file in the folder's place");
        const auto r = s.run(s.boot(rom, {"--frames", "1"}));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(contains(r.err, "[korvane:runtime] mods unavailable: cannot create mods directory: ")) << r.err;
        EXPECT_EQ(kvtest::read_text(s.file("mods")), "a file in the folder's place");
    }
}

TEST(ModsSession, ABareProgramNameUsesTheProgramsFolder) {
    // A copy of the program (not a link: the running executable is what
    // names the folder) found through PATH, run from another folder.
    const kvtest::TempDir install;
    const kvtest::TempDir elsewhere;
    const fs::path program = fs::path(install.path()) / "Sunvault";
    std::error_code ec;
    fs::create_hard_link(kvtest::sunvault_exe(), program, ec);
    if (ec) fs::copy_file(kvtest::sunvault_exe(), program);
    const std::string rom = kvtest::rom_path("runner_vblank_counter");

    korvane::platform::SpawnOptions options;
    options.working_dir = elsewhere.path();
    options.search_path = true;
    options.stdout_path = elsewhere.file("out.txt");
    options.stderr_path = elsewhere.file("err.txt");
    options.env_overrides = {"PATH=" + install.path() + ":/usr/bin:/bin", "KORVANE_SELFHEAL_RECOMPILE=0"};
    const std::vector<std::string> argv = {"Sunvault",   "--no-launcher", "--rom",  rom,  "--rom-sha1",
                                           e2e::file_sha1(rom), "--bios", kvtest::stand_in_bios_path(),
                                           "--bios-hle", "--bios-skip-intro", "--save", elsewhere.file("game.sav"),
                                           "--state-dir", elsewhere.path(), "--frames", "1"};
    // The search uses this process's PATH.
    const char* old_path = std::getenv("PATH");
    const std::string saved = old_path == nullptr ? "" : old_path;
    ::setenv("PATH", (install.path() + ":" + saved).c_str(), 1);
    korvane::platform::ChildProcess child;
    std::string error;
    const bool spawned = korvane::platform::spawn_process(argv, options, &child, &error);
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(spawned) << error;
    const korvane::platform::ExitStatus status = korvane::platform::wait_process(&child);
    const std::string err = kvtest::read_text(elsewhere.file("err.txt"));
    EXPECT_EQ(status.kind, korvane::platform::ExitKind::kExited) << err;
    EXPECT_EQ(status.code, 0) << err;
    EXPECT_TRUE(fs::is_directory(program.parent_path() / "mods" / "packages")) << err;
    EXPECT_FALSE(fs::exists(fs::path(elsewhere.path()) / "mods")) << err;
}

}  // namespace
