// The launcher model's file helpers, on files in a scratch folder set as the
// launcher's program folder.
#include "launcher/core/launcher_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "src/platform/paths.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A folder below `base` whose path is exactly `length` bytes long.
std::string folder_of_length(const std::string& base, std::size_t length) {
    std::string path = base;
    while (path.size() < length) {
        const std::size_t room = length - path.size() - 1;  // one byte for the separator
        const std::size_t part = room > 200 ? (room - 200 < 2 ? 150 : 200) : room;
        path += "/" + std::string(part, 'd');
    }
    fs::create_directories(path);
    return path;
}

// The program folder is the test's scratch folder; the working folder is
// another scratch folder holding unrelated sidecars that must survive.
class LauncherFiles : public ::testing::Test {
protected:
    void SetUp() override {
        launcher_set_program_dir(program.path().c_str());
        previous_cwd = fs::current_path();
        fs::current_path(elsewhere.path());
        for (const char* name : {"rom.cfg", "disc.cfg", "bios.cfg"}) {
            kvtest::write_text(elsewhere.file(name), "unrelated\n");
        }
    }
    void TearDown() override {
        for (const char* name : {"rom.cfg", "disc.cfg", "bios.cfg"}) {
            EXPECT_EQ(kvtest::read_text(elsewhere.file(name)), "unrelated\n") << "working folder's " << name;
        }
        std::set<std::string> expected = placed_elsewhere;
        expected.insert({"rom.cfg", "disc.cfg", "bios.cfg"});
        EXPECT_EQ(names_in(elsewhere.path()), expected);
        fs::current_path(previous_cwd);
        launcher_set_program_dir(nullptr);
    }

    std::unique_ptr<LauncherModel> model() { return std::make_unique<LauncherModel>(); }

    // A file the test itself puts into the working folder.
    std::string place_elsewhere(const std::string& name) {
        placed_elsewhere.insert(name);
        kvtest::write_text(elsewhere.file(name), "image");
        return elsewhere.file(name);
    }

    kvtest::TempDir program;
    kvtest::TempDir elsewhere;
    fs::path previous_cwd;
    std::set<std::string> placed_elsewhere;
};

TEST_F(LauncherFiles, ProgramFolderDefaultsToTheExecutables) {
    EXPECT_EQ(std::string(launcher_program_dir()), program.path());
    launcher_set_program_dir(nullptr);
    EXPECT_EQ(std::string(launcher_program_dir()), korvane::platform::executable_dir());
    launcher_set_program_dir(program.path().c_str());
}

TEST_F(LauncherFiles, SidecarWritesRemovesAndRefuses) {
    const std::string dir = program.path();
    EXPECT_TRUE(lm_write_sidecar_in_dir(dir.c_str(), "rom.cfg", "/games/a.gba"));
    EXPECT_EQ(kvtest::read_text(program.file("rom.cfg")), "/games/a.gba\n");
    EXPECT_TRUE(lm_write_sidecar_in_dir((dir + "/").c_str(), "rom.cfg", "/games/b.gba"));
    EXPECT_EQ(kvtest::read_text(program.file("rom.cfg")), "/games/b.gba\n");
    EXPECT_TRUE(lm_write_sidecar_in_dir(dir.c_str(), "rom.cfg", ""));  // empty text removes
    EXPECT_FALSE(kvtest::file_exists(program.file("rom.cfg")));
    EXPECT_TRUE(lm_write_sidecar_in_dir(dir.c_str(), "rom.cfg", nullptr));  // already gone

    // A folder where the file should be stays, written or "removed".
    fs::create_directory(program.file("bios.cfg"));
    EXPECT_FALSE(lm_write_sidecar_in_dir(dir.c_str(), "bios.cfg", "/b.bin"));
    EXPECT_FALSE(lm_write_sidecar_in_dir(dir.c_str(), "bios.cfg", ""));
    EXPECT_TRUE(fs::is_directory(program.file("bios.cfg")));
    // A file where the folder should be; no folder; no name; a broken name.
    kvtest::write_text(program.file("plain"), "x");
    EXPECT_FALSE(lm_write_sidecar_in_dir(program.file("plain").c_str(), "rom.cfg", "/a.gba"));
    EXPECT_FALSE(lm_write_sidecar_in_dir(nullptr, "rom.cfg", "/a.gba"));  // never the working folder
    EXPECT_FALSE(lm_write_sidecar_in_dir("", "rom.cfg", "/a.gba"));
    EXPECT_FALSE(lm_write_sidecar_in_dir(dir.c_str(), "", "/a.gba"));
    EXPECT_FALSE(lm_write_sidecar_in_dir(dir.c_str(), "rom\xC3(.cfg", "/a.gba"));
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"bios.cfg", "plain"}));
}

TEST_F(LauncherFiles, SidecarPathLimitCountsOneSeparator) {
    // folder + "/" + "rom.cfg" is 1099 bytes: it fits, with or without the
    // folder's own trailing separator; one byte more does not.
    const std::string fits = folder_of_length(program.path() + "/a", 1099 - 8);
    EXPECT_TRUE(lm_write_sidecar_in_dir(fits.c_str(), "rom.cfg", "/x.gba"));
    EXPECT_TRUE(lm_write_sidecar_in_dir((fits + "/").c_str(), "rom.cfg", "/y.gba"));
    EXPECT_EQ(kvtest::read_text(fits + "/rom.cfg"), "/y.gba\n");
    const std::string too_long = folder_of_length(program.path() + "/b", 1100 - 8);
    EXPECT_FALSE(lm_write_sidecar_in_dir(too_long.c_str(), "rom.cfg", "/x.gba"));
    EXPECT_TRUE(fs::is_empty(too_long));
}

TEST_F(LauncherFiles, CacheCandidatePaths) {
    struct Case {
        const char* folder;
        const char* name;
        std::size_t size;
        const char* out;  // null: refused
    };
    const Case cases[] = {
        {"/p", "rom.cfg", 64, "/p/rom.cfg"},
        {"/p/", "rom.cfg", 64, "/p/rom.cfg"},
        {"/p", "sub/last.cfg", 64, "/p/sub/last.cfg"},  // a folder part stays inside the program folder
        {"/p", "/abs/last.cfg", 64, "/abs/last.cfg"},
        {"/p", "C:\\abs\\last.cfg", 64, "C:\\abs\\last.cfg"},
        {"", "/abs/last.cfg", 64, "/abs/last.cfg"},
        {"", "rom.cfg", 64, nullptr},  // no working-folder candidate
        {nullptr, "rom.cfg", 64, nullptr},
        {"/p", "", 64, nullptr},
        {"/p", "rom.cfg", 10, nullptr},  // "/p/rom.cfg" needs 11
        {"/p", "rom.cfg", 11, "/p/rom.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder ? c.folder : "(null)") + " + " + c.name);
        char out[64] = "untouched";
        EXPECT_EQ(lm_cache_candidate_path(c.folder, c.name, out, c.size), c.out != nullptr);
        if (c.out != nullptr) {
            EXPECT_STREQ(out, c.out);
        }
    }
}

TEST_F(LauncherFiles, CachedRomNameIsReadFromTheProgramFolderOnly) {
    fs::create_directories(program.file("games"));
    kvtest::write_text(program.file("games/a.gba"), "rom");
    place_elsewhere("b.gba");
    struct Case {
        const char* name;
        const char* file;  // written in the program folder
        std::string line;
        std::string found;  // empty: nothing
    };
    const Case cases[] = {
        {"rom.cfg", "rom.cfg", "games/a.gba\r\n", program.file("games/a.gba")},  // relative to the file's folder
        {"rom.cfg", "rom.cfg", elsewhere.file("b.gba") + "\n", elsewhere.file("b.gba")},
        {"sub/last.cfg", "sub/last.cfg", "../games/a.gba\n", program.file("games/a.gba")},
        {"rom.cfg", "rom.cfg", "b.gba\n", ""},  // not in the program folder, whatever the working folder holds
        {"rom.cfg", "rom.cfg", "games\n", ""},  // a folder is no image
        {"rom.cfg", "rom.cfg", "\n", ""},
        {"disc.cfg", "other.cfg", "games/a.gba\n", ""},  // only the working folder has a disc.cfg
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.line);
        fs::create_directories(fs::path(program.file(c.file)).parent_path());
        kvtest::write_text(program.file(c.file), c.line);
        char out[512] = "";
        EXPECT_EQ(lm_try_cached_rom_name(c.name, out, sizeof out), !c.found.empty());
        if (!c.found.empty()) {
            EXPECT_EQ(std::string(out), c.found);
        }
        fs::remove(program.file(c.file));
    }
    kvtest::write_text(program.file("rom.cfg"), "games/a.gba\n");
    char small[8];
    EXPECT_FALSE(lm_try_cached_rom_name("rom.cfg", small, sizeof small));
}

TEST_F(LauncherFiles, VerifiedCartridgeIsRememberedInTheProgramFolder) {
    place_elsewhere("game.gba");
    auto m = model();
    safe_copy(m->rom_path, sizeof m->rom_path, "game.gba");  // relative to the working folder
    m->rom_selected = 1;
    m->rom_verdict = LAUNCHER_ROM_NOT_VERIFIED;
    lm_persist_cart_rom(m.get());  // nothing expected: any image counts
    EXPECT_EQ(kvtest::read_text(program.file("rom.cfg")), elsewhere.file("game.gba") + "\n");

    fs::remove(program.file("rom.cfg"));
    m->rom_crc32_set = 1;  // now the image must be verified
    lm_persist_cart_rom(m.get());
    EXPECT_FALSE(kvtest::file_exists(program.file("rom.cfg")));
    m->rom_verdict = LAUNCHER_ROM_VERIFIED;
    m->rom_cache_path = "sub/last.cfg";
    fs::create_directories(program.file("sub"));
    lm_persist_cart_rom(m.get());
    EXPECT_EQ(kvtest::read_text(program.file("sub/last.cfg")), elsewhere.file("game.gba") + "\n");
    char out[512];
    ASSERT_TRUE(lm_try_cached_rom_name("sub/last.cfg", out, sizeof out));
    EXPECT_EQ(std::string(out), elsewhere.file("game.gba"));

    fs::remove(program.file("sub/last.cfg"));
    m->setup_offered = 1;  // the setup persists its own files
    lm_persist_cart_rom(m.get());
    EXPECT_FALSE(kvtest::file_exists(program.file("sub/last.cfg")));
}

// Without expected fingerprints an image is remembered unless its verdict
// refuses it.
TEST_F(LauncherFiles, RefusedCartridgeIsNeverRemembered) {
    place_elsewhere("game.gba");
    auto m = model();
    safe_copy(m->rom_path, sizeof m->rom_path, elsewhere.file("game.gba").c_str());
    m->rom_selected = 1;
    const struct {
        int verdict;
        bool remembered;
    } cases[] = {
        {LAUNCHER_ROM_NOT_VERIFIED, true}, {LAUNCHER_ROM_ARCHIVE, false},     {LAUNCHER_ROM_UNREADABLE, false},
        {LAUNCHER_ROM_NOT_JUDGED, false},  {LAUNCHER_ROM_NOT_RECOGNIZED, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verdict);
        fs::remove(program.file("rom.cfg"));
        m->rom_verdict = c.verdict;
        lm_persist_cart_rom(m.get());
        EXPECT_EQ(kvtest::file_exists(program.file("rom.cfg")), c.remembered);
    }
}

TEST_F(LauncherFiles, SetupSidecarsGoToTheProgramAndBuiltGameFolders) {
    place_elsewhere("game.gba");
    kvtest::write_text(program.file("bios.cfg"), "/old/bios.bin\n");
    kvtest::TempDir built;
    auto m = model();
    safe_copy(m->rom_path, sizeof m->rom_path, "game.gba");
    safe_copy(m->built_game_path, sizeof m->built_game_path, built.file("Game").c_str());
    m->bios_required = 1;  // with an empty BIOS path: bios.cfg goes
    lm_persist_setup_sidecars(m.get());
    for (const std::string& folder : {program.path(), built.path()}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(kvtest::read_text(folder + "/rom.cfg"), elsewhere.file("game.gba") + "\n");
        EXPECT_EQ(kvtest::read_text(folder + "/disc.cfg"), elsewhere.file("game.gba") + "\n");
        EXPECT_FALSE(kvtest::file_exists(folder + "/bios.cfg"));
    }

    // A host that persists its own choices gets the texts, and no file moves.
    struct Persisted {
        std::string rom, bios;
    } persisted;
    m->setup_persist_by_host = 1;
    m->setup_persist_user = &persisted;
    m->setup_persist_fn = [](void* user, const char* rom, const char* bios) {
        *static_cast<Persisted*>(user) = {rom, bios};
    };
    safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, "/bios/gba.bin");
    lm_persist_setup_sidecars(m.get());
    EXPECT_EQ(persisted.rom, elsewhere.file("game.gba"));
    EXPECT_EQ(persisted.bios, "/bios/gba.bin");
    EXPECT_FALSE(kvtest::file_exists(program.file("bios.cfg")));
}

TEST_F(LauncherFiles, DiscsReadyCountsReadableChosenOrDefaultPaths) {
    kvtest::write_text(program.file("d1.cue"), "disc");
    kvtest::write_text(program.file("d2.cue"), "disc");
    const std::string d2 = program.file("d2.cue");
    const RecompLauncherCDisc discs[] = {{1, "Disc 1", nullptr}, {2, "Disc 2", d2.c_str()}, {3, "Disc 3", "/none"}};
    auto m = model();
    EXPECT_EQ(launcher_model_discs_ready_count(m.get()), 0);
    m->discs = discs;
    m->disc_count = 3;
    EXPECT_EQ(launcher_model_discs_ready_count(m.get()), 1);
    safe_copy(m->disc_paths[0], sizeof m->disc_paths[0], program.file("d1.cue").c_str());
    EXPECT_EQ(launcher_model_discs_ready_count(m.get()), 2);
    safe_copy(m->disc_paths[2], sizeof m->disc_paths[2], program.path().c_str());  // a folder
    EXPECT_EQ(launcher_model_discs_ready_count(m.get()), 2);
    EXPECT_EQ(launcher_model_discs_ready_count(nullptr), 0);
}

TEST_F(LauncherFiles, TextHelpers) {
    const struct {
        const char* path;
        const char* stem;
    } stems[] = {
        {"/games/Brindle.GBA", "brindle"}, {"C:\\Games\\Vault.v1.gba", "vault.v1"}, {".hidden", ".hidden"},
        {"dir/.hidden.sav", ".hidden"},    {"noext", "noext"},                      {"", ""},
        {"/trailing/", ""},
    };
    for (const auto& s : stems) {
        char out[128] = "#";
        EXPECT_EQ(lm_path_stem(s.path, out), static_cast<int>(std::strlen(s.stem))) << s.path;
        EXPECT_STREQ(out, s.stem) << s.path;
    }
    char out[128];
    const std::string long_name = "/" + std::string(300, 'N') + ".gba";
    EXPECT_EQ(lm_path_stem(long_name.c_str(), out), 127);
    EXPECT_EQ(std::string(out), std::string(127, 'n'));

    EXPECT_TRUE(lps_streq_ci("GBA", "gba"));
    EXPECT_FALSE(lps_streq_ci("gb", "gba"));
    EXPECT_FALSE(lps_streq_ci("gbaa", "gba"));
    EXPECT_FALSE(lps_streq_ci("\xC0", "\xE0"));  // only A..Z fold
    EXPECT_FALSE(lps_streq_ci(nullptr, "gba"));

    EXPECT_TRUE(lm_same_cache_name("/a/ROM.cfg", "C:\\b\\rom.CFG"));
    EXPECT_TRUE(lm_same_cache_name("rom.cfg", "rom.cfg"));
    EXPECT_FALSE(lm_same_cache_name("/a/rom.cfg", "/a/disc.cfg"));
    EXPECT_FALSE(lm_same_cache_name("", "rom.cfg"));

    char buffer[12] = "abc";
    lm_appendf(buffer, sizeof buffer, "%d-%s", 42, "xyz");
    EXPECT_STREQ(buffer, "abc42-xyz");
    lm_appendf(buffer, sizeof buffer, "%s", "longer");  // cut to the room left
    EXPECT_STREQ(buffer, "abc42-xyzlo");
    lm_appendf(buffer, sizeof buffer, "%s", "more");  // full: unchanged
    EXPECT_STREQ(buffer, "abc42-xyzlo");
}

TEST_F(LauncherFiles, WholeFileReadsAreBounded) {
    kvtest::write_bytes(program.file("ten"), std::vector<u8>(10, 7));
    kvtest::write_bytes(program.file("empty"), {});
    struct Case {
        std::string path;
        std::uint64_t max;
        bool ok;
        std::size_t size;
    };
    const Case cases[] = {
        {program.file("ten"), 0, true, 10},     {program.file("ten"), 10, true, 10},
        {program.file("ten"), 9, false, 0},     {program.file("empty"), 1, true, 0},
        {program.path(), 0, false, 0},          {program.file("missing"), 0, false, 0},
        {program.file("te\xFFn"), 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " max " + std::to_string(c.max));
        std::uint8_t* data = reinterpret_cast<std::uint8_t*>(&data);
        std::size_t size = 99;
        EXPECT_EQ(lm_read_whole_file(c.path.c_str(), &data, &size, c.max), c.ok);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(data != nullptr, c.ok);
        if (c.ok && size > 0) {
            EXPECT_EQ(data[9], 7);
        }
        std::free(data);
    }
}

TEST_F(LauncherFiles, WidePathsAreStrictUtf8) {
    uint16_t* wide = lm_native_save_path_wide("a/\xC3\xA9/\xF0\x9F\x98\x80");
    ASSERT_NE(wide, nullptr);
    const std::vector<uint16_t> expected{'a', '/', 0xE9, '/', 0xD83D, 0xDE00, 0};
    EXPECT_EQ(std::vector<uint16_t>(wide, wide + expected.size()), expected);
    std::free(wide);
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\xF5\x80\x80\x80", "\x80", "ok\xFE"}) {
        errno = 0;
        EXPECT_EQ(lm_native_save_path_wide(bad), nullptr);
        EXPECT_EQ(errno, EINVAL);
    }
    kvtest::write_text(program.file("gone"), "x");
    fs::create_directory(program.file("kept"));
    EXPECT_TRUE(lm_remove_utf8(program.file("gone").c_str()));
    EXPECT_FALSE(lm_remove_utf8(program.file("kept").c_str()));
    EXPECT_FALSE(lm_remove_utf8(program.file("gone").c_str()));
    EXPECT_TRUE(fs::is_directory(program.file("kept")));
}

// Import: the target is replaced whole or not at all, and nothing is left.
class LauncherImport : public LauncherFiles {
protected:
    void TearDown() override {
        korvane_launcher::set_file_ops(nullptr);
        LauncherFiles::TearDown();
    }
    std::string source(const std::vector<u8>& bytes) {
        kvtest::write_bytes(program.file("new.sav"), bytes);
        return program.file("new.sav");
    }
};

TEST_F(LauncherImport, NewTargetGetsNoBackup) {
    const std::string target = program.file("game.sav");
    EXPECT_TRUE(lm_import_file_atomic(source({1, 2, 3}).c_str(), target.c_str()));
    EXPECT_EQ(kvtest::read_bytes(target), (std::vector<u8>{1, 2, 3}));
    EXPECT_EQ(names_in(program.path()), (std::set<std::string>{"new.sav", "game.sav"}));
}

TEST_F(LauncherImport, ExistingTargetIsBackedUpAndLeftoversBlockNothing) {
    const std::string target = program.file("game.sav");
    kvtest::write_bytes(target, {9, 9});
    kvtest::write_text(target + ".import.tmp", "left by an interrupted import");
    EXPECT_TRUE(lm_import_file_atomic(source({4, 5, 6, 7}).c_str(), target.c_str()));
    EXPECT_EQ(kvtest::read_bytes(target), (std::vector<u8>{4, 5, 6, 7}));
    EXPECT_EQ(kvtest::read_bytes(target + ".bak"), (std::vector<u8>{9, 9}));
    EXPECT_TRUE(lm_import_file_atomic(source({8}).c_str(), target.c_str()));
    EXPECT_EQ(kvtest::read_bytes(target + ".bak"), (std::vector<u8>{4, 5, 6, 7}));
    EXPECT_EQ(names_in(program.path()),
              (std::set<std::string>{"new.sav", "game.sav", "game.sav.bak", "game.sav.import.tmp"}));
}

TEST_F(LauncherImport, NameLimitCountsTheBackupName) {
    // target + ".bak" needs 600 bytes with its terminator: refused, untouched.
    const std::string folder = folder_of_length(program.path() + "/n", 600 - 1 - 4 - 9);
    const std::string target = folder + "/game.sav";
    ASSERT_EQ(target.size() + 4 + 1, 600u);
    kvtest::write_bytes(target, {9});
    EXPECT_FALSE(lm_import_file_atomic(source({1}).c_str(), target.c_str()));
    EXPECT_EQ(kvtest::read_bytes(target), (std::vector<u8>{9}));
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"game.sav"}));
}

TEST_F(LauncherImport, BadInputFailsWithNothingWritten) {
    const std::string target = program.file("game.sav");
    kvtest::write_bytes(target, {9});
    fs::create_directory(program.file("folder.sav"));
    kvtest::write_text(program.file("plain"), "x");
    const std::string good = source({1});
    struct Case {
        const char* name;
        std::string source, target;
    };
    const Case cases[] = {
        {"invalid UTF-8 source", program.file("new\xC3.sav"), target},
        {"invalid UTF-8 target", good, program.file("game\xC3.sav")},
        {"source is a folder", program.file("folder.sav"), target},
        {"target is a folder", good, program.file("folder.sav")},
        {"target's folder is a file", good, program.file("plain/game.sav")},
        {"missing source", program.file("missing.sav"), target},
        {"empty target", good, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(lm_import_file_atomic(c.source.c_str(), c.target.c_str()));
        EXPECT_EQ(kvtest::read_bytes(target), (std::vector<u8>{9}));
        EXPECT_EQ(names_in(program.path()), (std::set<std::string>{"game.sav", "new.sav", "folder.sav", "plain"}));
        EXPECT_TRUE(fs::is_empty(program.file("folder.sav")));
    }
}

TEST_F(LauncherImport, FailedCopyOrRenameLeavesTheTargetAlone) {
    const std::string target = program.file("game.sav");
    kvtest::write_bytes(target, {9, 9, 9});
    // The disk fills half-way through the copy.
    static const korvane_launcher::FileOps short_write = {
        [](const std::string& path, const void* data, u64 size, std::string* error, bool* created,
           korvane::platform::CreateMode mode) {
            korvane::platform::write_file_synced(path, data, size / 2, error, created, mode);
            korvane::platform::remove_file(path);  // as the platform layer does after a failed write
            return false;
        },
        korvane::platform::rename_replacing,
    };
    // The rename is refused.
    static const korvane_launcher::FileOps failed_rename = {
        [](const std::string& path, const void* data, u64 size, std::string* error, bool* created,
           korvane::platform::CreateMode mode) {
            return korvane::platform::write_file_synced(path, data, size, error, created, mode);
        },
        [](const std::string&, const std::string&, std::string*) { return false; },
    };
    for (const korvane_launcher::FileOps* ops : {&short_write, &failed_rename}) {
        korvane_launcher::set_file_ops(ops);
        EXPECT_FALSE(lm_import_file_atomic(source({1, 2, 3, 4}).c_str(), target.c_str()));
        EXPECT_EQ(kvtest::read_bytes(target), (std::vector<u8>{9, 9, 9}));
        std::set<std::string> names = names_in(program.path());
        names.erase("game.sav.bak");  // a backup of the untouched target may stay
        EXPECT_EQ(names, (std::set<std::string>{"game.sav", "new.sav"}));
    }
}

TEST_F(LauncherFiles, PakInspectionKeepsTheHostsAnswer) {
    auto m = model();
    m->tpak_inspect_fn = [](const char* rom, const char* save, RecompLauncherCTpakInfo* out) {
        out->bytes[0] = static_cast<std::uint8_t>(std::strlen(rom));
        out->bytes[1] = save == nullptr ? 0xEE : 1;
        return rom[0] == 'o' ? 1 : 0;
    };
    safe_copy(m->settings.tpak_rom_path[1], sizeof m->settings.tpak_rom_path[1], "ok.gb");
    m->tpak_info[1].bytes[5] = 0x55;  // stale
    lm_inspect_tpak(m.get(), 1);
    EXPECT_EQ(m->tpak_info_valid[1], 1);
    EXPECT_EQ(m->tpak_info[1].bytes[0], 5);
    EXPECT_EQ(m->tpak_info[1].bytes[1], 0xEE);
    EXPECT_EQ(m->tpak_info[1].bytes[5], 0);
    safe_copy(m->settings.tpak_rom_path[1], sizeof m->settings.tpak_rom_path[1], "no.gb");
    lm_inspect_tpak(m.get(), 1);
    EXPECT_EQ(m->tpak_info_valid[1], 0);
    EXPECT_EQ(m->tpak_info[1].bytes[0], 0);
    lm_inspect_tpak(m.get(), 4);  // no such port
}

}  // namespace
