#include "src/armv4t/miss/miss_table.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "src/armv4t/miss/self_heal.h"
#include "src/platform/env.h"
#include "src/platform/paths.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/platform/log.h"

std::map<u32, MissRec> g_misses;
u64 g_interp_insns = 0;

namespace {

constexpr u32 kTraceDumpRecords = 96;

std::string& crash_log_override() {
    static std::string path;
    return path;
}

std::string crash_log_path() {
    if (!crash_log_override().empty()) return crash_log_override();
    const std::string dir = korvane::platform::executable_dir();
    if (dir.empty()) return {};
    return dir + "/crash.log";
}

// Appends the message and the miss list; a log that cannot be opened is
// skipped without a word.
void append_crash_log(const char* message) {
    const std::string path = crash_log_path();
    if (path.empty()) return;
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (f == nullptr) return;
    std::fputs(message, f);
    std::fprintf(f, "session dispatch misses: %zu distinct PCs\n", g_misses.size());
    for (const auto& [pc, rec] : g_misses) {
        std::fprintf(f, "  pc=0x%08X (%s) count=%llu\n", pc, rec.thumb ? "thumb" : "arm",
                     static_cast<unsigned long long>(rec.count));
    }
    std::fputs("\n", f);
    std::fclose(f);
}

[[noreturn]] void abort_process() {
    korvane::self_heal_flush_before_abort();
    std::fflush(stdout);
    std::abort();
}

}  // namespace

namespace korvane {

void set_crash_log_path(const std::string& path) { crash_log_override() = path; }

}  // namespace korvane

std::vector<korvane::SelfHealMiss> sorted_misses() {
    std::vector<korvane::SelfHealMiss> out;
    out.reserve(g_misses.size());
    for (const auto& [pc, rec] : g_misses) out.push_back({pc, rec.thumb, rec.count});
    return out;
}

int g_strict_static = -1;

bool strict_static_from_environment() {
    g_strict_static = korvane::platform::env_switch("KORVANE_STRICT_STATIC") ? 1 : 0;
    return g_strict_static != 0;
}

void refresh_strict_static() { g_strict_static = -1; }

void reject_strict_interpreter(u32 pc, const char* what) {
    korvane::platform::log_line(korvane::platform::LogCategory::kRuntimeArm, korvane::platform::LogLevel::kInfo,
                                "STRICT_STATIC %s interpreter execution for pc=0x%08X is forbidden; use "
                                "verified AOT coverage.\n",
                                what, pc);
    runtime_trace_dump_recent(kTraceDumpRecords);
    abort_process();
}

void fatal_abort(const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kError, "%s",
                                message);
    append_crash_log(message);
    runtime_trace_dump_recent(kTraceDumpRecords);
    abort_process();
}
