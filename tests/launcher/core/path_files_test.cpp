#include "launcher/core/path_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using korvane_seam::read_single_line;
using korvane_seam::write_single_line;

class PathFiles : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(games() + "/roms");
        fs::create_directories(dir.path() + "/other");
        kvtest::write_text(games() + "/roms/game.gba", "rom");
        kvtest::write_text(dir.file("other/game.gba"), "rom");
    }
    std::string games() const { return dir.path() + "/games"; }
    std::string cfg() const { return games() + "/rom.cfg"; }

    kvtest::TempDir dir;
};

TEST_F(PathFiles, StoredForms) {
    struct Case {
        std::string present;  // first line already in the file; "-" for no file
        std::string line;
        std::string stored;
    };
    const std::string root = fs::weakly_canonical(dir.path()).string();
    const Case cases[] = {
        // Inside the file's folder: relative, "/" separated.
        {"-", games() + "/roms/game.gba", "roms/game.gba"},
        {"-", games() + "/roms/./x/../game.gba", "roms/game.gba"},
        {"-", games() + "/roms/new.gba", "roms/new.gba"},  // need not exist
        // Elsewhere: absolute and normal; a relative form never starts with "..".
        {"-", dir.file("other/game.gba"), dir.file("other/game.gba")},
        {"-", games() + "/../other/game.gba", dir.file("other/game.gba")},
        // A relative line is relative to the file's folder, not the working folder.
        {"-", "roms/game.gba", "roms/game.gba"},
        {"-", "../other/game.gba", root + "/other/game.gba"},
        // A relative present line naming the same file keeps its form.
        {"./roms//game.gba  \t", games() + "/roms/game.gba", "./roms//game.gba"},
        {"roms/../roms/game.gba", "roms/game.gba", "roms/../roms/game.gba"},
        // An absolute present line is worked out again.
        {games() + "/roms/game.gba", games() + "/roms/game.gba", "roms/game.gba"},
        // A relative present line naming another file is replaced.
        {"roms/game.gba", dir.file("other/game.gba"), dir.file("other/game.gba")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.present + " <- " + c.line);
        fs::remove(cfg());
        if (c.present != "-") kvtest::write_text(cfg(), c.present + "\nsecond line\n");
        write_single_line(cfg(), c.line);
        EXPECT_EQ(kvtest::read_text(cfg()), c.stored + "\n");  // later lines are gone
        EXPECT_EQ(read_single_line(cfg()), c.stored);
    }
}

TEST_F(PathFiles, EmptyLineTouchesNothing) {
    write_single_line(cfg(), "");
    EXPECT_FALSE(fs::exists(cfg()));
    kvtest::write_text(cfg(), "keep\r\nme\n");
    write_single_line(cfg(), "");
    EXPECT_EQ(kvtest::read_text(cfg()), "keep\r\nme\n");
}

// Every start remembers the same paths: a file that already holds the text
// is not replaced (a replacement is a new file, with another inode).
TEST_F(PathFiles, SameTextIsNotWrittenAgain) {
    const auto inode = [this] {
        struct stat st {};
        return ::stat(cfg().c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    write_single_line(cfg(), games() + "/roms/game.gba");
    const ino_t first = inode();
    ASSERT_NE(first, ino_t{0});
    write_single_line(cfg(), games() + "/roms/game.gba");
    EXPECT_EQ(inode(), first);
    EXPECT_EQ(kvtest::read_text(cfg()), "roms/game.gba\n");
    write_single_line(cfg(), dir.file("other/game.gba"));
    EXPECT_NE(inode(), first);
    EXPECT_EQ(read_single_line(cfg()), dir.file("other/game.gba"));
}

TEST_F(PathFiles, UnwritableFileIsLeftSilently) {
    write_single_line(dir.file("no/such/folder/rom.cfg"), games() + "/roms/game.gba");
    EXPECT_FALSE(fs::exists(dir.file("no")));
}

TEST_F(PathFiles, Reading) {
    EXPECT_EQ(read_single_line(dir.file("absent.cfg")), "");
    kvtest::write_text(cfg(), "roms/game.gba\r\nmore\n");
    EXPECT_EQ(read_single_line(cfg()), "roms/game.gba");
    kvtest::write_text(cfg(), "only line no end");
    EXPECT_EQ(read_single_line(cfg()), "only line no end");
    kvtest::write_text(cfg(), "\nsecond\n");
    EXPECT_EQ(read_single_line(cfg()), "");
    EXPECT_EQ(read_single_line(dir.path()), "");
}

}  // namespace
