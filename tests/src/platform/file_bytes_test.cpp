// A mapped file's bytes are the program's own: what is done to the file
// afterwards (rewritten in place, cut short) never reaches them, a writer is
// not kept waiting once the pages are private, and a file another holds open
// for writing is read instead of mapped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/platform/file_bytes.h"
#include "src/runtime/session/host_platform.h"
#include "tests/support/test_support.h"

namespace {

using korvane::platform::FileBytes;

std::vector<std::uint8_t> noise(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    return bytes;
}

// Whether a writer could open the file now without waiting for a lease.
bool writer_goes_straight_in(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Maps `path` as the start-up's read does; false where the file was read.
bool map_file(const std::string& path, FileBytes* bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const off_t size = lseek(fd, 0, SEEK_END);
    const bool mapped = size > 0 && bytes->map(fd, static_cast<std::size_t>(size));
    close(fd);
    return mapped;
}

TEST(FileBytes, AMappedFileKeepsItsBytesWhateverBecomesOfTheFile) {
    kvtest::TempDir dir;
    // Sizes on and off the page and the copy's stretch of 2 MiB.
    for (const std::size_t size : {std::size_t{4096}, std::size_t{1} << 20, (std::size_t{5} << 20) + 3}) {
        SCOPED_TRACE(size);
        const std::string path = dir.file("image.gba");
        const std::vector<std::uint8_t> image = noise(size, static_cast<std::uint32_t>(size));
        kvtest::write_bytes(path, image);
        FileBytes bytes;
        if (!map_file(path, &bytes)) GTEST_SKIP() << "no lease on this file system: files are read here";
        ASSERT_TRUE(bytes.mapped());
        EXPECT_EQ(bytes, image) << "the file's bytes from the start";
        bytes.wait_private();
        EXPECT_TRUE(writer_goes_straight_in(path)) << "the lease ends once the pages are private";
        // Rewritten in place, then cut to nothing: the bytes stay, every
        // page readable.
        kvtest::write_bytes(path, noise(size, 7));
        ASSERT_EQ(truncate(path.c_str(), 0), 0);
        EXPECT_EQ(bytes, image);
        FileBytes moved = std::move(bytes);
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(moved, image);
    }
}

// Ended before its pages are private (a one-frame run), a mapping leaves no
// lease behind.
TEST(FileBytes, AnEarlyEndLeavesNoLease) {
    kvtest::TempDir dir;
    const std::string path = dir.file("large.gba");
    const std::vector<std::uint8_t> image = noise(std::size_t{32} << 20, 3);
    kvtest::write_bytes(path, image);
    {
        FileBytes bytes;
        if (!map_file(path, &bytes)) GTEST_SKIP() << "no lease on this file system: files are read here";
        EXPECT_EQ(bytes[0], image[0]);
        EXPECT_EQ(bytes[image.size() - 1], image.back());
    }
    EXPECT_TRUE(writer_goes_straight_in(path));
}

// A file someone holds open for writing gets no lease: it is read, and the
// read's progress runs as for any read.
TEST(FileBytes, AFileOpenForWritingIsReadInstead) {
    kvtest::TempDir dir;
    const std::string path = dir.file("image.gba");
    const std::vector<std::uint8_t> image = noise((std::size_t{1} << 20) + 5, 11);
    kvtest::write_bytes(path, image);
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held);
        const int writer = held ? open(path.c_str(), O_WRONLY) : -1;
        FileBytes bytes;
        std::string error;
        std::vector<std::uint64_t> reported;
        korvane::read_file(path, &bytes, &error, ~std::uint64_t{0},
                           [&](const FileBytes& seen, std::uint64_t read, bool done) {
                               EXPECT_EQ(&seen, &bytes);
                               EXPECT_EQ(seen.size(), image.size()) << "the size from the first call";
                               reported.push_back(read | (done ? std::uint64_t{1} << 63 : 0));
                           });
        if (writer >= 0) close(writer);
        EXPECT_TRUE(error.empty()) << error;
        EXPECT_EQ(bytes, image);
        if (held) {
            EXPECT_FALSE(bytes.mapped());
        }
        ASSERT_GE(reported.size(), 2u);
        EXPECT_EQ(reported.front(), 0u);
        EXPECT_EQ(reported.back(), image.size() | std::uint64_t{1} << 63);
        bytes.wait_private();
        EXPECT_TRUE(writer_goes_straight_in(path));
    }
}

}  // namespace
