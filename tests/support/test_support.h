// Shared helpers of the test executables: scratch folders, built images,
// synthetic BIOS images, files, and re-running one test in a child process.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "src/platform/process.h"
#include "src/platform/types.h"

namespace kvtest {

// A fresh folder under the system temp folder, removed with its contents
// when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// `path` as the working folder while the object lives; the earlier working
// folder comes back when it goes away. For code under test that writes files
// into the folder it runs in.
class WorkingDir {
public:
    explicit WorkingDir(const std::string& path);
    ~WorkingDir();
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

private:
    std::string before_;
};

// A fresh temporary folder that is the working folder while the object lives.
class InTempDir {
public:
    InTempDir() : here_(dir_.path()) {}
    const std::string& path() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    TempDir dir_;
    WorkingDir here_;
};

// Path of an image built from tests/roms (name without ".gba").
std::string rom_path(const std::string& name);

// Path of the demo image.
std::string demo_rom_path();

// Path of the Sunvault executable of this build.
std::string sunvault_exe();

// Path of the project's stand-in BIOS image, beside the executable.
std::string stand_in_bios_path();

// A path inside the source tree.
std::string source_path(const std::string& relative);

std::vector<u8> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<u8>& bytes);
void write_text(const std::string& path, const std::string& text);
std::string read_text(const std::string& path);
bool file_exists(const std::string& path);

// Every entry below `root`, links not followed, by its path relative to
// `root`: "file:<contents>", "link:<where it points>", "folder", "pipe",
// "device" or "other". Two snapshots are equal exactly when every entry is
// still there as it was and none was added.
std::map<std::string, std::string> folder_snapshot(const std::string& root);

// Special files a test puts where a program expects a file. A FIFO can always
// be made; a device node (one that reads and writes like /dev/null) only by
// root: false with the reason for the skip otherwise.
void make_fifo(const std::string& path);
bool make_device_node(const std::string& path, std::string* why);

// Runs `body` with writes beyond `limit` bytes of any one file failing as
// on a full disk (the process's file size limit, its signal ignored).
void with_file_size_limit(u64 limit, void (*body)(void*), void* user);
template <typename F>
void with_file_size_limit(u64 limit, F&& body) {
    with_file_size_limit(limit, [](void* f) { (*static_cast<F*>(f))(); }, &body);
}

// A deterministic image of `size` bytes (16 KiB by default) that looks like a
// BIOS: ARM branches at the eight exception vectors, pseudo-random words after.
std::vector<u8> synthetic_bios(u32 seed = 1, size_t size = 16384);

struct ChildResult {
    int exit_code = -1;   // -1 when the child did not exit normally
    int signal = 0;       // the terminating signal, if any
    std::string out;      // what it printed on stdout
    std::string err;      // what it printed on stderr
};

// Runs this test executable again with only `test_name` selected (a full
// gtest name, "Suite.Test"), with the variables in `env` set ("" values are
// set empty) and KV_TEST_CHILD=1. The test checks in_child() to do its child
// part. Use it for switches that are read once per process.
ChildResult run_test_in_child(const std::string& test_name, const std::map<std::string, std::string>& env);

// An environment value that removes the variable from the child's
// environment instead of setting it.
inline const std::string kUnset{"\x01unset"};

// Runs a program (no shell) in `cwd` with extra environment variables (a
// kUnset value removes the variable).
ChildResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                        const std::map<std::string, std::string>& env = {});

// A program started as run_program starts it, which the test may ask to end
// before it ends by itself. Killed when the object goes away still running.
class RunningProgram {
public:
    RunningProgram(const std::vector<std::string>& argv, const std::string& cwd,
                   const std::map<std::string, std::string>& env = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Sends SIGTERM, as the system does when it ends a program.
    void terminate();
    // Waits for the end; what the program printed and how it ended.
    ChildResult wait();

private:
    TempDir outputs_;
    korvane::platform::ChildProcess child_;
    ChildResult result_;
};

bool in_child();

// Whether a variable of the environment a test executable is started with is
// one the test main removes: the program's own switches (KORVANE_, SUNVAULT_,
// RECOMP_, LNG_, PSX_LAUNCHER_) and SDL_VIDEODRIVER.
bool inherited_switch(const std::string& name);

// LSAN_OPTIONS for a program a window test runs: the project's suppressions
// of the memory the system's libraries keep (scripts/test sets the same for
// its whole sanitizer phase).
inline std::string lsan_options() { return std::string("suppressions=") + KV_SOURCE_DIR "/scripts/lsan_suppressions.txt"; }

}  // namespace kvtest
