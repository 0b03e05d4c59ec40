// The URL opener over a fake "xdg-open" (a shell script, alone on PATH) that
// records its arguments and exits with a scripted code: what is handed on,
// and how the opener's answers and its absence reach the caller.
#include "src/platform/url_opener.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "src/platform/env.h"
#include "tests/support/test_support.h"

namespace {

using namespace korvane::platform;

// Appends its arguments, one per line, then exits with the code in `code`.
constexpr char kFakeOpener[] =
    "#!/bin/sh\n"
    "dir=${0%/*}\n"
    "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$dir/opened.log\"; done\n"
    "code=0\n"
    "[ -f \"$dir/code\" ] && read -r code < \"$dir/code\"\n"
    "exit $code\n";

class UrlOpener : public ::testing::Test {
protected:
    void SetUp() override {
        saved_path = env_get("PATH");
        env_set("PATH", bin.path());
    }
    void TearDown() override {
        if (saved_path) {
            env_set("PATH", *saved_path);
        } else {
            env_unset("PATH");
        }
    }
    void install(const std::string& code) {
        kvtest::write_text(bin.file("xdg-open"), kFakeOpener);
        ::chmod(bin.file("xdg-open").c_str(), 0755);
        kvtest::write_text(bin.file("code"), code + "\n");
    }
    std::string opened() const {
        return kvtest::file_exists(bin.file("opened.log")) ? kvtest::read_text(bin.file("opened.log")) : "";
    }

    kvtest::TempDir bin;
    std::optional<std::string> saved_path;
};

TEST_F(UrlOpener, HandsTheUrlOnAsOneArgumentAndReportsTheOpenersAnswer) {
    struct Case {
        const char* code;
        bool opened;
        const char* error;
    };
    const Case cases[] = {
        {"0", true, ""},
        {"2", false, "The file or folder does not exist."},
        {"3", false, "No program to open it with was found."},
        {"9", false, "The system opener failed."},
    };
    // Blanks, quotes and a semicolon reach the opener as they stand: no shell
    // reads the URL.
    const std::string url = "file:///tmp/a b/'x';$(y)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        install(c.code);
        std::remove(bin.file("opened.log").c_str());
        std::string error = "stale";
        EXPECT_EQ(open_url_with_system(url, &error), c.opened);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(opened(), "[" + url + "]\n");
    }
}

TEST_F(UrlOpener, RefusesWhatCannotBeOpenedAndSaysWhenThereIsNoOpener) {
    install("0");
    std::string error;
    for (const char* url : {"", "--help"}) {
        EXPECT_FALSE(open_url_with_system(url, &error)) << url;
        EXPECT_EQ(error, "Not a URL that can be opened.");
    }
    EXPECT_EQ(opened(), "") << "the opener never started";

    std::remove(bin.file("xdg-open").c_str());
    EXPECT_FALSE(open_url_with_system("https://example.org/", &error));
    EXPECT_EQ(error, "Could not start xdg-open: No such file or directory");
}

// An opener that stays (as some do until what they started ends) has taken
// the URL: the call returns once its wait is over. This one stays until the
// test writes a line into its FIFO.
TEST_F(UrlOpener, AnOpenerStillRunningAfterTheWaitHasTakenTheUrl) {
    const std::string fifo = bin.file("hold");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    kvtest::write_text(bin.file("xdg-open"), "#!/bin/sh\nread -r line < \"${0%/*}/hold\"\n");
    ::chmod(bin.file("xdg-open").c_str(), 0755);
    std::string error = "stale";
    EXPECT_TRUE(open_url_with_system("https://example.org/", &error, 0));
    EXPECT_EQ(error, "");
    // Opening the FIFO waits for the opener to read it; then it ends.
    std::FILE* hold = std::fopen(fifo.c_str(), "w");
    ASSERT_NE(hold, nullptr);
    std::fputs("go\n", hold);
    std::fclose(hold);
}

}  // namespace
