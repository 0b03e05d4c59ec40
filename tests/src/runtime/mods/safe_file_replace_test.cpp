#include "src/runtime/mods/safe_file_replace.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace {

using korvane::debug::replace_file_preserving;
namespace fs = std::filesystem;

TEST(ReplaceFilePreserving, DirectRenameLeavesOldBackupAlone) {
    kvtest::TempDir dir;
    const std::string target = dir.file("state.bin");
    kvtest::write_text(target, "old");
    kvtest::write_text(target + ".tmp", "new");
    kvtest::write_text(target + ".bak", "leftover");
    std::string error = "untouched";
    EXPECT_TRUE(replace_file_preserving(target + ".tmp", target, &error));
    EXPECT_EQ(kvtest::read_text(target), "new");
    EXPECT_FALSE(kvtest::file_exists(target + ".tmp"));
    EXPECT_EQ(kvtest::read_text(target + ".bak"), "leftover");
    EXPECT_EQ(error, "untouched");
}

TEST(ReplaceFilePreserving, NoTargetAndNoTemporaryGivesSecondForm) {
    kvtest::TempDir dir;
    const std::string target = dir.file("t.sav");
    const std::string tmp = target + ".tmp";
    std::string error;
    EXPECT_FALSE(replace_file_preserving(tmp, target, &error));
    EXPECT_EQ(error, "cannot replace " + target + " (No such file or directory); new data kept in " + tmp);
    EXPECT_FALSE(replace_file_preserving(tmp, target, nullptr));
}

// A target that is not a regular file is never moved aside or replaced; a
// link is followed and stays a link.
TEST(ReplaceFilePreserving, RefusesWhatIsNotARegularFileAndFollowsLinks) {
    struct Case {
        const char* name;
        void (*make)(const kvtest::TempDir&);
        const char* lands_in;  // "" when refused
        const char* refusal;
    };
    const Case cases[] = {
        {"empty folder", [](const kvtest::TempDir& d) { fs::create_directory(d.file("slot")); }, "", ": is a folder"},
        {"folder",
         [](const kvtest::TempDir& d) {
             fs::create_directory(d.file("slot"));
             kvtest::write_text(d.file("slot/keep"), "x");
         },
         "", ": is a folder"},
        {"pipe", [](const kvtest::TempDir& d) { kvtest::make_fifo(d.file("slot")); }, "", ": not a regular file"},
        {"link to a file",
         [](const kvtest::TempDir& d) {
             fs::create_directory(d.file("cloud"));
             kvtest::write_text(d.file("cloud/game.sav"), "old");
             fs::create_symlink("cloud/game.sav", d.file("slot"));
         },
         "cloud/game.sav", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        c.make(dir);
        kvtest::write_text(dir.file("slot.bak"), "the user's backup");
        const std::string tmp = dir.file("cloud-or-not.tmp");
        kvtest::write_text(tmp, "new");
        auto before = kvtest::folder_snapshot(dir.path());
        std::string error;
        const bool replaced = replace_file_preserving(tmp, dir.file("slot"), &error);
        EXPECT_EQ(replaced, c.lands_in[0] != '\0') << error;
        if (replaced) {
            before.erase("cloud-or-not.tmp");
            before[c.lands_in] = "file:new";
        } else {
            EXPECT_EQ(error, "not replaced: " + dir.file("slot") + c.refusal + "; new data kept in " + tmp);
        }
        EXPECT_EQ(kvtest::folder_snapshot(dir.path()), before);
    }
}

// A replace that fails after the old file was parked puts it back, under
// its own name, and leaves every backup beside it as it was: the launcher's
// "<target>.bak" and an earlier parked copy alike.
TEST(ReplaceFilePreserving, FailedReplaceRestoresTheTargetAndKeepsEveryBackup) {
    kvtest::TempDir dir;
    const std::string target = dir.file("game.sav");
    kvtest::write_text(target, "old");
    kvtest::write_text(target + ".bak", "the launcher's copy");
    kvtest::write_text(target + ".parked", "left by an earlier run");
    const auto before = kvtest::folder_snapshot(dir.path());
    std::string error;
    // No temporary file: both renames fail, the second after the parking.
    EXPECT_FALSE(replace_file_preserving(target + ".tmp", target, &error));
    EXPECT_EQ(error, "cannot replace " + target + " (No such file or directory); new data kept in " + target + ".tmp");
    EXPECT_EQ(kvtest::folder_snapshot(dir.path()), before);
}

TEST(ReplaceFilePreserving, NonAsciiPaths) {
    kvtest::TempDir dir;
    const std::string target = dir.file("sauvegarde-\xC3\xA9t\xC3\xA9.sav");
    kvtest::write_text(target + ".tmp", "data");
    EXPECT_TRUE(replace_file_preserving(target + ".tmp", target, nullptr));
    EXPECT_EQ(kvtest::read_text(target), "data");
}

}  // namespace
