// The hang watchdog: notices a guest that has not halted for several seconds
// of host time and writes one report of where it spins.
//
// The yield check runs a watchdog step on every check that does not end a
// frame. Halting is progress; so is a VCOUNT-spin skip in a new frame. The
// clock is read only every 1,048,576 steps, so the step costs a counter
// increment. The report reads guest memory only by peeking the backing
// arrays, so writing it cannot change the machine it describes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/audio/mp2k_detect.h"
#include "machine/core/gba_bus.h"
#include "machine/core/gba_bus_peek.h"
#include "src/platform/clock.h"
#include "src/platform/env.h"
#include "src/platform/files.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_control.h"
#include "src/platform/log.h"

namespace {

constexpr i64 kDefaultHangSeconds = 4;
constexpr u32 kTraceTail = 4096;
constexpr u32 kFingerprintTail = 16384;
constexpr const char* kHangReason =
    "guest has not HALTed for several seconds \u2014 likely a busy-spin freeze (MC-HP-002 class)";

struct Watchdog {
    bool initialised = false;
    i64 seconds = kDefaultHangSeconds;
    i64 last_progress_ns = 0;
    u64 last_vcount_progress = 0;
    u64 last_vblank_starts = 0;
    u64 calls = 0;
    bool tripped = false;
};

Watchdog g_watchdog;

// Receives the trace tail of the report.
RuntimeTraceEntry g_hang_trace[kTraceTail];

template <typename... Args>
void append_format(std::string& out, const char* format, Args... args) {
    char buffer[256];
    const int n = std::snprintf(buffer, sizeof(buffer), format, args...);
    if (n > 0) out.append(buffer, static_cast<size_t>(n) < sizeof(buffer) ? static_cast<size_t>(n) : sizeof(buffer) - 1);
}

std::string register_line() {
    std::string line;
    for (int i = 0; i < 16; ++i) append_format(line, "r%d=0x%08X ", i, g_cpu.R[i]);
    return line.substr(0, 511);
}

// "obj@r0=..." with the 24 words from R0 on, as many as fit whole in a line
// of 255 characters.
std::string object_line(const gba::GbaBus& bus) {
    constexpr size_t kMaxLine = 255;
    const u32 r0 = g_cpu.R[0];
    std::string line;
    append_format(line, "obj@r0=0x%08X  *(r0+0x5c)=0x%08X  obj[0x00..0x60]:", r0,
                  gba::peek_guest_u32(bus, r0 + 0x5C));
    for (u32 offset = 0; offset < 0x60; offset += 4) {
        if (line.size() + 9 > kMaxLine) break;
        append_format(line, " %08X", gba::peek_guest_u32(bus, r0 + offset));
    }
    return line;
}

void write_report_file(const char* path, const std::string& text) {
    std::string error;
    (void)korvane::platform::write_file_atomic(path, text.data(), text.size(), &error);
}

}  // namespace

namespace korvane::runtime_control {

bool parse_watchdog_switch(const char* text) { return korvane::platform::switch_text_on(text); }

i64 parse_hang_seconds(const char* text) {
    if (text == nullptr) return kDefaultHangSeconds;
    const long long v = std::strtoll(text, nullptr, 10);
    return v > 0 ? static_cast<i64>(v) : kDefaultHangSeconds;
}

void watchdog_step(bool halted) {
    Watchdog& w = g_watchdog;
    if (!w.initialised) {
        w.initialised = true;
        w.seconds = parse_hang_seconds(korvane::platform::env_raw("KORVANE_HANG_SECONDS"));
        w.last_progress_ns = korvane::platform::steady_ns();
        w.last_vcount_progress = g_vcount_spin_progress;
        w.last_vblank_starts = g_runtime_vblank_starts;
    }
    if (halted) {
        w.last_progress_ns = korvane::platform::steady_ns();
        return;
    }
    if (g_vcount_spin_progress != w.last_vcount_progress && g_runtime_vblank_starts != w.last_vblank_starts) {
        w.last_vcount_progress = g_vcount_spin_progress;
        w.last_vblank_starts = g_runtime_vblank_starts;
        w.last_progress_ns = korvane::platform::steady_ns();
        return;
    }
    if (w.tripped) return;
    if ((++w.calls & 0xFFFFF) != 0) return;
    const i64 elapsed_s = (korvane::platform::steady_ns() - w.last_progress_ns) / 1'000'000'000;
    if (elapsed_s < w.seconds) return;
    w.tripped = true;
    korvane::dump_hang_state(kHangReason);
}

}  // namespace korvane::runtime_control

namespace korvane {

void dump_hang_state(const char* reason) {
    gba::GbaBus* const bus = g_active_bus;
    if (bus == nullptr) return;

    std::string m4a;
    gba::mp2k_dump_live(*bus, m4a);
    const std::string regs = register_line();
    const std::string object = object_line(*bus);
    const auto cycles = static_cast<unsigned long long>(g_runtime_cycles);
    const auto vblanks = static_cast<unsigned long long>(g_runtime_vblank_starts);

    korvane::platform::log_line(
        korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
        "\n[hang-watchdog] %s\n  pc=0x%08X cpsr=0x%08X cycles=%llu vblank_starts=%llu\n  %s\n  %s\n  m4a=%s\n", reason,
        g_cpu.R[15], g_cpu.cpsr, cycles, vblanks, regs.c_str(), object.c_str(), m4a.c_str());

    std::string dump = std::string("reason=") + reason + "\n";
    append_format(dump, "pc=0x%08X\ncpsr=0x%08X\ncycles=%llu\nvblank_starts=%llu\n", g_cpu.R[15], g_cpu.cpsr, cycles,
                  vblanks);
    dump += "regs=" + regs + "\n" + object + "\nm4a=" + m4a + "\n";
    write_report_file("hang_dump.log", dump);

    const u32 fingerprints = runtime_fp_save_tail_csv("hang_fp_tail.csv", kFingerprintTail);
    korvane::platform::log_line(korvane::platform::LogCategory::kHangWatchdog, korvane::platform::LogLevel::kInfo,
                                "wrote hang_fp_tail.csv (%u records); arm KORVANE_INSN_TRACE=1 if 0.\n", fingerprints);

    const u32 count = runtime_trace_copy_recent(g_hang_trace, kTraceTail);
    std::string trace = "seq,cycles,kind,pc,addr,value,aux,r0,r1,r2,r3,r4,r5,r12,sp,lr\n";
    for (u32 i = 0; i < count; ++i) {
        const RuntimeTraceEntry& e = g_hang_trace[i];
        append_format(trace,
                      "%u,%llu,%u,0x%08X,0x%08X,0x%08X,0x%X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,"
                      "0x%08X\n",
                      e.seq, static_cast<unsigned long long>(e.cycles), e.kind, e.pc, e.addr, e.value, e.aux, e.r0,
                      e.r1, e.r2, e.r3, e.r4, e.r5, e.r12, e.sp, e.lr);
    }
    std::string error;
    if (!korvane::platform::write_file_atomic("hang_trace.csv", trace.data(), trace.size(), &error)) return;
    korvane::platform::log_line(
        korvane::platform::LogCategory::kHangWatchdog, korvane::platform::LogLevel::kInfo,
        "wrote hang_trace.csv (%u mem-write/branch records \u2014 frozen at spin onset; find "
        "the corrupt-value writer here).\n",
        count);
}

}  // namespace korvane
