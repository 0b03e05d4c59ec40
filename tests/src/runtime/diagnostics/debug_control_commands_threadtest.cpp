// The execution-control and state-file commands of the debug protocol, sent
// over a real loopback connection to a server whose Context holds fake run
// callables, a real bus and state files written by the save-state container.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_ppu.h"
#include "src/armv4t/cpu/instr.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/session/save_state.h"
#include "tests/src/runtime/diagnostics/debug_link.h"
#include "src/runtime/host/json_reader.h"
#include "tests/support/test_support.h"

namespace {

using namespace korvane;
using korvane::debug::TcpDebugServer;
using ControlContext = TcpDebugServer::Context;
using kvtest::DebugLink;

std::string control_error(const std::string& message) { return R"({"ok":false,"error":")" + message + "\"}"; }

// A step callable over a frame counter: call k (from 1) fails when listed in
// `failing`; every call sees the keys the guest would read then.
struct FrameStepper {
    u64 frame = 100;
    int calls = 0;
    std::vector<int> failing;
    std::vector<u16> keys_seen;
    gba::GbaBus* bus = nullptr;

    std::function<bool()> callable() {
        return [this] {
            ++calls;
            if (bus) keys_seen.push_back(bus->io.read16(gba::io_reg::kKeyinput));
            for (int k : failing) {
                if (k == calls) return false;
            }
            ++frame;
            return true;
        };
    }
};

TEST(DebugControlCommands, RunFramesAndStepsAdvanceThroughTheStepCallable) {
    struct Case {
        const char* line;
        std::vector<int> failing;
        const char* reply;
        int calls;
    };
    const Case cases[] = {
        {R"({"cmd":"run_frames","n":0})", {}, R"({"ok":true,"frames":0,"frame":100})", 0},
        {R"({"cmd":"run_frames","n":5})", {}, R"({"ok":true,"frames":5,"frame":105})", 5},
        {R"({"cmd":"run_frames","n":"0x4"})", {3}, R"({"ok":false,"frames":2,"frame":102})", 3},
        {R"({"cmd":"run_frames","n":1000000})", {1}, R"({"ok":false,"frames":0,"frame":100})", 1},
        {R"({"cmd":"run_frames","n":1000001})", {}, R"({"ok":false,"error":"n too large"})", 0},
        {R"({"cmd":"run_frames","n":18446744073709551615})", {}, R"({"ok":false,"error":"n too large"})", 0},
        {R"({"cmd":"run_frames","step":1})", {}, R"({"ok":false,"error":"missing n"})", 0},
        // A count that is not a whole number is an error, never its leading digits.
        {R"({"cmd":"run_frames","n":-1})", {}, R"({"ok":false,"error":"invalid n"})", 0},
        {R"({"cmd":"run_frames","n":1e999})", {}, R"({"ok":false,"error":"invalid n"})", 0},
        {R"({"cmd":"run_frames","n":2.5})", {}, R"({"ok":false,"error":"invalid n"})", 0},
        {R"({"cmd":"run_frames","n":"x"})", {}, R"({"ok":false,"error":"invalid n"})", 0},
        {R"({"cmd":"run_frames","n":"3})", {}, R"({"ok":false,"error":"invalid n"})", 0},
        {R"({"cmd":"run_frames","n":99999999999999999999})", {}, R"({"ok":false,"error":"invalid n"})", 0},
        {R"({"cmd":"run_frames","n": "3" })", {}, R"({"ok":true,"frames":3,"frame":103})", 3},
        {R"({"cmd":"step","n":"x"})", {}, R"({"ok":false,"error":"step takes no n; run_frames runs n frames"})", 0},
        {R"({"cmd":"step","n":5})", {}, R"({"ok":false,"error":"step takes no n; run_frames runs n frames"})", 0},
        {R"({"cmd":"step"})", {}, R"({"ok":true,"frame":101})", 1},
        {R"({"cmd":"step_to_vblank"})", {1}, R"({"ok":false,"frame":100})", 1},
        // Entry order: run_frames is found before step_to_vblank.
        {R"({"a":"step_to_vblank","b":"run_frames","n":2})", {}, R"({"ok":true,"frames":2,"frame":102})", 2},
    };
    for (const Case& c : cases) {
        FrameStepper stepper;
        stepper.failing = c.failing;
        ControlContext context;
        context.step = stepper.callable();
        context.sync_frames = &stepper.frame;
        DebugLink link(context);
        EXPECT_EQ(link.ask(c.line), c.reply) << c.line;
        EXPECT_EQ(stepper.calls, c.calls) << c.line;
    }
}

// The keys reach the guest before the first frame, ten bits, active low;
// through the session's callable when it offers one.
TEST(DebugControlCommands, KeyInputReachesTheKeypadBeforeTheFirstFrame) {
    auto bus = std::make_unique<gba::GbaBus>();
    FrameStepper stepper;
    stepper.bus = bus.get();
    std::vector<u16> handed;
    ControlContext context;
    context.bus = bus.get();
    context.step = stepper.callable();
    context.sync_frames = &stepper.frame;
    {
        DebugLink link(context);
        EXPECT_EQ(link.ask(R"({"cmd":"run_frames","n":2,"keyinput":"0x3FE"})"), R"({"ok":true,"frames":2,"frame":102})");
        EXPECT_EQ(stepper.keys_seen, (std::vector<u16>{0x3FE, 0x3FE}));  // A held from the first frame
        EXPECT_EQ(link.ask(R"({"cmd":"set_keyinput","value":"0xFFFF"})"), R"({"ok":true})");
        EXPECT_EQ(bus->io.read16(gba::io_reg::kKeyinput), 0x3FF);
        EXPECT_EQ(link.ask(R"({"cmd":"set_keyinput","value":"0x2F7"})"), R"({"ok":true})");
        EXPECT_EQ(bus->io.read16(gba::io_reg::kKeyinput), 0x2F7);
        EXPECT_EQ(link.ask(R"({"cmd":"set_keyinput"})"), control_error("missing value"));
        EXPECT_EQ(bus->io.read16(gba::io_reg::kKeyinput), 0x2F7);
    }

    context.set_keys = [&](u16 keys) { handed.push_back(keys); };
    bus->io.set_keyinput(0x3FF);
    {
        DebugLink link(context);
        EXPECT_EQ(link.ask(R"({"cmd":"set_keyinput","value":"0xFC00"})"), R"({"ok":true})");
        EXPECT_EQ(link.ask(R"({"cmd":"run_frames","n":0,"keyinput":65535})"), R"({"ok":true,"frames":0,"frame":102})");
    }
    EXPECT_EQ(handed, (std::vector<u16>{0x000, 0x3FF}));
    EXPECT_EQ(bus->io.read16(gba::io_reg::kKeyinput), 0x3FF);  // the session's callable wrote nothing here

    context.bus = nullptr;
    stepper.calls = 0;
    DebugLink link(context);
    EXPECT_EQ(link.ask(R"({"cmd":"run_frames","n":3,"keyinput":0})"), control_error("bus unavailable"));
    EXPECT_EQ(stepper.calls, 0);
    EXPECT_EQ(link.ask(R"({"cmd":"set_keyinput"})"), control_error("bus unavailable"));
}

TEST(DebugControlCommands, BreakAddressKeepsTheLowWord) {
    struct Case {
        const char* value;
        u32 stored;
    };
    const Case cases[] = {
        {"\"0x08000134\"", 0x08000134u},
        {"0x100000000", 0u},  // clears the break
        {"0x1FFFFFFFE", 0xFFFFFFFEu},
        {"0", 0u},
    };
    DebugLink link(ControlContext{});
    for (const Case& c : cases) {
        g_runtime_break_pc.store(0x1234, std::memory_order_relaxed);
        EXPECT_EQ(link.ask(std::string(R"({"cmd":"set_break_pc","value":)") + c.value + "}"), R"({"ok":true})");
        EXPECT_EQ(g_runtime_break_pc.load(std::memory_order_relaxed), c.stored) << c.value;
    }
    g_runtime_break_pc.store(0x1234, std::memory_order_relaxed);
    EXPECT_EQ(link.ask(R"({"cmd":"set_break_pc","value":"x"})"), control_error("missing value"));
    EXPECT_EQ(g_runtime_break_pc.load(std::memory_order_relaxed), 0x1234u);
    g_runtime_break_pc.store(0, std::memory_order_relaxed);
}

TEST(DebugControlCommands, RegistersStepInstAndCountersReport) {
    ArmCpuState cpu{};
    for (u32 i = 0; i < 16; ++i) cpu.R[i] = 0x1000 * i + i;
    cpu.R[15] = 0x08000200;
    cpu.cpsr = 0x6000001F;
    u64 irq = 11, swi = 12, halt = 13, vblank = 14, steps = 15, cycles = 0x1'0000'0000ull, frames = 77;
    u32 last_step = 9;
    int steps_run = 0;
    ControlContext context;
    context.cpu = &cpu;
    context.step_inst = [&] {
        ++steps_run;
        cpu.R[15] += 2;
        return steps_run == 1;
    };
    context.irq_entries = &irq;
    context.swi_entries = &swi;
    context.halt_steps = &halt;
    context.vblank_irqs_raised = &vblank;
    context.steps = &steps;
    context.cycles_elapsed = &cycles;
    context.last_step_cycles = &last_step;
    context.sync_frames = &frames;

    std::string low_registers;
    for (u32 i = 0; i < 15; ++i) low_registers += ",\"r" + std::to_string(i) + "\":" + std::to_string(0x1000 * i + i);
    {
        DebugLink link(context);
        EXPECT_EQ(link.ask(R"({"cmd":"step_inst"})"), R"({"ok":true,"pc":134218242,"frame":77,"cycles":9,)"
                                                      R"("cycles_elapsed":4294967296)" +
                                                          low_registers + R"(,"cpsr":1610612767})");
        EXPECT_EQ(link.ask(R"({"cmd":"step_inst"})").substr(0, 27), R"({"ok":false,"pc":134218244,)");
        EXPECT_EQ(link.ask(R"({"cmd":"registers"})"),
                  "{\"ok\":true" + low_registers + R"(,"r15":134218244,"cpsr":1610612767})");
        EXPECT_EQ(link.ask(R"({"cmd":"counters"})"),
                  R"({"ok":true,"steps":15,"irq_entries":11,"swi_entries":12,"halt_steps":13,"vblank_irqs_raised":14,)"
                  R"("cycles_elapsed":4294967296,"last_step_cycles":9,"sync_frames":77})");
    }
    EXPECT_EQ(steps_run, 2);

    // Only the interpreter's file: the status word is composed, bits 8-27 zero.
    armv4t::CPUState interp;
    for (u32 i = 0; i < 16; ++i) interp.r[i] = i;
    interp.cpsr = armv4t::CPSR{0, 1, 1, 0, 1, 0, 1, armv4t::kModeSystem};
    ControlContext bare;
    bare.interp_cpu = &interp;
    bare.step_inst = [] { return true; };
    {
        DebugLink link(bare);
        EXPECT_EQ(link.ask(R"({"cmd":"registers"})"),
                  R"({"ok":true,"r0":0,"r1":1,"r2":2,"r3":3,"r4":4,"r5":5,"r6":6,"r7":7,"r8":8,"r9":9,"r10":10,)"
                  R"("r11":11,"r12":12,"r13":13,"r14":14,"r15":15,"cpsr":1610612927})");  // 0x600000BF
        EXPECT_EQ(link.ask(R"({"cmd":"counters"})"),
                  R"({"ok":true,"steps":0,"irq_entries":0,"swi_entries":0,"halt_steps":0,"vblank_irqs_raised":0,)"
                  R"("cycles_elapsed":0,"last_step_cycles":0,"sync_frames":0})");
    }
    // Without a register file the step reply ends after cycles_elapsed.
    bare.interp_cpu = nullptr;
    DebugLink link(bare);
    EXPECT_EQ(link.ask(R"({"cmd":"step_inst"})"), R"({"ok":true,"pc":0,"frame":0,"cycles":0,"cycles_elapsed":0})");
}

TEST(DebugControlCommands, RunStateAndMissesAreTheSessionsTexts) {
    std::vector<std::string> calls;
    std::string state = R"({"ok":true,"run":"paused","frame":3})";
    ControlContext context;
    context.resume = [&] {
        calls.push_back("resume");
        state = R"({"ok":true,"run":"running"})";
    };
    context.pause = [&] {
        calls.push_back("pause");
        state = R"({"ok":true,"run":"paused","frame":9})";
    };
    context.run_status = [&] { return state; };
    context.misses_query = [] { return std::string(R"({"ok":true,"misses":[{"pc":134217728,"count":2}]})"); };
    {
        DebugLink link(context);
        EXPECT_EQ(link.ask(R"({"cmd":"run_status"})"), R"({"ok":true,"run":"paused","frame":3})");
        EXPECT_EQ(link.ask(R"({"cmd":"continue"})"), R"({"ok":true,"run":"running"})");
        EXPECT_EQ(link.ask(R"({"cmd":"run_status"})"), R"({"ok":true,"run":"running"})");
        EXPECT_EQ(link.ask(R"({"cmd":"pause"})"), R"({"ok":true,"run":"paused","frame":9})");
        EXPECT_EQ(link.ask(R"({"cmd":"resume"})"), R"({"ok":true,"run":"running"})");
        EXPECT_EQ(link.ask(R"({"cmd":"misses"})"), R"({"ok":true,"misses":[{"pc":134217728,"count":2}]})");
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"resume", "pause", "resume"}));

    // Nothing wired: the run commands still answer; the others name what is missing.
    struct Case {
        const char* line;
        const char* reply;
    };
    const Case unwired[] = {
        {R"({"cmd":"continue"})", R"({"ok":true,"run":"running"})"},
        {R"({"cmd":"pause"})", R"({"ok":true,"run":"paused"})"},
        {R"({"cmd":"run_status"})", R"({"ok":false,"error":"no run_status"})"},
        {R"({"cmd":"run_frames","n":1})", R"({"ok":false,"error":"step callback not wired"})"},
        {R"({"cmd":"step"})", R"({"ok":false,"error":"step callback not wired"})"},
        {R"({"cmd":"step_to_vblank"})", R"({"ok":false,"error":"step callback not wired"})"},
        {R"({"cmd":"step_inst"})", R"({"ok":false,"error":"step_inst callback not wired"})"},
        {R"({"cmd":"registers"})", R"({"ok":false,"error":"cpu unavailable"})"},
        {R"({"cmd":"misses"})", R"({"ok":false,"error":"misses_query callback not wired"})"},
        {R"({"cmd":"savestate_save","path":""})", R"({"ok":false,"error":"savestate_save callback not wired"})"},
        {R"({"cmd":"savestate_load"})", R"({"ok":false,"error":"savestate_load callback not wired"})"},
        {R"({"cmd":"fp_save","path":"fp.bin"})",
         R"j({"ok":false,"error":"fp_save callback not wired (insn fingerprinting unavailable)"})j"},
    };
    DebugLink link(ControlContext{});
    for (const Case& c : unwired) EXPECT_EQ(link.ask(c.line), c.reply) << c.line;
}

// A machine whose state files go through the save-state container.
struct StateFileMachine {
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
    ArmCpuState cpu{};
    u64 frame = 0;
    std::vector<std::string> saved, loaded;

    ControlContext context() {
        bus->io.ppu = ppu.get();
        ControlContext c;
        c.cpu = &cpu;
        c.bus = bus.get();
        c.ppu = ppu.get();
        c.sync_frames = &frame;
        c.savestate_save = [this](const std::string& path, std::string& error) {
            saved.push_back(path);
            debug::SnapshotContext snapshot{bus.get(), ppu.get()};
            snapshot.frame = &frame;
            return debug::save_state(path.c_str(), snapshot, &error);
        };
        c.savestate_load = [this](const std::string& path, std::string& error) {
            loaded.push_back(path);
            debug::SnapshotContext snapshot{bus.get(), ppu.get()};
            snapshot.frame = &frame;
            return debug::load_state(path.c_str(), snapshot, &error);
        };
        return c;
    }
};

// The "error" member of a failure reply, or "(not a failure)".
std::string failure_text(const std::string& reply) {
    json::Value root;
    std::string error;
    if (!json::parse(reply, root, error) || root.get("ok") == nullptr || root.get("ok")->boolean) {
        return "(not a failure)";
    }
    const json::Value* text = root.get("error");
    return text ? text->string : "(no error member)";
}

TEST(DebugControlCommands, StateFilesSaveAndLoadTheMachine) {
    kvtest::TempDir dir;
    StateFileMachine machine;
    machine.bus->iwram[0x100] = 0x5A;
    machine.frame = 42;
    machine.cpu.R[15] = 0x08000400;
    DebugLink link(machine.context());

    // A quote and a backslash in the path come back escaped.
    const std::string path = dir.file("a \"b\" \\c.state");
    std::string escaped = dir.file(R"(a \"b\" \\c.state)");
    EXPECT_EQ(link.ask(R"({"cmd":"savestate_save","path":")" + dir.file(R"(a \"b\" \\c.state)") + "\"}"),
              R"({"ok":true,"saved":")" + escaped + "\"}");
    ASSERT_EQ(machine.saved, std::vector<std::string>{path});
    ASSERT_TRUE(kvtest::file_exists(path));
    const std::vector<u8> good_state = kvtest::read_bytes(path);

    machine.bus->iwram[0x100] = 0;
    machine.frame = 50;
    EXPECT_EQ(link.ask(R"({"cmd":"savestate_load","path":")" + dir.file(R"(a \"b\" \\c.state)") + "\"}"),
              R"({"ok":true,"pc":134218752,"frame":42})");
    EXPECT_EQ(machine.bus->iwram[0x100], 0x5A);

    // Bad files: the container's error, nothing of the machine or the files changed.
    std::filesystem::create_directory(dir.file("folder.state"));
    kvtest::write_text(dir.file("plain file"), "not a folder");
    kvtest::write_bytes(dir.file("junk.state"), {'G', 'B', 'A', 'S', 6, 0});
    machine.bus->iwram[0x100] = 0x77;
    struct Case {
        const char* command;
        std::string file;
    };
    const Case bad[] = {
        {"savestate_save", dir.file("no such folder/x.state")},
        {"savestate_save", dir.file("plain file/x.state")},
        {"savestate_load", dir.file("folder.state")},
        {"savestate_load", dir.file("missing.state")},
        {"savestate_load", dir.file("junk.state")},
    };
    for (const Case& c : bad) {
        const std::string reply = link.ask(std::string(R"({"cmd":")") + c.command + R"(","path":")" + c.file + "\"}");
        EXPECT_EQ(failure_text(reply).rfind("snapshot: ", 0), 0u) << c.command << " " << c.file << ": " << reply;
        EXPECT_EQ(machine.bus->iwram[0x100], 0x77) << c.file;
    }
    // What is not a regular file is refused at once, by what it is: a pipe
    // with no writer never holds the server.
    kvtest::make_fifo(dir.file("pipe.state"));
    const Case kinds[] = {
        {"savestate_load", dir.file("folder.state")},
        {"savestate_load", dir.file("pipe.state")},
        {"savestate_save", dir.file("folder.state")},
        {"savestate_save", dir.file("pipe.state")},
    };
    for (const Case& c : kinds) {
        const std::string reply = link.ask(std::string(R"({"cmd":")") + c.command + R"(","path":")" + c.file + "\"}");
        EXPECT_EQ(failure_text(reply),
                  "snapshot: " + c.file + (c.file.ends_with("folder.state") ? ": is a folder" : ": not a regular file"))
            << c.command;
    }
    EXPECT_EQ(std::filesystem::status(dir.file("pipe.state")).type(), std::filesystem::file_type::fifo);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.state")));
    EXPECT_EQ(kvtest::read_bytes(dir.file("junk.state")), (std::vector<u8>{'G', 'B', 'A', 'S', 6, 0}));
    EXPECT_EQ(kvtest::read_text(dir.file("plain file")), "not a folder");
    EXPECT_EQ(kvtest::read_bytes(path), good_state);

    // An empty or absent path never reaches the callables.
    const size_t saves = machine.saved.size(), loads = machine.loaded.size();
    EXPECT_EQ(link.ask(R"({"cmd":"savestate_load","path":""})"), control_error("missing path"));
    EXPECT_EQ(link.ask(R"({"cmd":"savestate_save"})"), control_error("missing path"));
    EXPECT_EQ(link.ask(R"({"cmd":"savestate_save","path":5})"), control_error("missing path"));
    EXPECT_EQ(machine.saved.size(), saves);
    EXPECT_EQ(machine.loaded.size(), loads);
}

TEST(DebugControlCommands, FailuresWithoutTextAndFingerprintFiles) {
    std::vector<std::string> written;
    ControlContext context;
    context.savestate_save = [](const std::string&, std::string&) { return false; };
    context.savestate_load = [](const std::string&, std::string& error) {
        error = "state \"x\" is\nnewer";
        return false;
    };
    context.fp_save = [&](const std::string& path) {
        written.push_back(path);
        return written.size() == 1 ? 0u : 4096u;
    };
    DebugLink link(context);
    EXPECT_EQ(link.ask(R"({"cmd":"savestate_save","path":"s"})"), control_error("savestate_save failed"));
    EXPECT_EQ(link.ask(R"({"cmd":"savestate_load","path":"s"})"), control_error(R"(state \"x\" is\nnewer)"));
    EXPECT_EQ(link.ask(R"({"cmd":"fp_save","path":"fp.bin"})"), R"({"ok":true,"count":0})");
    EXPECT_EQ(link.ask(R"({"cmd":"fp_save","path":"fp2.bin"})"), R"({"ok":true,"count":4096})");
    EXPECT_EQ(link.ask(R"({"cmd":"fp_save","path":""})"), control_error("missing path"));
    EXPECT_EQ(written, (std::vector<std::string>{"fp.bin", "fp2.bin"}));
}

}  // namespace
