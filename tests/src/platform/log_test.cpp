#include "src/platform/log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace korvane::platform;

// Each category starts its lines with the prefix the program has always
// printed: tests and users match these lines exactly.
TEST(LogLine, CategoryPrefixesTable) {
    struct Case {
        LogCategory category;
        const char* line;
    };
    const Case cases[] = {
        {LogCategory::kRuntime, "[korvane:runtime] autosave marker FAILED\n"},
        {LogCategory::kDiagnostics, "[korvane:diagnostics] x\n"},
        {LogCategory::kMods, "[korvane:mods] x\n"},
        {LogCategory::kLauncherProfile, "[korvane:launcher-profile] x\n"},
        {LogCategory::kHostWindow, "host_window: x\n"},
        {LogCategory::kScript, "[dbg] x\n"},
        {LogCategory::kGame, "[sunvault] x\n"},
        {LogCategory::kLyx, "[lyx] Could not write config.ini: disk full\n"},
        {LogCategory::kKeybinds, "[Keybinds] Could not read keybinds.ini: denied\n"},
        {LogCategory::kNetplay, "netplay: launch refused: no verified ROM selected\n"},
        {LogCategory::kPpu, "[korvane:ppu] x\n"},
        {LogCategory::kGbaIo, "[gba:io] x\n"},
        {LogCategory::kGbaBus, "[gba:bus] x\n"},
        {LogCategory::kDmaWatch, "[dma-watch] x\n"},
        {LogCategory::kDmaWatchTimed, "[dma-watch:timed] x\n"},
        {LogCategory::kRtc, "rtc: x\n"},
        {LogCategory::kJumpTable, "[jt] x\n"},
        {LogCategory::kRuntimeNote, "runtime: x\n"},
        {LogCategory::kRuntimeIrq, "runtime_irq: x\n"},
        {LogCategory::kRuntimeBreak, "runtime_break: x\n"},
        {LogCategory::kCycleProbe, "[cycprobe] x\n"},
        {LogCategory::kPhase, "[phase] x\n"},
        {LogCategory::kIdle, "[idle] x\n"},
        {LogCategory::kHangWatchdog, "[hang-watchdog] x\n"},
        {LogCategory::kSample, "[sample] x\n"},
        {LogCategory::kGyro, "gyro_sensitivity: x\n"},
        {LogCategory::kPresentCadence, "[present-cadence] x\n"},
        {LogCategory::kDebugServer, "tcp_debug_server: x\n"},
        {LogCategory::kWsSidecar, "[ws-sidecar] x\n"},
        {LogCategory::kGaxDebug, "[gaxdbg] x\n"},
        {LogCategory::kPlain, "x\n"},
    };
    for (const Case& c : cases) {
        const std::string line = c.line;
        const std::string text = line.substr(std::string(log_prefix(c.category)).size());
        testing::internal::CaptureStderr();
        log_line(c.category, LogLevel::kError, "%s", text.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    }
}

// A line longer than the formatting buffer on the stack is written whole,
// and the level never changes the text.
TEST(LogLine, LongLineWrittenWhole) {
    const std::string body(3000, 'a');
    for (LogLevel level : {LogLevel::kInfo, LogLevel::kWarning, LogLevel::kError}) {
        testing::internal::CaptureStderr();
        log_line(LogCategory::kRuntime, level, "%s|%d\n", body.c_str(), 42);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[korvane:runtime] " + body + "|42\n");
    }
}

}  // namespace
