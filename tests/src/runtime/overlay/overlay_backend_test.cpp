#include "src/runtime/overlay/overlay_backend.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "src/platform/env.h"
#include "src/runtime/overlay/overlay_process_runner.h"
#include "tests/src/runtime/overlay/overlay_unit.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using korvane::HealBackend;

using kvtest::write_script;

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
    return out;
}

// The fake machine of the tests: a program folder with the shipped toolchain,
// one without, and PATH folders with fake compilers that log how they ran.
struct Toolchains {
    kvtest::TempDir dir;
    std::string shipped = dir.file("shipped");
    std::string bare = dir.file("bare");
    std::string gcc_dir = dir.file("gcc bin");
    std::string clang_dir = dir.file("clang-bin");
    std::string tcc_dir = dir.file("tcc-bin");
    std::string empty_dir = dir.file("empty");
    std::string source_tree = dir.file("tree");

    Toolchains() {
        write_script(shipped + "/overlay_toolchain/tcc/tcc", "echo \"shipped tcc: $*\"\n");
        kvtest::write_file_in_folders(shipped + "/overlay_toolchain/include/overlay_runtime_arm.h", "");
        fs::create_directories(bare);
        write_script(gcc_dir + "/g++", "echo \"g++: $*\"\n");
        write_script(clang_dir + "/clang", "echo \"clang: $*\"\n");
        write_script(tcc_dir + "/tcc", "echo \"tcc: $*\"\n");
        fs::create_directories(empty_dir);
        kvtest::write_file_in_folders(source_tree + "/src/runtime/overlay_runtime_arm.h", "");
    }
};

// In a child: chooses the backend and its program from the fake folders, in
// the current folder KV_CASE_CWD, and with KV_CASE_RUN builds a unit with it.
TEST(OverlayToolchainChild, Report) {
    if (!kvtest::in_child()) GTEST_SKIP() << "runs as the child of the toolchain tests";
    const std::string exe = korvane::platform::env_get("KV_CASE_EXE_DIR").value_or("");
    const std::string cwd = korvane::platform::env_get("KV_CASE_CWD").value_or("");
    if (!cwd.empty()) fs::current_path(cwd);
    const HealBackend backend = korvane::choose_heal_backend(exe);
    std::printf("report=%s|%s|%s\n", korvane::heal_backend_name(backend),
                korvane::overlay_compiler_program(backend, exe).c_str(),
                joined(korvane::overlay_include_flags(exe)).c_str());
    const std::string run = korvane::platform::env_get("KV_CASE_RUN").value_or("");
    if (!run.empty()) {
        const int rc = korvane::run_process(korvane::overlay_compile_argv(backend, "o u t.so", "s.c", exe),
                                            run + "/log", nullptr);
        std::printf("ran=%d|%s", rc, kvtest::read_text(run + "/log").c_str());
    }
}

// The child's report line (without "report=") and what its compile logged
// (from "ran=" to the end of the log).
struct Report {
    std::string line;
    std::string ran;
    std::string err;
};

Report report(const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> all{{"KORVANE_HEAL_BACKEND", ""}, {"KORVANE_HEAL_TCC", ""},
                                           {"KORVANE_HEAL_CXX", ""}, {"KV_CASE_CWD", ""}, {"KV_CASE_RUN", ""}};
    for (const auto& [k, v] : env) all[k] = v;
    const kvtest::ChildResult r = kvtest::run_test_in_child("OverlayToolchainChild.Report", all);
    Report out;
    out.err = r.err;
    const size_t at = r.out.find("report=");
    if (at == std::string::npos) return out;
    const size_t end = r.out.find('\n', at);
    out.line = r.out.substr(at + 7, end - at - 7);
    const size_t ran = r.out.find("ran=", end);
    if (ran != std::string::npos) {
        const size_t stop = r.out.find("\n[", ran);  // the test's own lines follow the log
        out.ran = r.out.substr(ran + 4, stop == std::string::npos ? std::string::npos : stop + 1 - ran - 4);
    }
    return out;
}

// Which compiler a session uses, and the program it runs: a shipped tcc wins
// over a compiler on PATH; only exact names choose; the PATH probe's find is
// run by its full path, whatever kind of driver it is.
TEST(OverlayToolchain, BackendAndProgram) {
    Toolchains t;
    const std::string shipped_flag = "-I" + t.shipped + "/overlay_toolchain/include";
    const std::string bare_flag = "-I" + t.bare + "/overlay_toolchain/include";
    struct Case {
        std::map<std::string, std::string> env;
        std::string expected;
    } cases[] = {
        {{{"KV_CASE_EXE_DIR", t.shipped}, {"PATH", t.gcc_dir}},
         "tcc|" + t.shipped + "/overlay_toolchain/tcc/tcc|" + shipped_flag},
        {{{"KV_CASE_EXE_DIR", t.shipped}, {"PATH", t.gcc_dir}, {"KORVANE_HEAL_BACKEND", "GCC"}},
         "tcc|" + t.shipped + "/overlay_toolchain/tcc/tcc|" + shipped_flag},
        {{{"KV_CASE_EXE_DIR", t.shipped}, {"PATH", t.gcc_dir}, {"KORVANE_HEAL_BACKEND", "gcc"}},
         "gcc|" + t.gcc_dir + "/g++|" + shipped_flag},
        {{{"KV_CASE_EXE_DIR", t.bare}, {"PATH", t.gcc_dir}, {"KORVANE_HEAL_BACKEND", "auto-no-gcc"}},
         "tcc|tcc|" + bare_flag},
        {{{"KV_CASE_EXE_DIR", t.bare}, {"PATH", t.gcc_dir}}, "gcc|" + t.gcc_dir + "/g++|" + bare_flag},
        {{{"KV_CASE_EXE_DIR", t.bare}, {"PATH", t.empty_dir + ":" + t.clang_dir}},
         "gcc|" + t.clang_dir + "/clang|" + bare_flag},
        {{{"KV_CASE_EXE_DIR", t.bare}, {"PATH", t.tcc_dir}}, "tcc|tcc|" + bare_flag},
        {{{"KV_CASE_EXE_DIR", t.bare}, {"PATH", t.empty_dir}, {"KORVANE_HEAL_BACKEND", "gcc"}},
         "gcc|g++|" + bare_flag},
        {{{"KV_CASE_EXE_DIR", t.shipped}, {"PATH", t.gcc_dir}, {"KORVANE_HEAL_TCC", "/opt/x/tcc"}},
         "tcc|/opt/x/tcc|" + shipped_flag},
        {{{"KV_CASE_EXE_DIR", t.shipped}, {"PATH", t.gcc_dir}, {"KORVANE_HEAL_BACKEND", "gcc"},
          {"KORVANE_HEAL_CXX", "/opt/y/c++"}},
         "gcc|/opt/y/c++|" + shipped_flag},
    };
    for (const Case& c : cases) {
        const Report r = report(c.env);
        EXPECT_EQ(r.line, c.expected) << r.err;
    }
}

// The chosen program is what runs, with the back end's arguments in order:
// the clang the probe found, and the bare "tcc" from PATH.
TEST(OverlayToolchain, TheChosenProgramRuns) {
    Toolchains t;
    const std::string flag = "-I" + t.bare + "/overlay_toolchain/include";
    struct Case {
        std::string path;
        std::string log;
    } cases[] = {
        {t.clang_dir,
         "clang: -O2 -std=gnu++17 -fno-exceptions -fno-rtti -shared -fPIC " + flag + " -o o u t.so -x c++ s.c\n"},
        {t.tcc_dir, "tcc: -shared " + flag + " -o o u t.so s.c\n"},
    };
    for (const Case& c : cases) {
        const Report r = report({{"KV_CASE_EXE_DIR", t.bare}, {"PATH", c.path}, {"KV_CASE_RUN", t.dir.path()}});
        EXPECT_EQ(r.ran, "0|" + c.log) << r.err;
    }
}

// The shipped header wins from any current folder; the source tree's serves
// only when nothing is shipped; with neither, the shipped folder is named
// when the program's folder is known.
TEST(OverlayToolchain, IncludeFlags) {
    Toolchains t;
    const std::string pair = "-I./src/runtime -I./src/armv4t";
    struct Case {
        std::string exe;
        std::string cwd;
        std::string flags;
    } cases[] = {
        {t.shipped, t.source_tree, "-I" + t.shipped + "/overlay_toolchain/include"},
        {t.shipped, t.empty_dir, "-I" + t.shipped + "/overlay_toolchain/include"},
        {t.bare, t.source_tree, pair},
        {t.bare, t.empty_dir, "-I" + t.bare + "/overlay_toolchain/include"},
        {"", t.empty_dir, pair},
    };
    for (const Case& c : cases) {
        const Report r = report({{"KV_CASE_EXE_DIR", c.exe}, {"KV_CASE_CWD", c.cwd}, {"PATH", t.empty_dir}});
        EXPECT_EQ(r.line.substr(r.line.rfind('|') + 1), c.flags) << c.exe << " in " << c.cwd << r.err;
    }
}

// PATH entries are split at ':'; empty ones and ones over 479 characters are
// skipped, and the names are tried in their order within each folder.
TEST(OverlayToolchain, PathProbe) {
    kvtest::TempDir dir;
    auto folder_of_length = [&](size_t length) {
        std::string path = dir.path() + "/";
        while (path.size() < length) {
            const size_t room = length - path.size();
            path += std::string(std::min<size_t>(room, 200), 'd');
            if (path.size() < length) path += '/';
        }
        EXPECT_EQ(path.size(), length);
        return path;
    };
    const std::string at_limit = folder_of_length(479);
    const std::string over_limit = folder_of_length(480);
    write_script(at_limit + "/cc", "");
    write_script(over_limit + "/gcc", "");
    write_script(dir.file("both/clang"), "");
    write_script(dir.file("both/gcc"), "");
    fs::create_directories(dir.file("both/g++"));  // a folder is no compiler
    struct Case {
        std::string path;
        std::string found;
    } cases[] = {
        {at_limit, at_limit + "/cc"},
        {over_limit, ""},
        {over_limit + ":" + at_limit, at_limit + "/cc"},
        {"::" + dir.file("both") + ":", dir.file("both/gcc")},
        {dir.file("both") + ":" + at_limit, dir.file("both/gcc")},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(korvane::find_gcc_toolchain(c.path.c_str()), c.found) << c.path.size();
    EXPECT_EQ(korvane::find_gcc_toolchain(nullptr), "");
}

// The build ships the toolchain beside the program: the header and a tcc
// that runs.
TEST(OverlayToolchain, BuildShipsTheToolchain) {
    EXPECT_EQ(korvane::overlay_include_dir(KV_BUILD_DIR), std::string(KV_BUILD_DIR) + "/overlay_toolchain/include");
    const std::string tcc = korvane::bundled_tcc_path(KV_BUILD_DIR);
    ASSERT_EQ(tcc, std::string(KV_BUILD_DIR) + "/overlay_toolchain/tcc/tcc");
    kvtest::TempDir dir;
    EXPECT_EQ(korvane::run_process(std::vector<std::string>{tcc, "-v"}, dir.file("log"), nullptr), 0);
    EXPECT_NE(kvtest::read_text(dir.file("log")).find("tcc version"), std::string::npos);
    EXPECT_STREQ(korvane::heal_backend_name(static_cast<HealBackend>(5)), "gcc");
}

}  // namespace
