#include "src/platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace korvane::platform {

const char* log_prefix(LogCategory category) {
    switch (category) {
        case LogCategory::kRuntime:
            return "[korvane:runtime] ";
        case LogCategory::kDiagnostics:
            return "[korvane:diagnostics] ";
        case LogCategory::kMods:
            return "[korvane:mods] ";
        case LogCategory::kDebug:
            return "[korvane:debug] ";
        case LogCategory::kKorvane:
            return "[korvane] ";
        case LogCategory::kFinder:
            return "[finder] ";
        case LogCategory::kHost:
            return "[host] ";
        case LogCategory::kLauncher:
            return "[korvane:launcher] ";
        case LogCategory::kLauncherProfile:
            return "[korvane:launcher-profile] ";
        case LogCategory::kHostWindow:
            return "host_window: ";
        case LogCategory::kHdGpu:
            return "hd_gpu: ";
        case LogCategory::kRuntimeArm:
            return "runtime_arm: ";
        case LogCategory::kRuntimeTrace:
            return "runtime_trace: ";
        case LogCategory::kSelfHeal:
            return "self_heal: ";
        case LogCategory::kPlain:
            return "";
    }
    return "";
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
