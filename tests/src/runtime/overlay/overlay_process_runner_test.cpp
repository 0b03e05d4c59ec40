#include "src/runtime/overlay/overlay_process_runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "src/platform/clock.h"
#include "src/platform/env.h"
#include "tests/src/runtime/overlay/overlay_unit.h"
#include "tests/support/test_support.h"

namespace {

using korvane::run_process;
using korvane::split_command_line;

using kvtest::write_script;

TEST(CompilerCommandLine, ProgramTokenAndArguments) {
    struct Case {
        const char* line;
        std::vector<std::string> argv;
    } cases[] = {
        {"  \"/x y/tcc\" -shared -o \"/c d/o.so\"", {"/x y/tcc", "-shared", "-o", "/c d/o.so"}},
        {"tcc -shared a.c", {"tcc", "-shared", "a.c"}},
        {"'/x y/tcc' 'a b'c", {"/x y/tcc", "a bc"}},
        {"\"/x y/tcc -shared", {"/x y/tcc -shared"}},     // unterminated: the rest of the line
        {"tcc \"a b", {"tcc", "a b"}},
        {"  \t ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_command_line(c.line), c.argv) << c.line;
}

// The program's folder goes first on the child's PATH when the program is a
// path; a bare name is looked up in PATH and the environment stays as it is.
TEST(CompilerProcess, ProgramFolderLeadsThePath) {
    kvtest::TempDir dir;
    const std::string parent_path = korvane::platform::env_get("PATH").value_or("");
    write_script(dir.file("x y/show path"), "echo \"PATH=$PATH\"\n");
    struct Case {
        std::string command;
        std::string first_line;
    } cases[] = {
        {"\"" + dir.file("x y/show path") + "\" --ignored", "PATH=" + dir.file("x y") + ":" + parent_path},
        {"\"" + dir.file("x y/show path"), "PATH=" + dir.file("x y") + ":" + parent_path},
        {"sh -c 'echo \"PATH=$PATH\"'", "PATH=" + parent_path},
    };
    for (const Case& c : cases) {
        std::string error = "untouched";
        EXPECT_EQ(run_process(c.command, dir.file("log"), &error), 0) << c.command;
        EXPECT_EQ(kvtest::read_text(dir.file("log")), c.first_line + "\n") << c.command;
        EXPECT_EQ(error, "untouched");
    }
}

TEST(CompilerProcess, ProgramThatCannotStart) {
    kvtest::TempDir dir;
    for (const std::string& program : {dir.file("missing/tcc"), std::string("kv-no-such-compiler")}) {
        std::string error;
        EXPECT_EQ(run_process(std::vector<std::string>{program, "-v"}, dir.file("log"), &error), -1);
        EXPECT_EQ(error, "spawn(compiler) failed: 2");  // ENOENT
        EXPECT_TRUE(kvtest::file_exists(dir.file("log")));
    }
}

// Both output streams land in one log, in the order written; the next run
// replaces it. A log that cannot be created loses the output, not the run.
TEST(CompilerProcess, OneLogForBothStreams) {
    kvtest::TempDir dir;
    write_script(dir.file("cc"), "echo out1\necho err1 >&2\necho out2\nexit 3\n");
    EXPECT_EQ(run_process(std::vector<std::string>{dir.file("cc")}, dir.file("log"), nullptr), 3);
    EXPECT_EQ(kvtest::read_text(dir.file("log")), "out1\nerr1\nout2\n");
    write_script(dir.file("cc"), "echo second\n");
    EXPECT_EQ(run_process(std::vector<std::string>{dir.file("cc")}, dir.file("log"), nullptr), 0);
    EXPECT_EQ(kvtest::read_text(dir.file("log")), "second\n");
    EXPECT_EQ(run_process(std::vector<std::string>{dir.file("cc")}, dir.file("no/such/folder/log"), nullptr), 0);
}

// The child reads an empty input and holds none of our descriptors but 0-2.
TEST(CompilerProcess, EmptyInputAndNoInheritedDescriptors) {
    kvtest::TempDir dir;
    EXPECT_EQ(run_process(std::vector<std::string>{"cat"}, dir.file("log"), nullptr, 5000), 0);
    EXPECT_EQ(kvtest::read_text(dir.file("log")), "");

    const int fd = ::open(dir.file("held").c_str(), O_WRONLY | O_CREAT, 0644);  // inheritable
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, 57), 57);
    const int rc = run_process(std::vector<std::string>{"sh", "-c", "[ -e /proc/$$/fd/57 ] && echo leaked || echo closed"},
                               dir.file("log"), nullptr);
    ::close(57);
    ::close(fd);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(kvtest::read_text(dir.file("log")), "closed\n");
}

// True once the process `pid` is gone (or a zombie): a kill is delivered
// asynchronously, so this looks for up to two seconds.
bool ended(const std::string& pid) {
    const i64 deadline = korvane::platform::steady_ns() + 2'000'000'000;
    while (korvane::platform::steady_ns() < deadline) {
        const std::string stat = "/proc/" + pid + "/stat";
        if (!kvtest::file_exists(stat)) return true;
        const std::string text = kvtest::read_text(stat);
        const size_t paren = text.rfind(')');
        if (paren != std::string::npos && text.compare(paren, 3, ") Z") == 0) return true;
        std::this_thread::yield();
    }
    return false;
}

// A compiler that outlives the limit is killed with what it started; the
// run fails with -1 and the log says why.
TEST(CompilerProcess, TimeLimitKillsTheCompiler) {
    kvtest::TempDir dir;
    write_script(dir.file("hang"), "sleep 30 &\necho \"$!\"\nwait\n");
    const i64 start = korvane::platform::steady_ns();
    std::string error;
    EXPECT_EQ(run_process(std::vector<std::string>{dir.file("hang")}, dir.file("log"), &error, 200), -1);
    EXPECT_LT(korvane::platform::steady_ns() - start, 5'000'000'000);
    EXPECT_EQ(error, "the compiler ran longer than 200 ms and was killed");
    const std::string log = kvtest::read_text(dir.file("log"));
    const std::string grandchild = log.substr(0, log.find('\n'));
    EXPECT_EQ(log, grandchild + "\n[korvane] " + error + "\n");
    ASSERT_FALSE(grandchild.empty());
    EXPECT_TRUE(ended(grandchild)) << grandchild;
}

// A compiler the caller lets go runs on by itself: run_process answers
// kLeftRunning at the first look after the answer turned, without waiting
// for it and leaving no child behind, and publish_after renames its output
// once it exits 0, never when it fails. Names with spaces, quotes and a dollar sign reach it as they are.
TEST(CompilerProcess, LetGoCompilerPublishesItsOutputByItself) {
    kvtest::TempDir dir;
    // Writes its output, waits for the go file, then exits with its argument.
    write_script(dir.file("slow cc"), "printf built > \"$1\"\nwhile [ ! -e \"$2\" ]; do sleep 0.01; done\nexit \"$3\"\n");
    struct Case {
        const char* out;
        const char* published;
        const char* code;
        bool published_after;
    };
    for (const Case& c : {Case{"a \"b\".so.part", "a $b.so", "0", true}, Case{"f.so.part", "f.so", "1", false}}) {
        SCOPED_TRACE(c.published);
        const std::string out = dir.file(c.out), published = dir.file(c.published), go = dir.file("go");
        std::filesystem::remove(go);
        bool asked = false;
        std::string error;
        const i64 start = korvane::platform::steady_ns();
        const int rc = run_process(korvane::publish_after({dir.file("slow cc"), out, go, c.code}, out, published),
                                   dir.file("log"), &error, korvane::kCompilerTimeoutMs, std::string(), [&] {
                                       if (!std::filesystem::exists(out)) return false;
                                       asked = true;
                                       return true;
                                   });
        EXPECT_EQ(rc, korvane::kLeftRunning);
        EXPECT_TRUE(asked);
        errno = 0;
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child of ours is left behind";
        EXPECT_EQ(errno, ECHILD);
        EXPECT_EQ(error, "the compiler was left to finish by itself");
        EXPECT_LT(korvane::platform::steady_ns() - start, 5'000'000'000);
        EXPECT_FALSE(std::filesystem::exists(published)) << "not before it is done";
        kvtest::write_text(go, "");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::filesystem::exists(out) == c.published_after && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a failing one has surely exited
        EXPECT_EQ(std::filesystem::exists(published), c.published_after);
        EXPECT_EQ(std::filesystem::exists(out), !c.published_after);
        if (c.published_after) {
            EXPECT_EQ(kvtest::read_text(published), "built");
        }
    }
    // Waited for to its end, the wrapped compiler's exit code is the answer.
    kvtest::write_text(dir.file("go"), "");
    EXPECT_EQ(run_process(korvane::publish_after({dir.file("slow cc"), dir.file("g.part"), dir.file("go"), "0"},
                                                 dir.file("g.part"), dir.file("g.so")),
                          dir.file("log"), nullptr),
              0);
    EXPECT_EQ(kvtest::read_text(dir.file("g.so")), "built");
    EXPECT_EQ(run_process(korvane::publish_after({dir.file("slow cc"), dir.file("h.part"), dir.file("go"), "3"},
                                                 dir.file("h.part"), dir.file("h.so")),
                          dir.file("log"), nullptr),
              3);
    EXPECT_FALSE(std::filesystem::exists(dir.file("h.so")));
}

}  // namespace
