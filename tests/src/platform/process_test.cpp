#include "src/platform/process.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "src/platform/dynlib.h"
#include "src/platform/paths.h"
#include "tests/support/test_support.h"

namespace {

using namespace korvane::platform;

TEST(Process, ArgumentsReachTheChildUnchanged) {
    kvtest::TempDir dir;
    // Quotes, semicolons and $ are plain text to a child started without a shell.
    const std::string tricky = "a b; echo $HOME 'x'";
    kvtest::ChildResult r = kvtest::run_program({"/bin/echo", tricky}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, tricky + "\n");
}

TEST(Process, ExitCodeEnvironmentAndWorkingFolder) {
    kvtest::TempDir dir;
    kvtest::ChildResult r =
        kvtest::run_program({"/bin/sh", "-c", "pwd; echo \"$KV_SPAWN_VALUE\"; exit 7"}, dir.path(),
                            {{"KV_SPAWN_VALUE", "from parent"}});
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_NE(r.out.find(dir.path()), std::string::npos);
    EXPECT_NE(r.out.find("from parent"), std::string::npos);
}

TEST(Process, MissingProgramIsReportedAtSpawn) {
    ChildProcess child;
    std::string error;
    EXPECT_FALSE(spawn_process({"/nonexistent/program"}, {}, &child, &error));
    EXPECT_FALSE(child.running());
    EXPECT_NE(error.find("/nonexistent/program"), std::string::npos);
}

// An output file that cannot be created stops the start with the system's
// error number, unless the output may go to /dev/null instead.
TEST(Process, OutputFileThatCannotBeCreated) {
    kvtest::TempDir dir;
    SpawnOptions options;
    options.stdout_path = dir.file("no/such/folder/out");
    ChildProcess child;
    std::string error;
    int number = 0;
    EXPECT_FALSE(spawn_process({"/bin/true"}, options, &child, &error, &number));
    EXPECT_EQ(number, ENOENT);
    EXPECT_NE(error.find(options.stdout_path), std::string::npos) << error;

    options.output_to_null_on_failure = true;
    ASSERT_TRUE(spawn_process({"/bin/sh", "-c", "echo lost; exit 4"}, options, &child, &error, &number)) << error;
    EXPECT_EQ(number, 0);
    ExitStatus s = wait_process(&child);
    EXPECT_EQ(s.kind, ExitKind::kExited);
    EXPECT_EQ(s.code, 4);
}

TEST(Process, TimeoutLeavesTheChildRunningUntilKilled) {
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(spawn_process({"/bin/sleep", "5"}, {}, &child, &error)) << error;
    ExitStatus s = wait_process(&child, 20);
    EXPECT_EQ(s.kind, ExitKind::kTimedOut);
    EXPECT_TRUE(child.running());
    kill_process(&child);
    EXPECT_FALSE(child.running());
}

TEST(Paths, ExecutableIsThisTestProgram) {
    const std::string exe = executable_path();
    EXPECT_NE(exe.find("_tests"), std::string::npos) << exe;
    EXPECT_EQ(exe.rfind(executable_dir() + "/", 0), 0u);
}

TEST(DynamicLibrary, LoadsAndFindsSymbols) {
    std::string error;
    void* lib = library_open("libm.so.6", &error);
    ASSERT_NE(lib, nullptr) << error;
    EXPECT_NE(library_symbol(lib, "cos"), nullptr);
    EXPECT_EQ(library_symbol(lib, "no_such_symbol_here"), nullptr);
    library_close(lib);
    EXPECT_EQ(library_open("/nonexistent/libnothing.so", &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(library_file_name("korvane-hqx"), "libkorvane-hqx.so");
}

}  // namespace
