#include "src/platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace korvane::platform {

namespace {

// The prefixes, in the order of the categories.
constexpr const char* kPrefixes[] = {
    "[korvane:runtime] ",
    "[korvane:diagnostics] ",
    "[korvane:mods] ",
    "[korvane:debug] ",
    "[korvane] ",
    "[finder] ",
    "[host] ",
    "[korvane:launcher] ",
    "[korvane:launcher-profile] ",
    "host_window: ",
    "hd_gpu: ",
    "runtime_arm: ",
    "runtime_trace: ",
    "self_heal: ",
    "[launcher] ",
    "launcher: ",
    "[pad_binds] ",
    "[korvane:save] ",
    "[dbg] ",
    "[sunvault] ",
    "[lyx] ",
    "[Keybinds] ",
    "netplay: ",
    "[korvane:ppu] ",
    "[gba:io] ",
    "[gba:bus] ",
    "[dma-watch] ",
    "[dma-watch:timed] ",
    "rtc: ",
    "[jt] ",
    "runtime: ",
    "runtime_irq: ",
    "runtime_break: ",
    "[cycprobe] ",
    "[phase] ",
    "[idle] ",
    "[hang-watchdog] ",
    "[sample] ",
    "gyro_sensitivity: ",
    "[present-cadence] ",
    "tcp_debug_server: ",
    "[ws-sidecar] ",
    "[gaxdbg] ",
    "",
};
static_assert(sizeof(kPrefixes) / sizeof(kPrefixes[0]) == static_cast<size_t>(LogCategory::kPlain) + 1,
              "one prefix per category");

}  // namespace

const char* log_prefix(LogCategory category) {
    const size_t index = static_cast<size_t>(category);
    return index < sizeof(kPrefixes) / sizeof(kPrefixes[0]) ? kPrefixes[index] : "";
}

void log_line(LogCategory category, LogLevel /*level*/, const char* format, ...) {
    // Every level is written: the level is the line's weight, not a filter.
    std::string line = log_prefix(category);
    const size_t prefix_size = line.size();
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(small, sizeof(small), format, args);
    va_end(args);
    if (size < 0) {
        va_end(again);
        return;
    }
    if (static_cast<size_t>(size) < sizeof(small)) {
        line.append(small, static_cast<size_t>(size));
    } else {
        line.resize(prefix_size + static_cast<size_t>(size) + 1);
        std::vsnprintf(line.data() + prefix_size, static_cast<size_t>(size) + 1, format, again);
        line.resize(prefix_size + static_cast<size_t>(size));
    }
    va_end(again);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace korvane::platform
