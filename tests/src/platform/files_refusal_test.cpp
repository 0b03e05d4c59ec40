// What the file layer does with every kind of thing a path can name: reads
// take only regular files and never wait on a pipe; whole-file writes follow
// links, refuse every other kind of target, and leave every file that was
// there before as it was when they fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include <functional>

#include "src/platform/files.h"
#include "tests/support/test_support.h"

namespace {

using namespace korvane::platform;
namespace fs = std::filesystem;

// One thing at the path "target" of a fresh folder. `make` returns false
// (with the reason) when it cannot be made here.
struct TargetKind {
    const char* name;
    std::function<bool(const kvtest::TempDir&, std::string*)> make;
};

bool plain(const kvtest::TempDir& d, std::string*) {
    kvtest::write_text(d.file("target"), "old");
    return true;
}

std::vector<TargetKind> target_kinds() {
    return {
        {"Missing", [](const kvtest::TempDir&, std::string*) { return true; }},
        {"RegularFile", plain},
        {"LinkToFile",
         [](const kvtest::TempDir& d, std::string*) {
             fs::create_directory(d.file("real"));
             kvtest::write_text(d.file("real/save"), "old");
             fs::create_symlink("real/save", d.file("target"));
             return true;
         }},
        {"LinkChainToFile",
         [](const kvtest::TempDir& d, std::string*) {
             kvtest::write_text(d.file("end"), "old");
             fs::create_symlink(d.file("end"), d.file("middle"));
             fs::create_symlink("middle", d.file("target"));
             return true;
         }},
        {"DanglingLink",
         [](const kvtest::TempDir& d, std::string*) {
             fs::create_symlink("not-yet", d.file("target"));
             return true;
         }},
        {"Folder",
         [](const kvtest::TempDir& d, std::string*) {
             fs::create_directory(d.file("target"));
             kvtest::write_text(d.file("target/inside"), "kept");
             return true;
         }},
        {"EmptyFolder",
         [](const kvtest::TempDir& d, std::string*) { return fs::create_directory(d.file("target")); }},
        {"Fifo",
         [](const kvtest::TempDir& d, std::string*) {
             kvtest::make_fifo(d.file("target"));
             return true;
         }},
        {"LinkToFifo",
         [](const kvtest::TempDir& d, std::string*) {
             kvtest::make_fifo(d.file("pipe"));
             fs::create_symlink("pipe", d.file("target"));
             return true;
         }},
        {"Device",
         [](const kvtest::TempDir& d, std::string* why) { return kvtest::make_device_node(d.file("target"), why); }},
        {"LinkLoop",
         [](const kvtest::TempDir& d, std::string*) {
             fs::create_symlink("target", d.file("other"));
             fs::create_symlink("other", d.file("target"));
             return true;
         }},
    };
}

// What a write or a read of each kind gives: the file the write lands in
// ("" when refused) and the read's result.
struct Expected {
    const char* kind;
    const char* written;  // relative path whose contents become "new", or "" when refused
    ReadResult read;
    const char* refusal;  // what the refusal says after the path
};

const Expected kExpected[] = {
    {"Missing", "target", ReadResult::kMissing, ""},
    {"RegularFile", "target", ReadResult::kRead, ""},
    {"LinkToFile", "real/save", ReadResult::kRead, ""},
    {"LinkChainToFile", "end", ReadResult::kRead, ""},
    {"DanglingLink", "not-yet", ReadResult::kMissing, ""},
    {"Folder", "", ReadResult::kNotRegular, ": is a folder"},
    {"EmptyFolder", "", ReadResult::kNotRegular, ": is a folder"},
    {"Fifo", "", ReadResult::kNotRegular, ": not a regular file"},
    {"LinkToFifo", "", ReadResult::kNotRegular, ": not a regular file"},
    {"Device", "", ReadResult::kNotRegular, ": not a regular file"},
    {"LinkLoop", "", ReadResult::kFailed, ""},
};

const Expected& expected_for(const std::string& kind) {
    for (const Expected& e : kExpected) {
        if (kind == e.kind) return e;
    }
    throw std::runtime_error("no expectation for " + kind);
}

class FileKinds : public ::testing::TestWithParam<TargetKind> {};

TEST_P(FileKinds, AtomicWriteFollowsLinksAndRefusesTheRest) {
    kvtest::TempDir dir;
    std::string why;
    if (!GetParam().make(dir, &why)) GTEST_SKIP() << why;
    const Expected& e = expected_for(GetParam().name);
    auto before = kvtest::folder_snapshot(dir.path());
    std::string error;
    const bool written = write_file_atomic(dir.file("target"), "new", 3, &error);
    EXPECT_EQ(written, e.written[0] != '\0') << error;
    if (written) {
        before[e.written] = "file:new";
        // A link stays the link it was.
    } else if (e.refusal[0] != '\0') {
        EXPECT_EQ(error, dir.file("target") + e.refusal);
    } else {
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(kvtest::folder_snapshot(dir.path()), before) << "no other file changed, no temporary file left";
}

TEST_P(FileKinds, ReadTakesOnlyRegularFilesAndNeverWaits) {
    kvtest::TempDir dir;
    std::string why;
    if (!GetParam().make(dir, &why)) GTEST_SKIP() << why;
    const Expected& e = expected_for(GetParam().name);
    const auto before = kvtest::folder_snapshot(dir.path());
    std::vector<u8> bytes = {9};
    std::string error;
    EXPECT_EQ(read_regular_file(dir.file("target"), &bytes, &error), e.read) << error;
    if (e.read == ReadResult::kRead) {
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old");
    } else {
        EXPECT_EQ(bytes, std::vector<u8>{9}) << "left as it was";
        if (e.refusal[0] != '\0') {
            EXPECT_EQ(error, dir.file("target") + e.refusal);
        }
    }
    ReadResult result = ReadResult::kRead;
    std::FILE* stream = open_regular_stream(dir.file("target"), &result, nullptr);
    EXPECT_EQ(result, e.read);
    EXPECT_EQ(stream != nullptr, e.read == ReadResult::kRead);
    if (stream != nullptr) std::fclose(stream);
    EXPECT_EQ(regular_or_absent(dir.file("target"), nullptr), e.read != ReadResult::kNotRegular);
    EXPECT_EQ(kvtest::folder_snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileKinds, ::testing::ValuesIn(target_kinds()),
                         [](const ::testing::TestParamInfo<TargetKind>& info) { return std::string(info.param.name); });

TEST(FileLayer, ReadRefusesWhatIsLargerThanTheCallerTakes) {
    kvtest::TempDir dir;
    kvtest::write_text(dir.file("f"), "12345");
    std::string text = "kept", error;
    EXPECT_EQ(read_regular_file(dir.file("f"), &text, &error, 4), ReadResult::kTooLarge);
    EXPECT_EQ(error, dir.file("f") + ": file too large");
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(read_regular_file(dir.file("f"), &text, &error, 5), ReadResult::kRead);
    EXPECT_EQ(text, "12345");
}

// A write that fails part way (as on a full disk) keeps the old file and
// leaves no temporary one, at a plain path and behind a link alike.
TEST(FileLayer, FailedWriteLeavesTheOldFileAndNoPartialOne) {
    kvtest::TempDir dir;
    kvtest::write_text(dir.file("plain"), "old plain");
    kvtest::write_text(dir.file("real"), "old real");
    fs::create_symlink("real", dir.file("link"));
    const auto before = kvtest::folder_snapshot(dir.path());
    const std::string big(64 * 1024, 'x');
    for (const char* name : {"plain", "link", "new"}) {
        SCOPED_TRACE(name);
        std::string error;
        bool written = true;
        kvtest::with_file_size_limit(4096, [&] { written = write_file_atomic(dir.file(name), big.data(), big.size(), &error); });
        EXPECT_FALSE(written);
        EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
        EXPECT_EQ(kvtest::folder_snapshot(dir.path()), before);
    }
}

// A temporary file left by an earlier process of the same id is made anew:
// a link put at its name is never written through.
TEST(FileLayer, LeftoverTemporaryLinkIsNotWrittenThrough) {
    kvtest::TempDir dir;
    kvtest::write_text(dir.file("elsewhere"), "precious");
    fs::create_symlink(dir.file("elsewhere"), dir.file("t.tmp." + std::to_string(::getpid())));
    std::string error;
    ASSERT_TRUE(write_file_atomic(dir.file("t"), "new", 3, &error)) << error;
    EXPECT_EQ(kvtest::read_text(dir.file("t")), "new");
    EXPECT_EQ(kvtest::read_text(dir.file("elsewhere")), "precious");
}

}  // namespace
