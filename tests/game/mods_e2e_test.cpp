// The mods folder through the real program: the catalog opened beside the
// program at every headless boot, broken packages named and skipped, a folder
// that cannot be made leaving the mods off, a program started through PATH by
// a bare name still using its own folder, the commit of the stored selection
// (its cheats writing guest memory every frame, its refusals ending the run
// before the machine starts), the catalog opened twice in one process as the
// launcher and then the session use it, and a game's ROM-data hook.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>
#include <filesystem>
#include <string>
#include <utility>

#include "machine/core/sha1.h"
#include "src/platform/process.h"
#include "src/runtime/mods/mod_catalog.h"
#include "src/runtime/mods/mod_plugins.h"
#include "src/runtime/mods/mod_provider.h"
#include "src/runtime/mods/mod_runtime.h"
#include "tests/game/session_e2e.h"

namespace {

namespace fs = std::filesystem;
using e2e::contains;

// Game id written into the manifests here and passed to mod_runtime_initialize when a test opens
// the catalog itself. It has to be the id the program under test runs with, or the packages would
// not target its game.
const std::string kModsGame = "brindle-sunken-vault-us";

// The catalog finds a package by its place, packages/<id>/<version>/manifest.toml. The version
// folder is fixed at 1.0, so a test that needs two versions of one package lays out its own
// folders.
void mods_e2e_install(const fs::path& mods_dir, const std::string& id, const std::string& manifest) {
    fs::create_directories(mods_dir / "packages" / id / "1.0");
    kvtest::write_text((mods_dir / "packages" / id / "1.0" / "manifest.toml").string(), manifest);
}

TEST(ModsSession, BrokenPackagesAreSkippedAndTheRunGoesOn) {
    const e2e::Scratch s;
    const std::string rom = kvtest::rom_path("runner_vblank_counter");
    const fs::path mods_dir = s.file("mods");
    // A valid package next to the broken one, so the run has something to keep while it skips the
    // other.
    mods_e2e_install(mods_dir, "good",
                     "format_version = 1\nid = \"good\"\nversion = \"1.0\"\nname = \"Good\"\n[[target]]\ngame_id = \"" +
                         kModsGame + "\"\nrom_sha1 = \"" + e2e::file_sha1(rom) +
                         "\"\n[[feature]]\nid = \"speed\"\nname = \"Speed\"\n");
    // This manifest also lacks a version and a name, but the message expected below is about the
    // unknown section, so that has to be what gets reported.
    mods_e2e_install(mods_dir, "broken", "format_version = 1\nid = \"broken\"\n[[nonsense]]\n");

    const auto r = s.run(s.boot(rom, {"--frames", "2"}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string line = "[korvane:mods] package skipped: " +
                             (mods_dir / "packages" / "broken" / "1.0" / "manifest.toml").string() +
                             ": unsupported manifest section [[nonsense]]\n";
    EXPECT_TRUE(contains(r.err, line)) << r.err;
    // First and last position agree only when the text occurs once, so the good package was not
    // skipped too. With no occurrence both are npos and still equal, which is why the full line is
    // checked first.
    EXPECT_EQ(r.err.find("package skipped"), r.err.rfind("package skipped")) << r.err;
    // One bad package must not switch off the whole mods folder.
    EXPECT_FALSE(contains(r.err, "mods unavailable")) << r.err;
}

TEST(ModsSession, TheFolderIsMadeOrTheModsStayOff) {
    const std::string rom = kvtest::rom_path("runner_vblank_counter");
    {
        const e2e::Scratch s;
        const auto r = s.run(s.boot(rom, {"--frames", "1"}));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // Nothing in this test made the folder, so its presence shows that the boot did.
        EXPECT_TRUE(fs::is_directory(s.file("mods/packages"))) << r.err;
        // An empty catalog is the normal case for a user without mods and has to stay silent.
        EXPECT_FALSE(contains(r.err, "[korvane:mods]")) << r.err;
    }
    {
        const e2e::Scratch s;
        // A regular file under the folder's name makes directory creation fail whatever the user's
        // permissions are, so the case also holds when the tests run as root.
        kvtest::write_text(s.file("mods"), "a file in the folder's place");
        const auto r = s.run(s.boot(rom, {"--frames", "1"}));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(contains(r.err, "[korvane:runtime] mods unavailable: cannot create mods directory: ")) << r.err;
        // The file in the way belongs to the user: the failed attempt must neither replace nor
        // change it.
        EXPECT_EQ(kvtest::read_text(s.file("mods")), "a file in the folder's place");
    }
}

TEST(ModsSession, ABareProgramNameUsesTheProgramsFolder) {
    // A copy of the program (not a link: the running executable is what
    // names the folder) found through PATH, run from another folder.
    const kvtest::TempDir install;
    // The working folder is kept apart from the install folder. If they were one, a program that
    // wrongly used its working folder would still pass.
    const kvtest::TempDir elsewhere;
    const fs::path program = fs::path(install.path()) / "Sunvault";
    std::error_code ec;
    // A hard link is a second name for the same file, not a symbolic link that would resolve back
    // to the build folder. It cannot cross file systems, so a failure falls back to a real copy.
    fs::create_hard_link(kvtest::sunvault_exe(), program, ec);
    if (ec) fs::copy_file(kvtest::sunvault_exe(), program);
    const std::string rom = kvtest::rom_path("runner_vblank_counter");

    korvane::platform::SpawnOptions options;
    options.working_dir = elsewhere.path();
    options.search_path = true;
    options.stdout_path = elsewhere.file("out.txt");
    options.stderr_path = elsewhere.file("err.txt");
    // The child gets the install folder first on its own PATH as well, so a lookup of its bare
    // name from inside the child finds the same program.
    options.env_overrides = {"PATH=" + install.path() + ":/usr/bin:/bin", "KORVANE_SELFHEAL_RECOMPILE=0"};
    // The first argument has no directory part, which is the point of the test. The save and the
    // state folder go to the other folder, so a mods folder beside the program can only come from
    // the catalog.
    const std::vector<std::string> argv = {"Sunvault",   "--no-launcher", "--rom",  rom,  "--rom-sha1",
                                           e2e::file_sha1(rom), "--bios", kvtest::stand_in_bios_path(),
                                           "--bios-hle", "--bios-skip-intro", "--save", elsewhere.file("game.sav"),
                                           "--state-dir", elsewhere.path(), "--frames", "1"};
    // The search uses this process's PATH.
    const char* old_path = std::getenv("PATH");
    // Copied into a string before PATH is changed, because setenv may invalidate the pointer
    // getenv returned.
    const std::string saved = old_path == nullptr ? "" : old_path;
    ::setenv("PATH", (install.path() + ":" + saved).c_str(), 1);
    korvane::platform::ChildProcess child;
    std::string error;
    // The result is kept and asserted only after PATH is put back. A failing ASSERT returns from
    // the test at once and would leave the changed PATH to the tests that follow.
    const bool spawned = korvane::platform::spawn_process(argv, options, &child, &error);
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(spawned) << error;
    // The child has to end before its error file is read, or the text could be incomplete.
    const korvane::platform::ExitStatus status = korvane::platform::wait_process(&child);
    const std::string err = kvtest::read_text(elsewhere.file("err.txt"));
    EXPECT_EQ(status.kind, korvane::platform::ExitKind::kExited) << err;
    EXPECT_EQ(status.code, 0) << err;
    EXPECT_TRUE(fs::is_directory(program.parent_path() / "mods" / "packages")) << err;
    // The opposite check: no folder was made where the program was merely started.
    EXPECT_FALSE(fs::exists(fs::path(elsewhere.path()) / "mods")) << err;
}

// Package "cheats": feature "gold" (off by default) writes 0xBEEF to EWRAM
// 0x02000100, a word the counter image never touches; feature "art" needs a
// file "Art pack" of 16 bytes. Both claim plug-in "gba.presentation.hq2x",
// so enabling both is a conflict.
struct CheatScratch {
    // Members are initialised in the order they are declared: the mods path needs the scratch
    // folder, and the constructor body then uses the path, the image and the art bytes. Keep this
    // order when adding a member.
    e2e::Scratch s;
    std::string rom = kvtest::rom_path("runner_vblank_counter");
    fs::path mods = s.file("mods");
    // The manifest's digest is computed from these bytes, but its size is the literal 16, so a
    // change of length here has to be made there too.
    std::vector<u8> art = std::vector<u8>(16, 0x41);

    // Installs the package only. No state.toml exists until select() writes one, so a test has to
    // call it before the run to have a selection.
    CheatScratch() {
        mods_e2e_install(mods, "cheats",
                         "format_version = 1\nid = \"cheats\"\nversion = \"1.0\"\nname = \"Cheats\"\n[[target]]\n"
                         "game_id = \"" + kModsGame + "\"\nrom_sha1 = \"" + e2e::file_sha1(rom) +
                             "\"\n[[feature]]\nid = \"gold\"\nname = \"Gold\"\n"
                             "[[feature]]\nid = \"art\"\nname = \"Art\"\n"
                             "[[plugin]]\nfeature = \"gold\"\nid = \"gba.presentation.hq2x\"\n"
                             "[[plugin]]\nfeature = \"art\"\nid = \"gba.presentation.hq2x\"\n"
                             "[[asset]]\nfeature = \"art\"\nid = \"pack\"\nname = \"Art pack\"\nsha1 = \"" +
                             gba::sha1(art.data(), art.size()).hex() +
                             "\"\nsize = 16\nextensions = [\"bin\"]\npurpose = \"Pictures\"\n"
                             "[[cheat]]\nfeature = \"gold\"\nformat = \"codebreaker\"\n"
                             "codes = [\"82000100 BEEF\"]\n");
    }
    std::string state() const { return (mods / "state.toml").string(); }
    // Replaces the whole state file, so each call is a complete selection and not an addition to
    // the last. Features left out keep the manifest's default. It is const because it changes only
    // the disk, which lets tests hold a const CheatScratch.
    void select(const std::string& features, const std::string& assets = "") const {
        kvtest::write_text(state(), "[[package]]\nid = \"cheats\"\nversion = \"1.0\"\n" + features + assets);
    }
    // One enabled feature record. Records can be joined, so feature("gold") + feature("art")
    // selects both and produces the plug-in conflict.
    static std::string feature(const std::string& id) {
        return "[[feature]]\npackage_id = \"cheats\"\nid = \"" + id + "\"\nenabled = true\n";
    }
    // The record names the package and the asset but no feature. The path goes into a quoted TOML
    // string as it is, so it must not contain quotes or backslashes.
    static std::string asset(const std::string& path) {
        return "[[asset]]\npackage_id = \"cheats\"\nid = \"pack\"\npath = \"" + path + "\"\n";
    }
};

TEST(ModsSession, ACommittedCheatWritesGuestMemoryEveryFrameOnBothBackEnds) {
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced interpreter" : "bridge");
        const CheatScratch c;
        c.select(CheatScratch::feature("gold"));
        std::map<std::string, std::string> env = {{"KORVANE_EWRAM_DUMP", c.s.file("ewram.bin")}};
        // The variable is left out of the other pass, not set to "0", so that pass runs with the
        // default back end.
        if (forced) env["KORVANE_FORCE_INTERP"] = "1";
        const auto r = c.s.run(c.s.boot(c.rom, {"--frames", "3"}), env);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(contains(r.err, "[korvane:runtime] mod cheats ENABLED count=1: cheats/gold\n")) << r.err;
        // Compared with the flag so that it checks both ways: the line must appear when the
        // interpreter is forced and must be absent otherwise.
        EXPECT_EQ(contains(r.err, "cpu_backend=interpreter (KORVANE_FORCE_INTERP)"), forced);
        const std::vector<u8> ewram = kvtest::read_bytes(c.s.file("ewram.bin"));
        // An ASSERT, because the lines below index into the dump and a short or missing file would
        // be read out of bounds. 0x40000 bytes is the full 256 KiB of EWRAM.
        ASSERT_EQ(ewram.size(), 0x40000u);
        // EWRAM begins at 0x02000000, so the cheat's address 0x02000100 is offset 0x100 of the
        // dump. The halfword is little-endian: 0xEF | 0xBE << 8 gives 0xBEEF, the shift binding
        // before the or.
        EXPECT_EQ(ewram[0x100] | ewram[0x101] << 8, 0xBEEF);
        EXPECT_EQ(e2e::word_at(ewram, 0), 3u);  // the image ran its frames
        // The commit wrote the selection back.
        EXPECT_TRUE(contains(kvtest::read_text(c.state()), "id = \"gold\"\nenabled = true")) << kvtest::read_text(c.state());
    }
}

TEST(ModsSession, ASelectionThatCannotBeCommittedEndsTheRunBeforeTheMachineStarts) {
    // Never run itself. It holds the asset files that the cases point to, so it has to outlive the
    // loop and the final run.
    const CheatScratch layout;
    const std::string good_art = layout.s.file("art.bin");
    kvtest::write_bytes(good_art, layout.art);
    const std::string short_art = layout.s.file("short.bin");
    // The right bytes but one too few, 15 instead of 16.
    kvtest::write_bytes(short_art, std::vector<u8>(15, 0x41));
    const std::string other_art = layout.s.file("other.bin");
    // The right length but other bytes, so the size check passes and only the digest can refuse
    // it.
    kvtest::write_bytes(other_art, std::vector<u8>(16, 0x42));
    const std::string refused = "[korvane:runtime] cannot launch with selected mods: ";
    struct Case {
        const char* name;
        std::string features;
        std::string assets;
        std::string line;  // the start of the refusal
    };
    // Each case has one reason to fail. The conflict case supplies a good file, so the asset
    // cannot be the cause, and the asset cases enable "art" alone, so no conflict arises. Their
    // expected lines stop before the checker's own text, which is not compared.
    const Case cases[] = {
        {"two features claim one plug-in", CheatScratch::feature("gold") + CheatScratch::feature("art"),
         CheatScratch::asset(good_art), refused + "Resolve the highlighted mod conflicts before Play.\n"},
        {"no file chosen", CheatScratch::feature("art"), "", refused + "Required asset 'Art pack' was not accepted: "},
        {"a missing file", CheatScratch::feature("art"), CheatScratch::asset(layout.s.file("none.bin")),
         refused + "Required asset 'Art pack' was not accepted: "},
        {"wrong size", CheatScratch::feature("art"), CheatScratch::asset(short_art),
         refused + "Required asset 'Art pack' was not accepted: "},
        {"wrong digest", CheatScratch::feature("art"), CheatScratch::asset(other_art),
         refused + "Required asset 'Art pack' was not accepted: "},
        {"a folder", CheatScratch::feature("art"), CheatScratch::asset(layout.s.path()),
         refused + "Required asset 'Art pack' was not accepted: "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh folder for each case, so the files that must be absent below cannot be left over
        // from an earlier one.
        const CheatScratch c;
        c.select(k.features, k.assets);
        const std::string before = kvtest::read_text(c.state());
        const auto r = c.s.run(c.s.boot(c.rom, {"--frames", "3", "--dump-state", "out.state"}));
        EXPECT_EQ(r.exit_code, 1) << r.err;
        // Has to stop the case on failure: without the refusal, the position found next would be
        // npos, and npos + 1 wraps to 0, turning the search into one over the whole text.
        ASSERT_TRUE(contains(r.err, k.line)) << r.err;
        // The checker's text is the last word, and nothing after it ran or
        // was written.
        const size_t at = r.err.find(refused);
        // The search starts one character past the refusal's own bracket, so it finds only
        // messages printed later. Earlier ones are allowed.
        EXPECT_EQ(r.err.find("[korvane:", at + 1), std::string::npos) << r.err;
        EXPECT_FALSE(contains(r.out, "bounded_run")) << r.out;
        // A commit that succeeds writes the selection back, while a refused one must leave the
        // user's file byte for byte as it was.
        EXPECT_EQ(kvtest::read_text(c.state()), before);
        EXPECT_FALSE(fs::exists(c.s.file("out.state")));
        EXPECT_FALSE(fs::exists(c.s.file("game.sav")));
    }
    // The same package with the file in place runs.
    const CheatScratch c;
    // The counterpart to the refusals: it shows that they came from the asset or the conflict and
    // not from a package that could never be committed.
    c.select(CheatScratch::feature("art"), CheatScratch::asset(good_art));
    const auto r = c.s.run(c.s.boot(c.rom, {"--frames", "1"}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Only "gold" carries a cheat and it is off by default, so enabling "art" must not announce
    // any.
    EXPECT_FALSE(contains(r.err, "mod cheats ENABLED")) << r.err;
}

// What a commit published: option values, cheats and plug-ins.
struct ModsPublished {
    // All values flattened into one string, for example "cheats/gold/amount= 6 ;", so that two
    // commits can be compared with one equality.
    std::string options;
    std::vector<std::string> cheats;
    std::vector<std::string> plugins;
};

// Reads the mod state of the test's own process, not that of a program it starts. The result owns
// copies, so it stays valid after the catalog is opened again or the state is reset.
ModsPublished mods_e2e_published() {
    ModsPublished out;
    const korvane::mods::Runtime& runtime = korvane::mods::state();
    for (const auto& [package, features] : runtime.option_values) {
        for (const auto& [feature, options] : features) {
            for (const auto& [option, value] : options) out.options += package + "/" + feature + "/" + option + "=" + value + ";";
        }
    }
    out.cheats = korvane::mod_runtime_committed_cheat_names();
    for (const korvane::mods::ResolvedPlugin& plugin : runtime.committed.plugins) {
        out.plugins.push_back(plugin.plugin_id + "@" + plugin.package_id + "/" + plugin.feature_id);
    }
    return out;
}

// Empty because the test needs the plug-in's id to be registered, not any effect from it.
void mods_e2e_stub_plugin() {}

// The launcher's catalog (the pre-boot's) is changed through the provider and
// committed at Play; the session opens the catalog again from the folder,
// commits without dialogs and must run exactly that selection. Version 2.0,
// which would be in use without the selection, writes another word.
TEST(ModsSession, TheLaunchersCommittedSelectionIsWhatTheSessionRuns) {
    // The program has this plug-in compiled in; this process may not.
    gba_mod_register_activation_plugin("gba.presentation.hq2x", mods_e2e_stub_plugin);
    // A feature that claims an unregistered plug-in is refused at commit, so the test stops here
    // instead of failing later with a less direct message.
    ASSERT_EQ(korvane::mods::registered_plugins().count("gba.presentation.hq2x"), 1u);
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced interpreter" : "bridge");
        const e2e::Scratch s;
        const std::string rom = kvtest::rom_path("runner_vblank_counter");
        const fs::path mods_dir = s.file("mods");
        const std::string rom_sha1 = e2e::file_sha1(rom);
        // The versions differ in the word their cheat writes, so the memory dump at the end tells
        // which one ran: 0xBEEF for the selected 1.0, 0xDEAD for 2.0.
        for (const auto& [version, word] : {std::pair<std::string, std::string>{"1.0", "BEEF"}, {"2.0", "DEAD"}}) {
            fs::create_directories(mods_dir / "packages" / "cheats" / version);
            kvtest::write_text((mods_dir / "packages" / "cheats" / version / "manifest.toml").string(),
                               "format_version = 1\nid = \"cheats\"\nversion = \"" + version +
                                   "\"\nname = \"Cheats\"\n[[target]]\ngame_id = \"" + kModsGame + "\"\nrom_sha1 = \"" +
                                   rom_sha1 + "\"\n[[feature]]\nid = \"gold\"\nname = \"Gold\"\n"
                                   "[[option]]\nfeature = \"gold\"\nid = \"amount\"\nlabel = \"Amount\"\n"
                                   "type = \"integer\"\nmin = 0\nmax = 9\ndefault = 1\n"
                                   "[[plugin]]\nfeature = \"gold\"\nid = \"gba.presentation.hq2x\"\n"
                                   "[[cheat]]\nfeature = \"gold\"\nformat = \"codebreaker\"\n"
                                   "codes = [\"82000100 " + word + "\"]\n");
        }
        const fs::path state_file = mods_dir / "state.toml";

        std::string error;
        ASSERT_TRUE(korvane::mod_runtime_initialize(mods_dir.string(), kModsGame, rom_sha1, &error)) << error;
        const RecompLauncherCModProvider& p = *korvane::mod_runtime_launcher_provider();
        // The version is chosen explicitly before the feature is changed, since 2.0 would
        // otherwise be the one in use.
        ASSERT_EQ(p.select(nullptr, "cheats", "1.0"), 1) << p.error(nullptr);
        ASSERT_EQ(p.feature_enable(nullptr, "cheats", "gold", 1), 1) << p.error(nullptr);
        // The spaces are deliberate: the value is accepted for an integer option and must be
        // published exactly as given, not trimmed to "6".
        ASSERT_EQ(p.feature_set_option(nullptr, "cheats", "gold", "amount", " 6 "), 1) << p.error(nullptr);
        // Changes made through the provider stay in memory. Only the commit below creates the
        // file.
        EXPECT_FALSE(fs::exists(state_file));
        ASSERT_EQ(p.commit(nullptr, rom.c_str()), 1) << p.error(nullptr);
        const ModsPublished launcher = mods_e2e_published();
        EXPECT_EQ(launcher.options, "cheats/gold/amount= 6 ;");
        EXPECT_EQ(launcher.cheats, std::vector<std::string>{"cheats/gold"});
        EXPECT_EQ(launcher.plugins, std::vector<std::string>{"gba.presentation.hq2x@cheats/gold"});
        const std::string committed = kvtest::read_text(state_file.string());

        // Opens the catalog a second time without clearing anything first, as happens when the
        // launcher and the session share a process. The selection now has to come from the file on
        // disk.
        ASSERT_TRUE(korvane::mod_runtime_initialize(mods_dir.string(), kModsGame, rom_sha1, &error)) << error;
        // Opening must drop what the earlier commit published. Otherwise the comparisons below
        // could pass on leftovers from the launcher's commit.
        EXPECT_TRUE(korvane::mod_runtime_committed_cheat_names().empty());
        ASSERT_TRUE(korvane::mod_runtime_commit(rom, &error)) << error;
        const ModsPublished session = mods_e2e_published();
        EXPECT_EQ(session.options, launcher.options);
        EXPECT_EQ(session.cheats, launcher.cheats);
        EXPECT_EQ(session.plugins, launcher.plugins);
        // Committing an unchanged selection has to write the same bytes again, so launcher and
        // session can alternate without the file drifting.
        EXPECT_EQ(kvtest::read_text(state_file.string()), committed);
        // The mod state is global to the process, so it is reset here to keep this pass from
        // leaking into the next one or into other tests.
        korvane::mods::state() = korvane::mods::Runtime{};

        std::map<std::string, std::string> env = {{"KORVANE_EWRAM_DUMP", s.file("ewram.bin")}};
        if (forced) env["KORVANE_FORCE_INTERP"] = "1";
        // The same selection once more in a separate process, which shares only the files on disk
        // with this one.
        const auto r = s.run(s.boot(rom, {"--frames", "3"}), env);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(contains(r.err, "[korvane:runtime] mod cheats ENABLED count=1: cheats/gold\n")) << r.err;
        const std::vector<u8> ewram = kvtest::read_bytes(s.file("ewram.bin"));
        ASSERT_EQ(ewram.size(), 0x40000u);
        EXPECT_EQ(ewram[0x100] | ewram[0x101] << 8, 0xBEEF);
        EXPECT_EQ(kvtest::read_text(state_file.string()), committed);
    }
}

// The driver's hook rewrites the word the probe image copies into EWRAM.
TEST(ModsSession, AGameHookPreparesTheRomDataTheSessionRuns) {
    const std::string rom = kvtest::rom_path("rom_data_probe");
    std::vector<u8> prepared = kvtest::read_bytes(rom);
    // Builds the expected image the way the hook should. The scan goes word by word from byte 192,
    // and at + 8 keeps both the marker and the word after it in range. A marker at 200 would have
    // bytes 204 to 207 set to 0x22. Only the first match is changed.
    for (size_t at = 192; at + 8 <= prepared.size(); at += 4) {
        if (std::memcmp(prepared.data() + at, "KVRD", 4) == 0) {
            std::memset(prepared.data() + at + 4, 0x22, 4);
            break;
        }
    }
    const std::string prepared_sha1 = gba::sha1(prepared.data(), prepared.size()).hex();
    // If the marker were not found, the loop would change nothing and the digests would be equal,
    // so the message check below could pass for unprepared data.
    ASSERT_NE(prepared_sha1, e2e::file_sha1(rom));
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced interpreter" : "bridge");
        const e2e::Scratch s(KV_ROM_DATA_DRIVER);
        std::map<std::string, std::string> env = {{"KORVANE_EWRAM_DUMP", s.file("ewram.bin")}};
        if (forced) env["KORVANE_FORCE_INTERP"] = "1";
        const auto r = s.run(s.runner_boot(rom, {"--frames", "2"}), env);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // The digest printed by the program must match the one computed here, which covers the
        // whole image and not just the changed word.
        EXPECT_TRUE(contains(r.err, "[korvane:mods] prepared ROM data sha1=" + prepared_sha1 + "\n")) << r.err;
        // This shows that the guest really ran from the prepared data: the probe copied the
        // changed word to the start of EWRAM. Four equal bytes read as 0x22222222 in either byte
        // order.
        EXPECT_EQ(e2e::word_at(kvtest::read_bytes(s.file("ewram.bin")), 0), 0x22222222u);
    }
    const e2e::Scratch s(KV_ROM_DATA_DRIVER);
    // The driver's hook is told through the environment to refuse. The run then has to fail
    // instead of going on with the unprepared image.
    const auto r = s.run(s.runner_boot(rom, {"--frames", "2", "--dump-state", "out.state"}),
                         {{"KV_TEST_ROM_DATA_RESULT", "2"}});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "[korvane:mods] ROM data preparation failed: driver: refused on request\n")) << r.err;
    // No state was dumped, although one was asked for, so the refusal came before the session
    // could finish its frames.
    EXPECT_FALSE(fs::exists(s.file("out.state")));
}

}  // namespace
