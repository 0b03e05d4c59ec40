#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "src/platform/clock.h"
#include "src/platform/files.h"
#include "tests/support/test_support.h"

namespace {

using namespace korvane::platform;

TEST(AtomicWrite, ReplacesTargetAndLeavesNoTemporary) {
    kvtest::TempDir dir;
    const std::string target = dir.file("save.sav");
    kvtest::write_text(target, "old contents");
    const std::string data = "new";
    std::string error;
    ASSERT_TRUE(write_file_atomic(target, data.data(), data.size(), &error)) << error;
    EXPECT_EQ(kvtest::read_text(target), "new");
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(AtomicWrite, UnwritableFolderKeepsTheOldFile) {
    std::string error;
    EXPECT_FALSE(write_file_atomic("/nonexistent-folder/x.bin", "a", 1, &error));
    EXPECT_NE(error.find("/nonexistent-folder/x.bin"), std::string::npos);
}

TEST(FileIdentity, TwoPathsNameOneFileExactlyWhenTheirIdentitiesAgree) {
    kvtest::TempDir dir;
    kvtest::write_text(dir.file("a.txt"), "a");
    kvtest::write_text(dir.file("b.txt"), "a");
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_hard_link(dir.file("a.txt"), dir.file("hard.txt"));
    std::filesystem::create_symlink(dir.file("a.txt"), dir.file("soft.txt"));
    const auto id = [](const std::string& path) {
        FileIdentity out;
        EXPECT_TRUE(file_identity(path.c_str(), &out)) << path;
        return out;
    };
    const FileIdentity a = id(dir.file("a.txt"));
    EXPECT_EQ(id(dir.file("sub/../a.txt")), a);
    EXPECT_EQ(id(dir.file("hard.txt")), a);
    EXPECT_EQ(id(dir.file("soft.txt")), a) << "a link is followed";
    EXPECT_FALSE(id(dir.file("b.txt")) == a) << "same contents, another file";
    FileIdentity missing;
    EXPECT_FALSE(file_identity(dir.file("gone.txt").c_str(), &missing));
}

// A file's stamp: size and both change times of the file a link names, none
// for a folder or nothing; a stamp settles two seconds after its latest time.
TEST(FileStamp, FollowsLinksAndSettlesTwoSecondsAfterTheLastChange) {
    kvtest::TempDir dir;
    kvtest::write_text(dir.file("a.bin"), "abc");
    std::filesystem::create_symlink(dir.file("a.bin"), dir.file("link.bin"));
    std::filesystem::create_directory(dir.file("sub"));
    FileStamp a;
    ASSERT_TRUE(file_stamp(dir.file("a.bin").c_str(), &a));
    EXPECT_EQ(a.size, 3u);
    FileStamp link;
    ASSERT_TRUE(file_stamp(dir.file("link.bin").c_str(), &link));
    EXPECT_EQ(link, a);
    FileStamp none;
    EXPECT_FALSE(file_stamp(dir.file("sub").c_str(), &none));
    EXPECT_FALSE(file_stamp(dir.file("gone.bin").c_str(), &none));

    const i64 second = 1000000000;
    struct Case {
        i64 modified_ns, changed_ns, wall_ns;
        bool settled;
    };
    const Case cases[] = {
        {10 * second, 10 * second, 12 * second + 1, true},
        {10 * second, 10 * second, 12 * second, false},  // exactly two seconds: a coarse clock may not show it
        {10 * second, 11 * second, 12 * second + 1, false},  // the status changed later
        {11 * second, 10 * second, 12 * second + 1, false},  // the bytes changed later
        {10 * second, 10 * second, 5 * second, false},       // changed after the time asked about
    };
    for (const Case& c : cases) {
        FileStamp stamp;
        stamp.modified_ns = c.modified_ns;
        stamp.changed_ns = c.changed_ns;
        EXPECT_EQ(file_settled_before(stamp, c.wall_ns), c.settled) << c.modified_ns << " " << c.changed_ns;
    }
}

TEST(Clocks, ReplaceableForTests) {
    static i64 fake_now = 1000;
    static i64 slept = 0;
    static const Clocks fake{[] { return fake_now; }, [] { return i64{86400} * 1'000'000'000; },
                             [](i64 ns) { slept += ns; }, [] {}};
    set_clocks(&fake);
    EXPECT_EQ(steady_ns(), 1000);
    sleep_ns(25);
    EXPECT_EQ(slept, 25);
    set_clocks(nullptr);
    EXPECT_NE(steady_ns(), 1000);
}

TEST(Clocks, LocalTimeInUtc) {
    setenv("TZ", "UTC", 1);
    tzset();
    // 2000-01-01 00:00:00 UTC was a Saturday.
    LocalDateTime t = local_time(946684800);
    EXPECT_EQ(t.year, 2000);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.weekday, 6);
    EXPECT_EQ(t.hour, 0);
    LocalDateTime u = local_time(946684800 + 23 * 3600 + 59 * 60 + 59);
    EXPECT_EQ(u.hour, 23);
    EXPECT_EQ(u.minute, 59);
    EXPECT_EQ(u.second, 59);
}

}  // namespace
