// The program's diagnostic lines on stderr.
//
// Every line goes through `log_line`: its category gives the prefix the line
// starts with, its level says how serious it is. The whole line is written in
// one call and flushed at once, so a line reaches the user before the
// program may exit or crash, and lines of two threads never interleave.
#pragma once

namespace korvane::platform {

// Where a line comes from; each has the prefix its lines start with.
enum class LogCategory {
    kRuntime,          // "[korvane:runtime] "
    kDiagnostics,      // "[korvane:diagnostics] "
    kMods,             // "[korvane:mods] "
    kDebug,            // "[korvane:debug] "
    kKorvane,          // "[korvane] "
    kFinder,           // "[finder] "
    kHost,             // "[host] "
    kLauncher,         // "[korvane:launcher] "
    kLauncherProfile,  // "[korvane:launcher-profile] "
    kHostWindow,       // "host_window: "
    kHdGpu,            // "hd_gpu: "
    kRuntimeArm,       // "runtime_arm: "
    kRuntimeTrace,     // "runtime_trace: "
    kSelfHeal,         // "self_heal: "
    kLauncherUi,       // "[launcher] "
    kLauncherCore,     // "launcher: "
    kPadBinds,         // "[pad_binds] "
    kSave,             // "[korvane:save] "
    kScript,           // "[dbg] ": the launcher's scripted driver
    kGame,             // "[sunvault] "
    kLyx,              // "[lyx] ": the launcher's window and its files
    kKeybinds,         // "[Keybinds] ": the launcher's key bindings file
    kNetplay,          // "netplay: ": the launcher's netplay pages
    kPpu,              // "[korvane:ppu] ": the picture unit
    kGbaIo,            // "[gba:io] ": unhandled I/O registers
    kGbaBus,           // "[gba:bus] ": unmapped bus accesses
    kDmaWatch,         // "[dma-watch] ": a watched DMA destination
    kDmaWatchTimed,    // "[dma-watch:timed] ": the same, for timed transfers
    kRtc,              // "rtc: ": the cartridge clock's trace
    kJumpTable,        // "[jt] ": the function finder's jump tables
    kRuntimeNote,      // "runtime: ": the runtime's unwinds
    kRuntimeIrq,       // "runtime_irq: ": interrupt nesting
    kRuntimeBreak,     // "runtime_break: ": a break address reached
    kCycleProbe,       // "[cycprobe] ": the cycle probe
    kPhase,            // "[phase] ": the scanline profile
    kIdle,             // "[idle] ": idle-loop elision's summary
    kHangWatchdog,     // "[hang-watchdog] ": the hang watchdog
    kSample,           // "[sample] ": the PC sampler
    kGyro,             // "gyro_sensitivity: ": the gyro's effective sensitivity
    kPresentCadence,   // "[present-cadence] ": the present cadence dump
    kDebugServer,      // "tcp_debug_server: ": the debug server's socket
    kWsSidecar,        // "[ws-sidecar] ": the wide-view sidecar probe
    kGaxDebug,         // "[gaxdbg] ": the native mixer's debug trace
    kPlain,            // no prefix: the text carries its own
};

enum class LogLevel {
    kInfo,
    kWarning,
    kError,
};

// The prefix of a category's lines.
const char* log_prefix(LogCategory category);

// Writes the category's prefix and the printf-formatted text (which carries
// its own line end) to stderr as one write, then flushes.
void log_line(LogCategory category, LogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace korvane::platform
