// What the overlay tests share: units written by hand in the exact frame the
// overlay unit writer uses, built with the back ends' own command lines, and
// the fake compilers' scripts.
#pragma once

#include <string>

#include "src/armv4t/finder/function_finder.h"
#include "src/platform/types.h"
#include "src/runtime/overlay/overlay_backend.h"

namespace kvtest {

// The unit text of the ARM guest function at `pc` with `body` as its body.
std::string overlay_unit(u32 pc, const std::string& body);

// A body that compiles as C and C++ and tells which function it was written
// for: it sets r0 to the function's start, and a comment names its set and
// main range ("    g_cpu.R[0] = 0x08000014u; /* thumb 08000014..08000018 */").
std::string marker_body(const korvane::Function& fn, const u8* image, u64 size, u32 base);

// Writes `source` to <dir>/<stem>.c and builds <dir>/<stem>.so with the
// backend's command line, as a program in `exe_dir` would. Returns the
// library path, or "" (with the compiler's log in *log) when the build failed.
std::string build_overlay(korvane::HealBackend backend, const std::string& dir, const std::string& stem,
                          const std::string& source, const std::string& exe_dir, std::string* log);

// Writes `text` to `path`, creating its folders.
void write_file_in_folders(const std::string& path, const std::string& text);

// An executable shell script at `path` (a fake compiler or a probe program).
void write_script(const std::string& path, const std::string& body);

}  // namespace kvtest
