/*
 * Finds a compiler for overlay units and puts its command line together; nothing here starts it.
 * choose_heal_backend picks the kind from the environment, the shipped files and PATH, and
 * overlay_compile_argv joins the program, include flags and paths for that kind. An empty string
 * stands for "not found", and the callers fall back on it. The PATH probe is the one cached
 * result, so a later change of PATH goes unnoticed, while overrides and shipped files are looked
 * up again on each call.
 */
#include "src/runtime/overlay/overlay_backend.h"

#include <filesystem>
#include <mutex>
#include <string_view>

#include "src/platform/env.h"
#include "src/platform/paths.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHeaderName = "overlay_runtime_arm.h";
constexpr size_t kLongestPathEntry = 479;

// Follows links, so a dangling link counts as absent. With the error code a failing lookup gives
// false instead of throwing.
bool is_file(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string non_empty_env(const char* name) {
    const char* value = platform::env_raw(name, platform::EnvEmpty::kIsUnset);
    return value ? value : "";
}

// An unknown program folder must stay empty: joined, it would name /overlay_toolchain/include in
// the root folder.
std::string shipped_include_dir(const std::string& exe_dir) {
    return exe_dir.empty() ? std::string() : exe_dir + "/overlay_toolchain/include";
}

// The PATH probe: found compiler (empty when none), computed once.
const std::string& probed_gcc() {
    static std::once_flag once;
    static std::string found;
    std::call_once(once, [] {
        const char* path = platform::env_raw("PATH");
        found = find_gcc_toolchain(path);
    });
    return found;
}

}  // namespace

// The text is also a folder name in the cache path, so changing it leaves libraries cached earlier
// unfound.
const char* heal_backend_name(HealBackend backend) { return backend == HealBackend::tcc ? "tcc" : "gcc"; }

std::string exe_dir() {
    if (platform::executable_path().empty()) return {};
    return platform::executable_dir();
}

std::string bundled_tcc_path(const std::string& exe_dir) {
    if (exe_dir.empty()) return {};
    const std::string path = exe_dir + "/overlay_toolchain/tcc/tcc";
    return is_file(path) ? path : std::string();
}

std::string bundled_tcc_path() { return bundled_tcc_path(exe_dir()); }

bool overlay_bundled_tcc_available() { return !bundled_tcc_path().empty(); }

std::string find_gcc_toolchain(const char* path_value) {
    if (path_value == nullptr) return {};
    static constexpr const char* kNames[] = {"g++", "gcc", "cc", "clang"};
    const std::string_view all(path_value);
    // For "/a::/b" the entries are "/a" (start 0, colon 2), an empty one (start 3, colon 3) and
    // "/b" (start 4, no colon, so the loop ends). A trailing ':' sets start to the text's size,
    // which substr still accepts.
    for (size_t start = 0;;) {
        const size_t colon = all.find(':', start);
        const std::string_view entry =
            all.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        if (!entry.empty() && entry.size() <= kLongestPathEntry) {
            // Folder order outranks name order: clang in the first folder wins over g++ in the
            // second.
            for (const char* name : kNames) {
                std::string candidate(entry);
                candidate += '/';
                candidate += name;
                if (is_file(candidate)) return candidate;
            }
        }
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return {};
}

bool gcc_toolchain_available() { return !probed_gcc().empty(); }

HealBackend choose_heal_backend(const std::string& exe_dir) {
    const std::string choice = non_empty_env("KORVANE_HEAL_BACKEND");
    if (choice == "gcc") return HealBackend::gcc;
    if (choice == "tcc" || choice == "auto-no-gcc") return HealBackend::tcc;
    // Tested before PATH, so a shipped tcc spares the probe.
    if (!bundled_tcc_path(exe_dir).empty()) return HealBackend::tcc;
    return gcc_toolchain_available() ? HealBackend::gcc : HealBackend::tcc;
}

HealBackend choose_heal_backend() { return choose_heal_backend(exe_dir()); }

std::string overlay_compiler_program(HealBackend backend, const std::string& exe_dir) {
    if (backend == HealBackend::tcc) {
        std::string program = non_empty_env("KORVANE_HEAL_TCC");
        if (program.empty()) program = bundled_tcc_path(exe_dir);
        return program.empty() ? "tcc" : program;
    }
    std::string program = non_empty_env("KORVANE_HEAL_CXX");
    if (program.empty()) program = probed_gcc();
    return program.empty() ? "g++" : program;
}

std::string overlay_include_dir(const std::string& exe_dir) {
    const std::string shipped = shipped_include_dir(exe_dir);
    if (!shipped.empty() && is_file(shipped + "/" + kHeaderName)) return shipped;
    if (is_file(std::string("src/runtime/") + kHeaderName)) return "./src/runtime";
    return shipped.empty() ? "./src/runtime" : shipped;
}

std::string overlay_include_dir() { return overlay_include_dir(exe_dir()); }

std::vector<std::string> overlay_include_flags(const std::string& exe_dir) {
    const std::string dir = overlay_include_dir(exe_dir);
    // Compares the exact text overlay_include_dir returns for the source tree, where two folders
    // are needed; change both together.
    if (dir == "./src/runtime") return {"-I./src/runtime", "-I./src/armv4t"};
    return {"-I" + dir};
}

std::vector<std::string> overlay_compile_argv(HealBackend backend, const std::string& output_path,
                                              const std::string& source_path, const std::string& exe_dir) {
    std::vector<std::string> argv{overlay_compiler_program(backend, exe_dir)};
    if (backend == HealBackend::tcc) {
        argv.push_back("-shared");
    } else {
        argv.insert(argv.end(), {"-O2", "-std=gnu++17", "-fno-exceptions", "-fno-rtti", "-shared", "-fPIC"});
    }
    for (std::string& flag : overlay_include_flags(exe_dir)) argv.push_back(std::move(flag));
    argv.insert(argv.end(), {"-o", output_path});
    // "-x c++" acts only on inputs after it, so it must precede the source. It makes drivers such
    // as gcc or clang compile as C++ whatever the file's suffix.
    if (backend == HealBackend::gcc) argv.insert(argv.end(), {"-x", "c++"});
    argv.push_back(source_path);
    return argv;
}

}  // namespace korvane
