// The hang watchdog and its report: switches, the side-effect-free peek, the
// report's files and lines, and when the watchdog fires on the test clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/core/gba_bus_peek.h"
#include "src/runtime/core/runtime_control.h"
#include "tests/src/runtime/core/control_test_support.h"
#include "tests/support/test_support.h"

namespace {

namespace rc = korvane::runtime_control;

// Runs the test body with a fresh working directory.
class InTempDir {
public:
    InTempDir() : saved_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
    ~InTempDir() { std::filesystem::current_path(saved_); }
    std::string file(const char* name) const { return dir_.file(name); }

private:
    kvtest::TempDir dir_;
    std::filesystem::path saved_;
};

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(HangWatchdogSettings, TextToValue) {
    struct Case {
        const char* text;
        bool on;
        i64 seconds;
    };
    const Case cases[] = {
        {nullptr, false, 4}, {"", false, 4}, {"0", false, 4},  {"01", false, 1}, {"1", true, 1},
        {"yes", true, 4},    {"-3", true, 4}, {"12", true, 12}, {"7s", true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "(unset)" : c.text);
        EXPECT_EQ(rc::parse_watchdog_switch(c.text), c.on);
        EXPECT_EQ(rc::parse_hang_seconds(c.text), c.seconds);
    }
}

TEST(HangPeek, ReadsArraysAndRomWithoutTouchingDevices) {
    kvtest::BoundMachine m;
    gba::GbaBus& bus = *m.bus;
    std::vector<u8> rom(0x400);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<u8>(i * 7 + 1);
    bus.rom = rom.data();
    bus.rom_size = rom.size();
    const u32 w = 0x11223344;
    std::memcpy(bus.ewram + 0x100, &w, 4);
    std::memcpy(bus.iwram + 0x7FFC, &w, 4);
    std::memcpy(bus.palette + 0x10, &w, 4);
    std::memcpy(bus.oam + 0x3FC, &w, 4);
    std::memcpy(bus.vram + 0x10004, &w, 4);
    bus.save.eeprom_enabled = true;
    const u32 rom_word = u32{rom[0x40]} | (u32{rom[0x41]} << 8) | (u32{rom[0x42]} << 16) | (u32{rom[0x43]} << 24);

    struct Case {
        u32 address;
        u32 expected;
    };
    const Case cases[] = {
        {0x02000100, w}, {0x02040102, w},  // mirror, unaligned
        {0x03007FFC, w}, {0x03FFFFFC, w}, {0x05000010, w},
        {0x070003FC, w}, {0x06010004, w}, {0x06018004, w},  // VRAM's upper 32 KiB repeat the last bank
        {0x08000040, rom_word}, {0x0A000040, rom_word}, {0x0C000040, rom_word},
        {0x0D000000, 0},  // EEPROM lives here: the peek reads the image, which ends early
        {0x08000400, 0},  // past the image
        {0x04000006, 0}, {0x04000130, 0}, {0x0E000000, 0}, {0x01000000, 0}, {0x10000000, 0}, {0x00000100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(gba::peek_guest_u32(bus, c.address), c.expected);
    }
    // Narrow peeks take their lane of the aligned word.
    EXPECT_EQ(gba::peek_guest_u8(bus, 0x02000102), 0x22);
    EXPECT_EQ(gba::peek_guest_u16(bus, 0x02000103), 0x1122);
    EXPECT_EQ(gba::peek_guest_u16(bus, 0x02000100), 0x3344);
    EXPECT_EQ(bus.unmapped_accesses, 0u);
    bus.rom = nullptr;
    bus.rom_size = 0;
}

TEST(HangReport, WritesItsFilesAndLines) {
    InTempDir cwd;
    korvane::dump_hang_state("nothing bound");
    EXPECT_FALSE(kvtest::file_exists(cwd.file("hang_dump.log")));

    kvtest::BoundMachine m;
    g_cpu = {};
    for (u32 i = 0; i < 16; ++i) g_cpu.R[i] = 0x100 * i + i;
    g_cpu.R[0] = 0x02000200;
    g_cpu.R[15] = 0x08000ABC;
    g_cpu.cpsr = 0x6000001F;
    for (u32 i = 0; i < 24; ++i) {
        const u32 word = 0xA0000000 + i;
        std::memcpy(m.bus->ewram + 0x200 + 4 * i, &word, 4);
    }
    g_runtime_cycles = 123456789;
    g_runtime_vblank_starts = 42;
    const int trace = g_runtime_trace_enabled;
    g_runtime_trace_enabled = 0;

    testing::internal::CaptureStderr();
    korvane::dump_hang_state("spinning");
    const std::string err = testing::internal::GetCapturedStderr();
    g_runtime_trace_enabled = trace;

    std::string regs;
    for (u32 i = 0; i < 16; ++i) {
        char part[32];
        std::snprintf(part, sizeof(part), "r%u=0x%08X ", i, g_cpu.R[i]);
        regs += part;
    }
    std::string object = "obj@r0=0x02000200  *(r0+0x5c)=0xA0000017  obj[0x00..0x60]:";
    for (u32 i = 0; i < 21; ++i) {  // as many whole words as fit in the line
        char part[16];
        std::snprintf(part, sizeof(part), " %08X", 0xA0000000 + i);
        object += part;
    }
    EXPECT_EQ(object.size(), 247u);
    // No sound driver work area: the driver's short document.
    const std::string m4a =
        "{\"ok\":true,\"live\":false,\"reason\":\"SoundInfo ptr 0x00000000 out of RAM\",\"sound_info\":0}";

    EXPECT_EQ(kvtest::read_text(cwd.file("hang_dump.log")),
              "reason=spinning\npc=0x08000ABC\ncpsr=0x6000001F\ncycles=123456789\nvblank_starts=42\nregs=" + regs + "\n" +
                  object + "\nm4a=" + m4a + "\n");
    EXPECT_EQ(err.rfind("\n[hang-watchdog] spinning\n  pc=0x08000ABC cpsr=0x6000001F cycles=123456789 "
                        "vblank_starts=42\n  " +
                            regs + "\n  " + object + "\n  m4a=" + m4a + "\n[hang-watchdog] wrote hang_fp_tail.csv (",
                        0),
              0u)
        << err;
    // Tracing off: the trace tail is its header alone.
    EXPECT_EQ(kvtest::read_text(cwd.file("hang_trace.csv")),
              "seq,cycles,kind,pc,addr,value,aux,r0,r1,r2,r3,r4,r5,r12,sp,lr\n");
    EXPECT_NE(err.find("[hang-watchdog] wrote hang_trace.csv (0 mem-write/branch records \u2014 frozen at spin onset; "
                       "find the corrupt-value writer here).\n"),
              std::string::npos)
        << err;
    g_cpu = {};
    g_runtime_cycles = 0;
    g_runtime_vblank_starts = 0;
}

TEST(HangReport, TraceTailListsTheNewestEvents) {
    InTempDir cwd;
    kvtest::BoundMachine m;
    const int trace = g_runtime_trace_enabled;
    g_runtime_trace_enabled = 1;
    runtime_trace_reset();
    g_runtime_trace_enabled = 1;
    g_cpu = {};
    g_cpu.R[0] = 0x10;
    g_cpu.R[13] = 0x03007F00;
    runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100, 0x03000000, 0x55, 4);
    runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000104, 0x08000100, 0, 0);
    testing::internal::CaptureStderr();
    korvane::dump_hang_state("spinning");
    const std::string err = testing::internal::GetCapturedStderr();
    g_runtime_trace_enabled = trace;
    runtime_trace_reset();

    const std::string csv = kvtest::read_text(cwd.file("hang_trace.csv"));
    EXPECT_EQ(count_of(csv, "\n"), 3u) << csv;
    EXPECT_NE(csv.find(",4,0x08000100,0x03000000,0x00000055,0x4,0x00000010,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",5,0x08000104,0x08000100,0x00000000,0x0,"), std::string::npos) << csv;
    EXPECT_NE(err.find("wrote hang_trace.csv (2 mem-write/branch records"), std::string::npos) << err;
    g_cpu = {};
}

// Fires once, the configured whole seconds after the last halt, looking at
// the clock only every 1,048,576 checks.
TEST(HangWatchdog, FiresOnceAfterTheConfiguredSecondsWithoutHalt) {
    constexpr int kChecksPerLook = 1 << 20;
    if (kvtest::in_child()) {
        const bool armed = std::atoi(std::getenv("KV_EXPECT_ARMED")) != 0;
        InTempDir cwd;
        korvane::platform::set_clocks(&kvtest::ManualClock::clocks());
        kvtest::ManualClock::now = 0;
        kvtest::BoundMachine m;
        kvtest::reset_yield_state();
        auto checks = [](int n) {
            for (int i = 0; i < n; ++i) runtime_should_yield();
        };
        auto reported = [&] { return kvtest::file_exists(cwd.file("hang_dump.log")); };

        checks(1);  // starts the clock at 0
        kvtest::ManualClock::now = 5'000'000'000;
        m.bus->io.halted = true;
        checks(1);  // halting is progress: the count starts again at 5 s
        m.bus->io.halted = false;
        kvtest::ManualClock::now = 6'900'000'000;
        checks(kChecksPerLook);
        EXPECT_FALSE(reported());  // 1.9 s: one whole second
        kvtest::ManualClock::now = 7'000'000'000;
        checks(kChecksPerLook / 2);
        EXPECT_FALSE(reported());  // not looked at the clock yet
        checks(kChecksPerLook / 2);
        EXPECT_EQ(reported(), armed);
        kvtest::ManualClock::now = 60'000'000'000;
        checks(2 * kChecksPerLook);
        korvane::platform::set_clocks(nullptr);
        return;
    }
    for (const char* armed : {"1", "0"}) {
        SCOPED_TRACE(armed);
        const kvtest::ChildResult r = kvtest::run_test_in_child(
            "HangWatchdog.FiresOnceAfterTheConfiguredSecondsWithoutHalt",
            {{"KORVANE_HANG_WATCHDOG", armed}, {"KORVANE_HANG_SECONDS", "2"}, {"KV_EXPECT_ARMED", armed}});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        const std::string header =
            "\n[hang-watchdog] guest has not HALTed for several seconds \u2014 likely a busy-spin freeze (MC-HP-002 "
            "class)\n  pc=0x08000100 ";
        EXPECT_EQ(count_of(r.err, header), std::string(armed) == "1" ? 1u : 0u) << r.err;
    }
}

}  // namespace
