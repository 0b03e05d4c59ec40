#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "src/platform/env.h"
#include "src/platform/paths.h"
#include "src/platform/process.h"

namespace kvtest {
namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "kvtest-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

WorkingDir::WorkingDir(const std::string& path) : before_(fs::current_path().string()) { fs::current_path(path); }

WorkingDir::~WorkingDir() {
    std::error_code ec;
    fs::current_path(before_, ec);
}

std::string rom_path(const std::string& name) { return std::string(KV_ROM_DIR) + "/" + name + ".gba"; }
std::string demo_rom_path() { return KV_DEMO_ROM; }
std::string sunvault_exe() { return KV_SUNVAULT_EXE; }
std::string stand_in_bios_path() { return KV_STAND_IN_BIOS; }
std::string source_path(const std::string& relative) { return std::string(KV_SOURCE_DIR) + "/" + relative; }

std::vector<u8> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::map<std::string, std::string> folder_snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().lexically_relative(root).string();
        const fs::file_status st = it->symlink_status();
        if (fs::is_symlink(st)) {
            out[name] = "link:" + fs::read_symlink(it->path()).string();
        } else if (fs::is_regular_file(st)) {
            std::ifstream in(it->path(), std::ios::binary);
            std::stringstream contents;
            contents << in.rdbuf();
            out[name] = "file:" + contents.str();
        } else if (fs::is_directory(st)) {
            out[name] = "folder";
        } else if (fs::is_fifo(st)) {
            out[name] = "pipe";
        } else if (fs::is_character_file(st) || fs::is_block_file(st)) {
            out[name] = "device";
        } else {
            out[name] = "other";
        }
    }
    return out;
}

void make_fifo(const std::string& path) {
    if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path + ": " + std::strerror(errno));
}

bool make_device_node(const std::string& path, std::string* why) {
    if (::geteuid() != 0) {
        *why = "a device node can only be made by root";
        return false;
    }
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        *why = "mknod " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void with_file_size_limit(u64 limit, void (*body)(void*), void* user) {
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = static_cast<rlim_t>(limit);
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    body(user);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
}

std::vector<u8> synthetic_bios(u32 seed, size_t size) {
    std::vector<u8> image(size);
    u32 x = seed * 2654435761u + 0x9E3779B9u;
    for (size_t i = 0; i + 3 < size; i += 4) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        u32 word = x;
        if (i < 0x20) word = 0xEA000000u | ((0x100 - i - 8) / 4);  // b <handler>
        for (int b = 0; b < 4; ++b) image[i + b] = static_cast<u8>(word >> (8 * b));
    }
    return image;
}

bool in_child() { return korvane::platform::env_switch("KV_TEST_CHILD"); }

bool inherited_switch(const std::string& name) {
    for (const char* prefix : {"KORVANE_", "SUNVAULT_", "RECOMP_", "LNG_", "PSX_LAUNCHER_"}) {
        if (name.rfind(prefix, 0) == 0) return true;
    }
    return name == "SDL_VIDEODRIVER";
}

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const std::string& cwd,
                               const std::map<std::string, std::string>& env) {
    korvane::platform::SpawnOptions options;
    options.working_dir = cwd;
    options.stdout_path = outputs_.file("out");
    options.stderr_path = outputs_.file("err");
    for (const auto& [k, v] : env) options.env_overrides.push_back(v == kUnset ? k : k + "=" + v);
    std::string error;
    if (!korvane::platform::spawn_process(argv, options, &child_, &error)) result_.err = error;
}

RunningProgram::~RunningProgram() { korvane::platform::kill_process(&child_); }

void RunningProgram::terminate() {
    if (child_.running()) kill(child_.pid, SIGTERM);
}

ChildResult RunningProgram::wait() {
    if (!child_.running()) return result_;
    const korvane::platform::ExitStatus status = korvane::platform::wait_process(&child_);
    if (status.kind == korvane::platform::ExitKind::kExited) result_.exit_code = status.code;
    if (status.kind == korvane::platform::ExitKind::kSignaled) result_.signal = status.code;
    result_.out = read_text(outputs_.file("out"));
    result_.err = read_text(outputs_.file("err"));
    return result_;
}

ChildResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                        const std::map<std::string, std::string>& env) {
    return RunningProgram(argv, cwd, env).wait();
}

ChildResult run_test_in_child(const std::string& test_name, const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> all = env;
    all["KV_TEST_CHILD"] = "1";
    return run_program({korvane::platform::executable_path(), "--gtest_filter=" + test_name}, "", all);
}

}  // namespace kvtest
