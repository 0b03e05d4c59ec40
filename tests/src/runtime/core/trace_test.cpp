// Trace ring, its dump, the abort triggers, and the start-up trace switch.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/symbol_lookup.h"
#include "tests/support/test_support.h"

namespace {

class Trace : public ::testing::Test {
protected:
    void SetUp() override {
        runtime_trace_reset();
        g_runtime_trace_enabled = 1;
        g_cpu = {};
    }
    void TearDown() override { g_runtime_trace_enabled = 0; }
};

TEST_F(Trace, RingWrapsAndDumpsTheNewestOldestFirst) {
    for (u32 i = 1; i <= 5000; ++i) runtime_trace_event(RUNTIME_TRACE_DISPATCH, 0x08000000 + i, i, 0, 0);
    testing::internal::CaptureStderr();
    runtime_trace_dump_recent(96);
    const std::string out = testing::internal::GetCapturedStderr();
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "runtime_trace: last 96 event(s)");
    u32 expected_seq = 4905, count = 0;
    while (std::getline(lines, line)) {
        EXPECT_EQ(line.rfind("  #" + std::to_string(expected_seq) + " dispatch pc=", 0), 0u) << line;
        ++expected_seq;
        ++count;
    }
    EXPECT_EQ(count, 96u);

    RuntimeTraceEntry e[4096];
    ASSERT_EQ(runtime_trace_copy_recent(e, 5000), 4096u);
    EXPECT_EQ(e[0].seq, 905u);
    EXPECT_EQ(e[4095].seq, 5000u);
    EXPECT_EQ(e[4095].addr, 5000u);
}

TEST_F(Trace, DumpLineFormat) {
    static const GbaSymbol code[] = {{0x08000100, 0, "gf_tfunc_08000100"}};
    gba_symbol_register_cart(code, 1);
    g_cpu.cpsr = 0x3F;
    for (u32 i = 0; i < 16; ++i) g_cpu.R[i] = 0x10 * i;
    g_runtime_cycles = 77;
    runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000106, 0x02000010, 0xAB, 2);
    runtime_trace_event(42, 0x10, 0x20, 0x30, 0x40);
    testing::internal::CaptureStderr();
    runtime_trace_dump_recent(10);
    const std::string out = testing::internal::GetCapturedStderr();
    gba_symbol_register_cart(kGbaSymbolMap, kGbaSymbolMapLen);
    // No symbol lies at or below 0x10: its text is empty.
    EXPECT_EQ(out,
              "runtime_trace: last 2 event(s)\n"
              "  #1 mem_w    pc=0x08000106 <gf_tfunc_08000100+0x6> cpsr=0x0000003F addr=0x02000010 "
              "value=0x000000AB aux=0x2 r0=0x00000000 r1=0x00000010 r2=0x00000020 r3=0x00000030 "
              "r4=0x00000040 r5=0x00000050 r12=0x000000C0 sp=0x000000D0 lr=0x000000E0\n"
              "  #2 unknown  pc=0x00000010 cpsr=0x0000003F addr=0x00000020 value=0x00000030 aux=0x40 "
              "r0=0x00000000 r1=0x00000010 r2=0x00000020 r3=0x00000030 r4=0x00000040 r5=0x00000050 "
              "r12=0x000000C0 sp=0x000000D0 lr=0x000000E0\n");
    RuntimeTraceEntry e;
    ASSERT_EQ(runtime_trace_copy_recent(&e, 1), 1u);
    EXPECT_EQ(e.kind, 42u);
    g_runtime_cycles = 0;
}

TEST_F(Trace, NothingIsRecordedOrCopiedWhileTracingIsOff) {
    runtime_trace_event(RUNTIME_TRACE_BRANCH, 1, 2, 0, 0);
    g_runtime_trace_enabled = 0;
    runtime_trace_event(RUNTIME_TRACE_BRANCH, 3, 4, 0, 0);
    RuntimeTraceEntry e[4];
    EXPECT_EQ(runtime_trace_copy_recent(e, 4), 0u);
    g_runtime_trace_enabled = 1;
    EXPECT_EQ(runtime_trace_copy_recent(e, 4), 1u);
    EXPECT_EQ(runtime_trace_copy_recent(nullptr, 4), 0u);
    EXPECT_EQ(runtime_trace_copy_recent(e, 0), 0u);
}

TEST_F(Trace, ResetClearsTheRingAndTheClock) {
    runtime_trace_event(RUNTIME_TRACE_BRANCH, 1, 2, 0, 0);
    g_runtime_cycles = 1234;
    g_runtime_insn_trace = 1;
    runtime_trace_reset();
    EXPECT_EQ(g_runtime_cycles, 0u);
    EXPECT_EQ(g_runtime_trace_enabled, 0);  // this process runs without trace variables
    EXPECT_EQ(g_runtime_insn_trace, 0);
    g_runtime_trace_enabled = 1;
    runtime_trace_event(RUNTIME_TRACE_BRANCH, 1, 2, 0, 0);
    RuntimeTraceEntry e[2];
    ASSERT_EQ(runtime_trace_copy_recent(e, 2), 1u);
    EXPECT_EQ(e[0].seq, 1u);
}

// ---- Switches read once per process: checked in child processes ----

// Child part: records the events of KV_EVENTS ("kind:pc:addr:value:aux;..." in
// hex), then prints "survived".
void run_child_events() {
    const char* vblanks = std::getenv("KV_VBLANKS");
    g_runtime_vblank_starts = vblanks ? std::strtoull(vblanks, nullptr, 0) : 0;
    std::istringstream events(std::getenv("KV_EVENTS"));
    std::string event;
    while (std::getline(events, event, ';')) {
        u32 f[5] = {};
        std::sscanf(event.c_str(), "%x:%x:%x:%x:%x", &f[0], &f[1], &f[2], &f[3], &f[4]);
        runtime_trace_event(f[0], f[1], f[2], f[3], f[4]);
    }
    std::fputs("survived\n", stdout);
}

struct TriggerCase {
    const char* name;
    std::map<std::string, std::string> env;
    const char* events;
    const char* first_line;  // null: no abort
    const char* dump_header;
};

TEST(TraceAbortTriggers, StopAtTheChosenEvent) {
    if (kvtest::in_child()) {
        EXPECT_EQ(g_runtime_trace_enabled, 1);
        run_child_events();
        return;
    }
    const std::vector<TriggerCase> cases = {
        {"BIOS write", {{"KORVANE_ABORT_ON_BIOS_WRITE", ""}}, "1:0:0:0:0;4:08000010:3FFF:12:4",
         "runtime_trace: generated BIOS-region write pc=0x08000010 addr=0x00003FFF value=0x00000012 width=4\n",
         "runtime_trace: last 2 event(s)\n"},
        {"write above the BIOS", {{"KORVANE_ABORT_ON_BIOS_WRITE", "0"}}, "4:08000010:4000:12:4", nullptr, nullptr},
        {"write address, hexadecimal",
         {{"KORVANE_ABORT_ON_MEM_WRITE_ADDR", "0x3007ff0"}, {"KORVANE_ABORT_ON_MEM_WRITE_VALUE", "5"}},
         "4:08000020:3007FF0:4:4;4:08000024:3007FF0:5:2",
         "runtime_trace: mem-write-addr abort pc=0x08000024 addr=0x03007FF0 value=0x00000005 width=2 "
         "(vblanks=0)\n",
         "runtime_trace: last 2 event(s)\n"},
        {"write address before the first frame",
         {{"KORVANE_ABORT_ON_MEM_WRITE_ADDR", "0x3007ff0"}, {"KORVANE_ABORT_ON_MEM_WRITE_MIN_FRAME", "3"},
          {"KV_VBLANKS", "2"}},
         "4:08000020:3007FF0:4:4", nullptr, nullptr},
        {"write address with dump depth",
         {{"KORVANE_ABORT_ON_MEM_WRITE_ADDR", "50331648"}, {"KORVANE_ABORT_ON_MEM_WRITE_MIN_FRAME", "3"},
          {"KV_VBLANKS", "3"}, {"KORVANE_TRACE_DUMP_DEPTH", "0x2"}},
         "5:1:2:0:0;5:1:2:0:0;4:08000020:3000000:9:1",
         "runtime_trace: mem-write-addr abort pc=0x08000020 addr=0x03000000 value=0x00000009 width=1 "
         "(vblanks=3)\n",
         "runtime_trace: last 2 event(s)\n"},
        {"high read", {{"KORVANE_ABORT_ON_MEM_READ_HIGH", "1"}}, "8:08000030:0DFFFFFF:1:4;8:08000030:0E000000:7:1",
         "runtime_trace: high mem-read abort pc=0x08000030 addr=0x0E000000 value=0x00000007 width=1\n",
         "runtime_trace: last 2 event(s)\n"},
        {"first branch", {{"KORVANE_ABORT_AFTER_BRANCHES", "0"}}, "5:08000040:08000000:0:0",
         "runtime_trace: branch abort at pc=0x08000040 target=0x08000000\n", "runtime_trace: last 1 event(s)\n"},
        {"third branch", {{"KORVANE_ABORT_AFTER_BRANCHES", "2"}},
         "5:08000040:08000000:0:0;4:0:0:0:0;5:08000040:08000000:0:0;5:08000044:08000004:0:0",
         "runtime_trace: branch abort at pc=0x08000044 target=0x08000004\n", "runtime_trace: last 4 event(s)\n"},
        {"negative branch count", {{"KORVANE_ABORT_AFTER_BRANCHES", "-1"}}, "5:1:2:0:0;5:1:2:0:0", nullptr, nullptr},
        {"branch pc", {{"KORVANE_ABORT_ON_BRANCH_PC", "0x08000100"}}, "5:08000104:08000100:0:0;5:08000100:08000080:0:0",
         "runtime_trace: branch-pc abort at pc=0x08000100 target=0x08000080\n", "runtime_trace: last 2 event(s)\n"},
    };
    for (const TriggerCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto env = c.env;
        env["KV_EVENTS"] = c.events;
        const kvtest::ChildResult r = kvtest::run_test_in_child("TraceAbortTriggers.StopAtTheChosenEvent", env);
        if (c.first_line == nullptr) {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_NE(r.out.find("survived"), std::string::npos);
            continue;
        }
        EXPECT_EQ(r.signal, SIGABRT) << r.err;
        EXPECT_EQ(r.out.find("survived"), std::string::npos);
        EXPECT_EQ(r.err.rfind(std::string(c.first_line) + c.dump_header, 0), 0u) << r.err;
    }
}

struct SwitchCase {
    std::map<std::string, std::string> env;
    int trace, insn_trace;
};

TEST(TraceSwitch, DecidedAtStartUpAndAgainAtReset) {
    if (kvtest::in_child()) {
        const int trace = std::atoi(std::getenv("KV_EXPECT_TRACE"));
        const int insn = std::atoi(std::getenv("KV_EXPECT_INSN"));
        EXPECT_EQ(g_runtime_trace_enabled, trace);
        EXPECT_EQ(g_runtime_insn_trace, 0);
        g_runtime_trace_enabled = 1 - trace;
        runtime_trace_reset();
        EXPECT_EQ(g_runtime_trace_enabled, trace);
        EXPECT_EQ(g_runtime_insn_trace, insn);
        return;
    }
    const std::vector<SwitchCase> cases = {
        {{}, 0, 0},
        {{{"KORVANE_RUNTIME_TRACE", "1"}}, 1, 0},
        {{{"KORVANE_RUNTIME_TRACE", "yes"}}, 1, 0},
        {{{"KORVANE_RUNTIME_TRACE", "0"}}, 0, 0},
        {{{"KORVANE_RUNTIME_TRACE", "00"}}, 0, 0},
        {{{"KORVANE_RUNTIME_TRACE", ""}}, 0, 0},
        {{{"KORVANE_ABORT_ON_BRANCH_PC", ""}}, 1, 0},
        {{{"KORVANE_TRACE_ON_DISPATCH_MISS", "0"}}, 1, 0},
        {{{"KORVANE_ABORT_ON_MEM_READ_HIGH", "0"}, {"KORVANE_RUNTIME_TRACE", "0"}}, 1, 0},
        {{{"KORVANE_INSN_TRACE", "1"}}, 0, 1},
        {{{"KORVANE_INSN_TRACE", "0"}}, 0, 0},
        {{{"KORVANE_INSN_TRACE", ""}}, 0, 0},
    };
    for (const SwitchCase& c : cases) {
        auto env = c.env;
        std::string label;
        for (const auto& [k, v] : c.env) label += k + "=\"" + v + "\" ";
        SCOPED_TRACE(label);
        env["KV_EXPECT_TRACE"] = std::to_string(c.trace);
        env["KV_EXPECT_INSN"] = std::to_string(c.insn_trace);
        const kvtest::ChildResult r = kvtest::run_test_in_child("TraceSwitch.DecidedAtStartUpAndAgainAtReset", env);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    }
}

}  // namespace
