// The ring commands of the debug protocol over a real loopback connection:
// the IRQ log, the MMIO capture ring, the runtime trace and the instruction
// fingerprints. The rings are the process's own and the capture switch is
// read once per process, so each case runs in a fresh child.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "machine/core/mmio_capture.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/host/json_reader.h"
#include "tests/src/runtime/diagnostics/debug_link.h"
#include "tests/support/test_support.h"

namespace {

using namespace korvane;
using RingContext = korvane::debug::TcpDebugServer::Context;
using kvtest::DebugLink;

json::Value ring_reply(const std::string& reply) {
    json::Value root;
    std::string error;
    EXPECT_TRUE(json::parse(reply, root, error)) << error << ": " << reply.substr(0, 200);
    return root;
}

u64 ring_number(const json::Value& root, const char* name) { return static_cast<u64>(root.num(name, -1)); }

// Runs the calling test again in a child with `env`; true in the child.
bool in_fresh_process(const char* test, const std::map<std::string, std::string>& env) {
    if (kvtest::in_child()) return true;
    const kvtest::ChildResult child = kvtest::run_test_in_child(test, env);
    EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
    return false;
}

TEST(DebugRingCommands, IrqLogFingerprintsAndRuntimeTrace) {
    if (!in_fresh_process("DebugRingCommands.IrqLogFingerprintsAndRuntimeTrace",
                          {{"KORVANE_MMIO_CAP", ""}, {"KORVANE_MMIO_DUMP", ""}})) {
        return;
    }
    RingContext context;
    std::vector<u32> asked;
    context.runtime_trace = [&](RuntimeTraceEntry* out, u32 max) {
        asked.push_back(max);
        return runtime_trace_copy_recent(out, max);
    };
    DebugLink link(context);

    // Nothing recorded yet.
    EXPECT_EQ(link.ask(R"({"cmd":"irq_cap"})"), R"({"ok":true,"total":0,"count":0,"entries":[]})");
    EXPECT_EQ(link.ask(R"({"cmd":"cyc_anchor","pc":"0x08000000"})"),
              R"({"ok":true,"pc":134217728,"armed":0,"fp_count":0,"count":0,"cyc":[]})");
    EXPECT_EQ(link.ask(R"({"cmd":"mmio_cap"})"),
              R"({"ok":true,"enabled":false,"total":0,"oldest":0,"first":0,"count":0,"entries":[]})");
    EXPECT_EQ(link.ask(R"({"cmd":"mmio_cap","start":10})"),
              R"({"ok":true,"enabled":false,"total":0,"oldest":0,"first":10,"count":0,"entries":[]})");
    EXPECT_EQ(link.ask(R"({"cmd":"runtime_trace","max":10000})"), R"({"ok":true,"enabled":false,"count":0,"entries":[]})");
    EXPECT_EQ(asked, std::vector<u32>{4096});
    EXPECT_EQ(link.ask(R"({"cmd":"cyc_anchor","hits":3})"), R"({"ok":false,"error":"missing pc"})");

    // 200,000 interrupts: the log holds the newest 131,072.
    for (u32 i = 0; i < 200000; ++i) {
        g_runtime_cycles = 5000 + i;
        g_runtime_irq_from_halt = i == 199999 ? 1 : 0;
        runtime_irq_log_record(1u << (i % 14), 0x08000100 + 4 * i, 0x1F);
    }
    g_runtime_irq_from_halt = 0;
    EXPECT_EQ(link.ask(R"({"cmd":"irq_cap","count":2,"max":5})"),
              R"({"ok":true,"total":131072,"count":2,"entries":[)"
              R"({"cycle":204998,"src":256,"ret":135017976,"cpsr":31,"from_halt":0},)"
              R"({"cycle":204999,"src":512,"ret":135017980,"cpsr":31,"from_halt":1}]})");
    EXPECT_EQ(link.ask(R"({"cmd":"irq_cap","count":0})"), R"({"ok":true,"total":131072,"count":0,"entries":[]})");
    const json::Value newest = ring_reply(link.ask(R"({"cmd":"irq_cap"})"));
    EXPECT_EQ(ring_number(newest, "count"), 256u);
    EXPECT_EQ(newest.get("entries")->array.front().num("cycle", -1), 5000 + 200000 - 256);
    EXPECT_EQ(kvtest::reply_number(link.ask(R"({"cmd":"irq_cap","count":"0xFFFFFFFFFFFFFFFF"})"), "count"), 65536u);

    // Fingerprints at two addresses, alternating: the oldest matches come back.
    g_runtime_insn_trace = 1;
    for (u32 k = 0; k < 10; ++k) {
        g_runtime_cycles = 1000 + k;
        g_cpu.R[15] = k % 2 == 0 ? 0x08000000 : 0x08000004;
        runtime_insn_fp();
    }
    EXPECT_EQ(link.ask(R"({"cmd":"cyc_anchor","pc":"0x08000000","hits":3})"),
              R"({"ok":true,"pc":134217728,"armed":1,"fp_count":10,"count":3,"cyc":[1000,1002,1004]})");
    EXPECT_EQ(link.ask(R"({"cmd":"cyc_anchor","pc":"0x108000004","count":2})"),
              R"({"ok":true,"pc":4429185028,"armed":1,"fp_count":10,"count":2,"cyc":[1001,1003]})");
    EXPECT_EQ(link.ask(R"({"cmd":"cyc_anchor","pc":"0x08000000","hits":0})"),
              R"({"ok":true,"pc":134217728,"armed":1,"fp_count":10,"count":0,"cyc":[]})");
    EXPECT_EQ(ring_number(ring_reply(link.ask(R"({"cmd":"cyc_anchor","pc":134217728,"max":18446744073709551615})")),
                          "count"),
              5u);
    g_runtime_insn_trace = 0;

    // The trace records as the callable hands them, every field in its place.
    RingContext traced;
    traced.runtime_trace = [&](RuntimeTraceEntry* out, u32 max) {
        asked.push_back(max);
        const u32 n = std::min(max, 2u);
        for (u32 i = 0; i < n; ++i) {
            out[i] = RuntimeTraceEntry{7 + i, 0x1'0000'0000ull + i, 5, 0x08000010, 0x3F, 0x03000000, 9, 1,
                                       10, 11, 12, 13, 14, 15, 16, 0x03007F00, 0x08000101};
        }
        return n;
    };
    DebugLink trace_link(traced);
    g_runtime_trace_enabled = 1;
    EXPECT_EQ(trace_link.ask(R"({"cmd":"runtime_trace","max":1,"count":9})"),
              R"({"ok":true,"enabled":true,"count":1,"entries":[{"seq":7,"cycles":4294967296,"kind":5,)"
              R"("pc":134217744,"cpsr":63,"addr":50331648,"value":9,"aux":1,"r0":10,"r1":11,"r2":12,"r3":13,)"
              R"("r4":14,"r5":15,"r12":16,"r13":50364160,"r14":134217985}]})");
    g_runtime_trace_enabled = 0;
    EXPECT_EQ(ring_number(ring_reply(trace_link.ask(R"({"cmd":"runtime_trace"})")), "count"), 2u);
    EXPECT_EQ(asked, (std::vector<u32>{4096, 1, 128}));

    DebugLink unwired(RingContext{});
    EXPECT_EQ(unwired.ask(R"({"cmd":"runtime_trace"})"), R"({"ok":false,"error":"runtime trace unavailable"})");
}

TEST(DebugRingCommands, MmioCaptureWindowsByAbsoluteEntry) {
    if (!in_fresh_process("DebugRingCommands.MmioCaptureWindowsByAbsoluteEntry", {{"KORVANE_MMIO_CAP", "1"}})) {
        return;
    }
    for (u32 i = 0; i < 300000; ++i) {
        g_runtime_cycles = i;
        gba::gba_mmio_cap_record(2 * (i % 0x200), i & 0xFFFF, i % 3 == 0 ? 4 : 2);
    }
    DebugLink link(RingContext{});
    struct Case {
        const char* args;
        u64 first, count;
    };
    const Case cases[] = {
        {"", 295904, 4096},
        {R"(,"start":10)", 37856, 4096},
        {R"(,"start":300000)", 300000, 0},
        {R"(,"start":299990,"count":4,"max":2)", 299990, 4},
        {R"(,"start":299998,"max":100)", 299998, 2},
        {R"(,"count":0,"start":12)", 12, 0},
        {R"(,"start":0,"count":"0xFFFFFFFFFFFFFFFF")", 37856, 65536},
    };
    for (const Case& c : cases) {
        const std::string line = std::string(R"({"cmd":"mmio_cap")") + c.args + "}";
        const std::string reply = link.ask(line);
        EXPECT_EQ(reply.rfind(R"({"ok":true,"enabled":true,"total":300000,"oldest":37856,)", 0), 0u) << line;
        EXPECT_EQ(kvtest::reply_number(reply, "first"), c.first) << line;
        EXPECT_EQ(kvtest::reply_number(reply, "count"), c.count) << line;
        size_t entries = 0;
        for (size_t at = reply.find("{\"cycle\":"); at != std::string::npos; at = reply.find("{\"cycle\":", at + 1)) {
            ++entries;
        }
        EXPECT_EQ(entries, c.count) << line;
        if (c.count > 0) {
            EXPECT_EQ(kvtest::reply_number(reply, "cycle"), c.first) << line;
        }
    }
    const std::string last = link.ask(R"({"cmd":"mmio_cap","start":299999})");
    EXPECT_NE(last.find(R"(,"entries":[{"cycle":299999,"addr":67109822,"value":37855,"size":2,"pc":)"), std::string::npos)
        << last;
}

}  // namespace
