// Boot-timing marks: the switch decided once per process (so each case runs
// in a child), the times from the platform's steady clock.
#include "launcher/core/launcher_boot_timing.h"

#include <gtest/gtest.h>

#include <string>

#include "src/platform/clock.h"
#include "tests/support/test_support.h"

namespace {

// A steady clock that advances 1.5 ms per reading.
i64 g_now_ns = 0;
i64 stepping_steady_ns() { return g_now_ns += 1500000; }

// The child's part: three marks under the stepping clock.
void make_marks() {
    const korvane::platform::Clocks& host = korvane::platform::host_clocks();
    static const korvane::platform::Clocks clocks{stepping_steady_ns, host.wall_unix_ns, host.sleep_ns, host.yield};
    korvane::platform::set_clocks(&clocks);
    launcher_boot_timing_mark("lyx:run_window:enter");
    launcher_boot_timing_mark(nullptr);
    launcher_boot_timing_mark("");
    korvane::platform::set_clocks(nullptr);
}

TEST(LauncherBootTiming, SwitchAndLines) {
    if (kvtest::in_child()) {
        make_marks();
        return;
    }
    const std::string on_lines =
        "[boot-timing] +    1.5 ms  total     1.5 ms  lyx:run_window:enter\n"
        "[boot-timing] +    1.5 ms  total     3.0 ms  ?\n"
        "[boot-timing] +    1.5 ms  total     4.5 ms  ?\n";
    struct Case {
        const char* psx;
        const char* lng;
        bool on;
    };
    const Case cases[] = {
        {"", "1", true},     // an empty first switch defers to the second
        {"0", "1", false},   // "0" in the first wins over the second
        {"1", "0", true},
        {"", "", false},
        {"", "0ff", false},  // any value starting with "0" is off
        {"yes", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("PSX_LAUNCHER_BOOT_TIMING=") + c.psx + " LNG_BOOT_TIMING=" + c.lng);
        const kvtest::ChildResult r = kvtest::run_test_in_child(
            "LauncherBootTiming.SwitchAndLines", {{"PSX_LAUNCHER_BOOT_TIMING", c.psx}, {"LNG_BOOT_TIMING", c.lng}});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        std::string lines;
        for (std::size_t at = r.err.find("[boot-timing]"); at != std::string::npos;
             at = r.err.find("[boot-timing]", at + 1)) {
            lines += r.err.substr(at, r.err.find('\n', at) + 1 - at);
        }
        EXPECT_EQ(lines, c.on ? on_lines : "");
    }
}

}  // namespace
