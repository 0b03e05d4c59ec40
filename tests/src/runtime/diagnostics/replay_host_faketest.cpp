// The executable hash, each run in a child process (it is taken once per
// process) over the file the test names in place of the executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "src/platform/env.h"
#include "src/platform/paths.h"
#include "src/runtime/diagnostics/replay_host.h"
#include "tests/support/test_support.h"

namespace {

using korvane::diagnostic_executable_hash;
using korvane::diagnostic_file_hash;

// Child: the hash, then again after the named file went away.
TEST(DiagnosticExecutableHash, TakenOncePerProcess) {
    if (kvtest::in_child()) {
        const std::string first = diagnostic_executable_hash();
        korvane::platform::env_set("KV_TEST_EXECUTABLE_PATH", "/nonexistent/after");
        std::printf("hash=%s again=%s\n", first.c_str(), diagnostic_executable_hash().c_str());
        return;
    }
    kvtest::TempDir dir;
    kvtest::write_text(dir.file("program"), std::string(5000, 'p') + "the program's bytes");
    std::filesystem::copy_file(dir.file("program"), dir.file("copy"));
    std::filesystem::create_directory(dir.file("folder"));
    const std::string program_hash = diagnostic_file_hash(dir.file("program"));
    const std::string self_hash = diagnostic_file_hash(korvane::platform::executable_path());
    ASSERT_NE(self_hash, "unknown");
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string hash;
    };
    const Case cases[] = {
        {"the running executable", {}, self_hash},
        {"a file", {{"KV_TEST_EXECUTABLE_PATH", dir.file("program")}}, program_hash},
        {"the same file again", {{"KV_TEST_EXECUTABLE_PATH", dir.file("program")}}, program_hash},
        {"a copy of it", {{"KV_TEST_EXECUTABLE_PATH", dir.file("copy")}}, program_hash},
        {"a folder", {{"KV_TEST_EXECUTABLE_PATH", dir.file("folder")}}, "unknown"},
        {"a missing file", {{"KV_TEST_EXECUTABLE_PATH", dir.file("missing")}}, "unknown"},
        {"no path", {{"KV_TEST_EXECUTABLE_PATH", ""}}, "unknown"},
    };
    for (const Case& c : cases) {
        const kvtest::ChildResult r = kvtest::run_test_in_child("DiagnosticExecutableHash.TakenOncePerProcess", c.env);
        EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.err;
        EXPECT_NE(r.out.find("hash=" + c.hash + " again=" + c.hash + "\n"), std::string::npos) << c.name << "\n"
                                                                                               << r.out;
    }
    EXPECT_EQ(program_hash.size(), 16u);
    EXPECT_EQ(program_hash.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
