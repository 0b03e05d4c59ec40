#include "src/runtime/session/host_platform.h"

#include <algorithm>
#include <cstdio>

#include "src/platform/clock.h"

namespace korvane {
namespace {

constexpr std::int64_t kGbaFramePeriodNs = 16742706;  // 280896 cycles at 16.78 MHz
constexpr std::int64_t kMaxCatchUpFrames = 15;
constexpr std::int64_t kLateWakeNs = 1'500'000;

// Stack limits of mobile hosts; never armed on the desktop.
thread_local const void* g_stack_guard_lo = nullptr;
thread_local const void* g_stack_guard_crit_lo = nullptr;

}  // namespace

FramePacer::FramePacer(double hz)
    : period_ns(hz > 0 ? static_cast<std::int64_t>(1e9 / hz + 0.5) : kGbaFramePeriodNs) {
    deadline_ns = platform::steady_ns() + period_ns;
}

void FramePacer::reset() { deadline_ns = platform::steady_ns() + period_ns; }

void FramePacer::wait_for_next_frame(std::uint64_t frames) {
    if (uncapped) {
        deadline_ns = platform::steady_ns();
        return;
    }
    if (frames > 1) {
        const auto extra = static_cast<std::int64_t>(std::min<std::uint64_t>(frames - 1, kMaxCatchUpFrames));
        deadline_ns += extra * period_ns;
    }
    std::int64_t now = platform::steady_ns();
    if (deadline_ns + period_ns < now) {
        deadline_ns = now + period_ns;
        return;
    }
    if (now < deadline_ns) platform::sleep_ns(deadline_ns - now);
    while ((now = platform::steady_ns()) < deadline_ns) platform::yield_cpu();
    if (now > deadline_ns + kLateWakeNs) {
        deadline_ns = now + period_ns;
    } else {
        deadline_ns += period_ns;
    }
}

std::vector<std::uint8_t> read_file(const std::string& path, std::string* error, std::uint64_t max_bytes) {
    std::vector<std::uint8_t> data;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        if (error) *error = "open failed: " + path;
        return data;
    }
    off_t size = -1;
    if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
    if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) {
        if (error) *error = "ftell failed: " + path;
        std::fclose(f);
        return data;
    }
    if (static_cast<std::uint64_t>(size) > max_bytes) {
        if (error) *error = "file too large: " + path;
        std::fclose(f);
        return data;
    }
    data.resize(static_cast<size_t>(size));
    if (!data.empty() && std::fread(data.data(), 1, data.size(), f) != data.size()) {
        data.clear();
        if (error) *error = "short read: " + path;
    }
    std::fclose(f);
    return data;
}

int mobile_run_with_stack(int (*entry)(int, char**), int argc, char** argv, std::size_t) {
    return entry(argc, argv);
}

bool mobile_stack_over_budget(const void* stack_position) {
    return g_stack_guard_lo != nullptr && stack_position < g_stack_guard_lo;
}

bool host_stack_critically_low(const void* stack_position) {
    return g_stack_guard_crit_lo != nullptr && stack_position < g_stack_guard_crit_lo;
}

void host_stack_guard_arm_current(std::size_t) {
    g_stack_guard_lo = nullptr;
    g_stack_guard_crit_lo = nullptr;
}

int mobile_prepare_process(std::vector<std::string>&, const MobileProcessOptions&) { return 0; }

}  // namespace korvane
