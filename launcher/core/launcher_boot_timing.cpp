#include "launcher/core/launcher_boot_timing.h"

#include <cstdint>
#include <cstdio>

#include "src/platform/clock.h"
#include "src/platform/env.h"
#include "src/platform/log.h"

namespace {

int s_on = -1;  // -1 not decided yet, 0 off, 1 on
std::int64_t s_t0 = 0;
std::int64_t s_prev = 0;

bool marks_wanted() {
    using korvane::platform::env_raw;
    using korvane::platform::EnvEmpty;
    const char* value = env_raw("PSX_LAUNCHER_BOOT_TIMING", EnvEmpty::kIsUnset);
    if (value == nullptr) value = env_raw("LNG_BOOT_TIMING", EnvEmpty::kIsUnset);
    return value != nullptr && value[0] != '0';
}

}  // namespace

extern "C" void launcher_boot_timing_mark(const char* label) {
    if (s_on < 0) {
        s_on = marks_wanted() ? 1 : 0;
        if (s_on == 1) s_t0 = s_prev = korvane::platform::steady_ns();
    }
    if (s_on == 0) return;
    const std::int64_t now = korvane::platform::steady_ns();
    const double total_ms = static_cast<double>(now - s_t0) / 1e6;
    const double step_ms = static_cast<double>(now - s_prev) / 1e6;
    s_prev = now;
    korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
                                "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", step_ms, total_ms,
                                label != nullptr && label[0] != '\0' ? label : "?");
}
