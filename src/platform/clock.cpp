#include "src/platform/clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <sched.h>

namespace korvane::platform {
namespace {

i64 host_steady_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<i64>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

i64 host_wall_unix_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<i64>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Sleeps until an absolute point of the monotonic clock, so that a signal
// that interrupts the sleep does not lengthen or shorten it.
void host_sleep_ns(i64 ns) {
    if (ns <= 0) return;
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    i64 total = until.tv_nsec + ns % 1'000'000'000;
    until.tv_sec += static_cast<time_t>(ns / 1'000'000'000 + total / 1'000'000'000);
    until.tv_nsec = static_cast<long>(total % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void host_yield() { sched_yield(); }

constexpr Clocks kHostClocks{host_steady_ns, host_wall_unix_ns, host_sleep_ns, host_yield};

std::atomic<const Clocks*> g_clocks{&kHostClocks};

const Clocks& active() { return *g_clocks.load(std::memory_order_acquire); }

}  // namespace

const Clocks& host_clocks() { return kHostClocks; }

void set_clocks(const Clocks* clocks) {
    g_clocks.store(clocks ? clocks : &kHostClocks, std::memory_order_release);
}

i64 steady_ns() { return active().steady_ns(); }
i64 wall_unix_ns() { return active().wall_unix_ns(); }
void sleep_ns(i64 ns) { active().sleep_ns(ns); }
void yield_cpu() { active().yield(); }

i64 thread_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<i64>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

LocalDateTime local_time(i64 unix_seconds) {
    time_t t = static_cast<time_t>(unix_seconds);
    tm parts{};
    localtime_r(&t, &parts);
    return LocalDateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_wday,
                         parts.tm_hour,        parts.tm_min,      parts.tm_sec > 59 ? 59 : parts.tm_sec};
}

LocalDateTime local_time_now() {
    i64 ns = wall_unix_ns();
    i64 seconds = ns / 1'000'000'000 - (ns % 1'000'000'000 < 0 ? 1 : 0);
    return local_time(seconds);
}

}  // namespace korvane::platform
