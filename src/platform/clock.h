// Host time: one steady clock, one wall clock, one sleep and one processor
// yield. Tests replace all four at once with set_clocks() so that nothing
// that measures or waits for time needs real time to pass.
#pragma once

#include "src/platform/types.h"

namespace korvane::platform {

struct Clocks {
    i64 (*steady_ns)();         // monotonic nanoseconds, arbitrary origin
    i64 (*wall_unix_ns)();      // nanoseconds since 1970-01-01 00:00:00 UTC
    void (*sleep_ns)(i64 ns);   // relative sleep; returns after at least ns
    void (*yield)();            // give up the rest of the time slice
};

// The host's own clocks.
const Clocks& host_clocks();

// Replaces the clocks for the whole process; null restores the host's.
// The table must outlive its installation.
void set_clocks(const Clocks* clocks);

i64 steady_ns();
i64 wall_unix_ns();
void sleep_ns(i64 ns);
void yield_cpu();

// Processor time the calling thread has used, in nanoseconds (time it spent
// waiting does not count); not one of the replaceable clocks.
i64 thread_cpu_ns();

// Calendar time in the host's local time zone.
struct LocalDateTime {
    int year;     // e.g. 2026
    int month;    // 1..12
    int day;      // 1..31
    int weekday;  // 0 = Sunday .. 6 = Saturday
    int hour;     // 0..23
    int minute;   // 0..59
    int second;   // 0..59 (a leap second reads as 59)
};

// Local calendar time of a point given in seconds since the Unix epoch.
LocalDateTime local_time(i64 unix_seconds);

// Local calendar time now, from the (replaceable) wall clock.
LocalDateTime local_time_now();

}  // namespace korvane::platform
