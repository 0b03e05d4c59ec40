/*
 * Makes overlay units for the tests and turns their C text into shared libraries. A unit's text
 * comes from a fixed body put into the unit frame. Building writes that text to disk, runs the
 * backend's command line on it and reads the log back from the same folder. The source, library
 * and log share one stem, so a second build with the same folder and stem overwrites the first.
 */
#include "tests/src/runtime/overlay/overlay_unit.h"

#include <cstdio>
#include <filesystem>

#include "src/runtime/overlay/overlay_process_runner.h"
#include "src/runtime/overlay/overlay_source_unit.h"
#include "tests/support/test_support.h"

namespace kvtest {

std::string overlay_unit(u32 pc, const std::string& body) {
    // The false picks ARM mode, and pc + 8 gives the unit room for two four-byte ARM instructions.
    return korvane::overlay_unit_text(pc, false, pc + 8, body);
}

std::string marker_body(const korvane::Function& fn, const u8*, u64, u32) {
    char body[96];
    // At eight digits per address the longest line is 61 characters, so the 96 bytes hold it with
    // its terminator.
    std::snprintf(body, sizeof body, "    g_cpu.R[0] = 0x%08Xu; /* %s %08X..%08X */\n", fn.start,
                  fn.mode == korvane::CpuMode::Thumb ? "thumb" : "arm", fn.start, fn.end);
    return body;
}

std::string build_overlay(korvane::HealBackend backend, const std::string& dir, const std::string& stem,
                          const std::string& source, const std::string& exe_dir, std::string* log) {
    const std::string src = dir + "/" + stem + ".c";
    const std::string lib = dir + "/" + stem + ".so";
    write_text(src, source);
    std::string error;
    const int rc = korvane::run_process(korvane::overlay_compile_argv(backend, lib, src, exe_dir),
                                        dir + "/" + stem + ".log", &error);
    // The log is filled on success too, with the runner's own error ahead of the compiler's
    // output.
    if (log) *log = error + read_text(dir + "/" + stem + ".log");
    return rc == 0 ? lib : std::string();
}

void write_file_in_folders(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    write_text(path, text);
}

void write_script(const std::string& path, const std::string& body) {
    write_file_in_folders(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace kvtest
