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
    EXPECT_EQ(error, "cannot replace " + target + " (No such file or directory); new data kept in " + tmp +
                         ", previous copy in " + target + ".bak");
    EXPECT_FALSE(replace_file_preserving(tmp, target, nullptr));
}

TEST(ReplaceFilePreserving, TargetThatCannotBeParkedIsUnchanged) {
    kvtest::TempDir dir;
    const std::string target = dir.file("slot");
    fs::create_directory(target);
    kvtest::write_text(target + "/keep", "x");
    fs::create_directory(target + ".bak");  // a non-empty folder: neither removable nor a rename target
    kvtest::write_text(target + ".bak/inside", "y");
    kvtest::write_text(target + ".tmp", "new");
    std::string error;
    EXPECT_FALSE(replace_file_preserving(target + ".tmp", target, &error));
    EXPECT_EQ(error, "cannot replace " + target + " (Is a directory); new data kept in " + target + ".tmp");
    EXPECT_EQ(kvtest::read_text(target + "/keep"), "x");
    EXPECT_EQ(kvtest::read_text(target + ".tmp"), "new");
}

TEST(ReplaceFilePreserving, SecondAttemptAfterParkingSucceeds) {
    kvtest::TempDir dir;
    const std::string target = dir.file("slot");
    fs::create_directory(target);  // an empty folder blocks the direct rename of a file
    kvtest::write_text(target + ".tmp", "new");
    std::string error;
    EXPECT_TRUE(replace_file_preserving(target + ".tmp", target, &error)) << error;
    EXPECT_EQ(kvtest::read_text(target), "new");
    EXPECT_FALSE(kvtest::file_exists(target + ".bak"));
}

TEST(ReplaceFilePreserving, NonAsciiPaths) {
    kvtest::TempDir dir;
    const std::string target = dir.file("sauvegarde-\xC3\xA9t\xC3\xA9.sav");
    kvtest::write_text(target + ".tmp", "data");
    EXPECT_TRUE(replace_file_preserving(target + ".tmp", target, nullptr));
    EXPECT_EQ(kvtest::read_text(target), "data");
}

}  // namespace
