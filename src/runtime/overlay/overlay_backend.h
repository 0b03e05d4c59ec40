// The compilers that build overlay libraries, and where their parts are.
//
// Two kinds: the Tiny C Compiler, shipped beside the program as
// overlay_toolchain/tcc/tcc (the build links it to the system's tcc), which
// compiles the unit as C; and a GCC-compatible driver found on PATH, which
// compiles it as C++. One kind is chosen when the overlay service starts. The
// overlay header overlay_runtime_arm.h ships in overlay_toolchain/include.
//
// Functions taking `exe_dir` work from that folder in place of the running
// program's; the others use executable_dir(). They only read the environment
// and the file system, except the PATH probe, which runs once per process.
#pragma once

#include <string>
#include <vector>

namespace korvane {

enum class HealBackend : int { gcc = 0, tcc = 1 };

// "tcc" for tcc, "gcc" for every other value.
const char* heal_backend_name(HealBackend backend);

// The folder of the running program; empty when it cannot be found.
std::string exe_dir();

// The shipped Tiny C Compiler when that file exists, else empty.
std::string bundled_tcc_path(const std::string& exe_dir);
std::string bundled_tcc_path();
bool overlay_bundled_tcc_available();

// The first of "g++", "gcc", "cc", "clang" (in that order, per folder) found
// as a file in a folder of `path_value` (split at ':'; empty entries and
// entries longer than 479 characters are skipped); empty when none is.
std::string find_gcc_toolchain(const char* path_value);
// The same over this process's PATH, probed once and then cached.
bool gcc_toolchain_available();

// KORVANE_HEAL_BACKEND "gcc" gives gcc; "tcc" or "auto-no-gcc" give tcc
// (exact text). Otherwise a shipped tcc gives tcc, then a GCC-compatible
// compiler on PATH gives gcc, else tcc.
HealBackend choose_heal_backend(const std::string& exe_dir);
HealBackend choose_heal_backend();

// The program a backend runs. tcc: KORVANE_HEAL_TCC when set and not empty,
// else the shipped tcc, else the bare name "tcc". gcc: KORVANE_HEAL_CXX when
// set and not empty, else the compiler the PATH probe found (full path), else
// the bare name "g++".
std::string overlay_compiler_program(HealBackend backend, const std::string& exe_dir);

// The folder the compile takes overlay_runtime_arm.h from: the shipped
// include folder when it holds the header; else ./src/runtime below the
// current folder when that holds it; else the shipped folder when the
// program's folder is known; else ./src/runtime.
std::string overlay_include_dir(const std::string& exe_dir);
std::string overlay_include_dir();

// The include options for that folder, one argument each: "-I<shipped>"
// alone, or the source-tree pair "-I./src/runtime" "-I./src/armv4t".
std::vector<std::string> overlay_include_flags(const std::string& exe_dir);

// The whole compiler command of one overlay unit as an argument vector, the
// unit at `source_path` built into `output_path`:
//   gcc: <program> -O2 -std=gnu++17 -fno-exceptions -fno-rtti -shared -fPIC
//        <include flags> -o <output> -x c++ <source>
//   tcc: <program> -shared <include flags> -o <output> <source>
std::vector<std::string> overlay_compile_argv(HealBackend backend, const std::string& output_path,
                                              const std::string& source_path, const std::string& exe_dir);

}  // namespace korvane
