/*
 * Checks how a debug request line is matched to a table entry, tested against what that entry
 * needs, and turned into a JSON reply plus two connection flags. Most tests build a Context
 * holding only the pointers and callables a case calls for, send a line through the answer helper
 * and compare the exact reply text; two look straight at the lookup and the table. The Context
 * points at objects owned by the test body, so these must outlive each call that uses them. The
 * order of the command table is part of the tested behaviour, because the search by quoted name
 * takes the first entry that fits.
 */
#include "src/runtime/diagnostics/debug_dispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_ppu.h"
#include "src/armv4t/cpu/instr.h"
#include "src/runtime/core/runtime_arm.h"

namespace {

using namespace korvane::debug;

struct Answer {
    std::string reply;
    DispatchFlags flags;
};

// Gives each request its own reply string and flags, so nothing left by one line can satisfy a
// check on the next.
Answer answer(const Context& context, std::string_view line) {
    Answer a;
    dispatch(context, line, a.reply, a.flags);
    return a;
}

// The message goes in without JSON escaping, so it must hold no quote or backslash. For example,
// "no run_status" becomes {"ok":false,"error":"no run_status"}.
std::string error_reply(const std::string& message) { return "{\"ok\":false,\"error\":\"" + message + "\"}"; }

// Which entry answers a line: the first in the table's order whose quoted name
// the line holds, unless a JSON "cmd" member names an entry.
TEST(DebugDispatch, CommandIsChosenByCmdMemberElseByTableOrder) {
    struct Case {
        std::string line;
        const char* entry;  // null: unknown command
    };
    // Position in the line does not count, only position in the table: with step_to_vblank written
    // before run_frames, run_frames still wins because it is the second entry and the other the
    // sixth. In the broken JSON case the round bracket closes the raw string literal, so the
    // object lacks its closing brace; the "cmd" member is then not used, and frame, third in the
    // table, beats quit, which is last.
    const Case cases[] = {
        {"ping", "ping"},
        {"\"ping\"", "ping"},
        {"ping ", nullptr},
        {"PING", nullptr},
        {"", nullptr},
        {R"({"op":"stepper"})", nullptr},  // names match only whole and quoted
        {R"({"op":"step_inst"})", "step_inst"},
        {R"({"op":"step"})", "step"},
        {R"({"op":"presentation_screenshot"})", "presentation_screenshot"},
        {R"({"op":"screenshot"})", "screenshot"},
        // A later command's line that holds "frame" is taken by entry 3 ...
        {R"({"op":"read_iwram","addr":0,"frame":3})", "frame"},
        {R"({"op":"savestate_save","path":"frame"})", "frame"},
        // ... unless it holds "emu_ ...
        {R"({"op":"read_iwram","frame":3,"tag":"emu_x"})", "read_iwram"},
        {R"({"op":"emu_frame_info","frame":3})", nullptr},
        // ... or a "cmd" member names its command.
        {R"({"cmd":"read_iwram","addr":0,"frame":3})", "read_iwram"},
        {R"({"cmd":"savestate_load","path":"quit"})", "savestate_load"},
        {R"({"cmd":"frame","tag":"emu_x"})", "frame"},
        {R"({ "cmd" : "step_inst" , "step" : 1 })", "step_inst"},
        // A "cmd" that names no entry, is no string or sits in broken JSON
        // leaves the line to the quoted-name search.
        {R"({"cmd":"touch_status","frame":1})", "frame"},
        {R"({"cmd":"Quit","frame":1})", "frame"},
        {R"({"cmd":5,"frame":1})", "frame"},
        {R"({"cmd":"quit","frame":1)", "frame"},
        {R"({"x":{"cmd":"quit"},"frame":1})", "frame"},
        {R"({"op":"read_oam","then":"pause"})", "pause"},
        {R"({"op":"pause","with":"read_oam"})", "pause"},
        {R"({"a":"step_to_vblank","b":"run_frames"})", "run_frames"},
        {R"({"op":"savestate_load","path":"quit"})", "savestate_load"},
        {R"({"cmd":"quit"})", "quit"},
    };
    for (const Case& c : cases) {
        const DebugCommand* command = find_command(c.line);
        if (c.entry == nullptr) {
            // The streamed operands are evaluated only when the check fails, and then command is
            // not null, so reading its name here does not dereference a null pointer.
            EXPECT_EQ(command, nullptr) << c.line << " -> " << command->name;
        } else {
            // ASSERT rather than EXPECT, since the next line dereferences the pointer and the test
            // must stop first if it is null.
            ASSERT_NE(command, nullptr) << c.line;
            EXPECT_EQ(command->name, c.entry) << c.line;
        }
    }
}

TEST(DebugDispatch, TableHoldsEveryCommandOnceInOrder) {
    // This order decides which command answers a line that quotes several names. Moving frame
    // behind read_iwram, for instance, would change the answer to a line that has read_iwram under
    // "op" and also a "frame" member. A new command needs its name added here at the same position
    // as in the table.
    const std::vector<std::string_view> order = {
        "ping", "run_frames", "frame", "step_inst", "step", "step_to_vblank", "continue", "resume", "pause",
        "run_status", "read_oam", "read_pal", "read_vram", "read_iwram", "read_rom", "write_mem", "read_ewram",
        "read_io", "matrix_state", "m4a_dump", "m4a_detect", "set_keyinput", "set_break_pc", "symbol",
        "ppu_state", "presentation_screenshot", "screenshot", "audio_samples", "audio_cap", "audio_state",
        "audio_trace", "runtime_trace", "cyc_anchor", "irq_cap", "mmio_cap", "state_hash", "registers",
        "counters", "misses", "savestate_save", "fp_save", "savestate_load", "quit"};
    // Comparing the whole sequences makes a missing, extra, repeated or moved entry fail alike.
    std::vector<std::string_view> names;
    for (const DebugCommand& command : debug_commands()) names.push_back(command.name);
    EXPECT_EQ(names, order);
}

// The fixed handlers of this table: ping, frame, pause and quit.
TEST(DebugDispatch, PingFramePauseAndQuitAnswer) {
    // With neither a ppu nor a sync_frames pointer set, the frame number falls back to 0.
    Context context;
    EXPECT_EQ(answer(context, "ping").reply, R"({"ok":true,"who":"korvane_native"})");
    EXPECT_EQ(answer(context, R"({"cmd":"frame"})").reply, R"({"ok":true,"frame":0})");
    auto ppu = std::make_unique<gba::GbaPpu>();
    ppu->frame_counter = 41;
    context.ppu = ppu.get();
    EXPECT_EQ(answer(context, R"({"cmd":"frame"})").reply, R"({"ok":true,"frame":41})");
    // The value does not fit in 32 bits, so the reply also shows that the number is printed
    // without being cut down.
    const u64 sync_frames = 1234567890123ull;
    context.sync_frames = &sync_frames;  // the session's frame number wins
    EXPECT_EQ(answer(context, R"({"op":"read_vram","frame":1})").reply, R"({"ok":true,"frame":1234567890123})");

    // No pause or run_status callable is set yet, so the handler answers with its own fixed text.
    EXPECT_EQ(answer(context, R"({"cmd":"pause"})").reply, R"({"ok":true,"run":"paused"})");
    std::vector<std::string> calls;
    // Both callables log their names, which pins the order: pause runs first, and run_status then
    // supplies the reply. The other way round, the reply could describe the state before the
    // pause.
    context.pause = [&] { calls.push_back("pause"); };
    context.run_status = [&] {
        calls.push_back("run_status");
        return std::string(R"({"ok":true,"run":"paused","frame":7})");
    };
    EXPECT_EQ(answer(context, R"({"op":"pause","then":"read_oam"})").reply, R"({"ok":true,"run":"paused","frame":7})");
    EXPECT_EQ(calls, (std::vector<std::string>{"pause", "run_status"}));

    const Answer ping = answer(context, "ping");
    EXPECT_FALSE(ping.flags.end_connection || ping.flags.end_server);
    const Answer quit = answer(context, R"({"cmd":"quit"})");
    EXPECT_EQ(quit.reply, R"({"ok":true,"bye":true})");
    EXPECT_TRUE(quit.flags.end_connection);
    EXPECT_TRUE(quit.flags.end_server);
}

TEST(DebugDispatch, ExtensionHandlerSeesEveryLineFirst) {
    std::vector<std::string> seen;
    Context context;
    EXPECT_EQ(answer(context, "").reply, error_reply("unknown command"));
    // Returning true claims the line and makes the handler's reply the answer; returning false
    // passes the line on to the table.
    context.extension_handler = [&](const std::string& line, std::string& reply) {
        seen.push_back(line);
        if (line.empty() || line.find("touch_") != std::string::npos) {
            reply = R"({"ok":true,"ext":true})";
            return true;
        }
        return false;
    };
    EXPECT_EQ(answer(context, "").reply, R"({"ok":true,"ext":true})");
    // Without the handler this line would go to the frame entry, because "touch_status" names no
    // entry and the line quotes "frame".
    EXPECT_EQ(answer(context, R"({"cmd":"touch_status","frame":1})").reply, R"({"ok":true,"ext":true})");
    const Answer quit = answer(context, R"({"cmd":"quit"})");  // declined: the table answers
    EXPECT_TRUE(quit.flags.end_server);
    EXPECT_EQ(answer(context, "PING").reply, error_reply("unknown command"));
    // Four lines are expected, not five: the first empty request was sent before the handler was
    // installed.
    EXPECT_EQ(seen, (std::vector<std::string>{"", R"({"cmd":"touch_status","frame":1})", R"({"cmd":"quit"})", "PING"}));
    // The explicit length of 9 is needed because building the string from the bare literal would
    // stop at the NUL after three characters.
    EXPECT_EQ(answer(context, std::string("nul\0byte\n", 9)).reply, error_reply("unknown command"));
    EXPECT_EQ(seen.back(), std::string("nul\0byte\n", 9));  // the line reaches it whole
}

// What an entry needs is checked before it runs, with the entry's own error.
TEST(DebugDispatch, MissingNeedsAnswerTheirErrors) {
    auto bus = std::make_unique<gba::GbaBus>();
    auto ppu = std::make_unique<gba::GbaPpu>();
    ArmCpuState cpu{};
    armv4t::CPUState interp_cpu;
    const u8 rom_image[4] = {};
    // One command, the error it gives while its need is unmet, and a step that meets the need. A
    // command may appear twice when either of two things will do, as registers does with cpu and
    // interp_cpu.
    struct Case {
        const char* command;
        const char* error;
        std::function<void(Context&)> supply;  // what meets the need
    };
    const Case cases[] = {
        {"read_oam", "bus unavailable", [&](Context& c) { c.bus = bus.get(); }},
        {"write_mem", "bus unavailable", [&](Context& c) { c.bus = bus.get(); }},
        {"set_keyinput", "bus unavailable", [&](Context& c) { c.bus = bus.get(); }},
        {"state_hash", "bus unavailable", [&](Context& c) { c.bus = bus.get(); }},
        {"audio_state", "bus unavailable", [&](Context& c) { c.bus = bus.get(); }},
        {"read_rom", "ROM unavailable",
         [&](Context& c) {
             c.bus = bus.get();
             bus->rom = rom_image;
             bus->rom_size = sizeof rom_image;
         }},
        {"screenshot", "ppu unavailable",
         [&](Context& c) {
             c.bus = bus.get();
             c.ppu = ppu.get();
         }},
        {"ppu_state", "ppu unavailable",
         [&](Context& c) {
             c.bus = bus.get();
             c.ppu = ppu.get();
         }},
        {"run_frames", "step callback not wired", [](Context& c) { c.step = [] { return true; }; }},
        {"step", "step callback not wired", [](Context& c) { c.step = [] { return true; }; }},
        {"step_to_vblank", "step callback not wired", [](Context& c) { c.step = [] { return true; }; }},
        {"step_inst", "step_inst callback not wired", [](Context& c) { c.step_inst = [] { return true; }; }},
        {"run_status", "no run_status",
         [](Context& c) { c.run_status = [] { return std::string(R"({"ok":true,"run":"paused"})"); }; }},
        {"registers", "cpu unavailable", [&](Context& c) { c.cpu = &cpu; }},
        {"registers", "cpu unavailable", [&](Context& c) { c.interp_cpu = &interp_cpu; }},
        {"misses", "misses_query callback not wired",
         [](Context& c) { c.misses_query = [] { return std::string(R"({"ok":true,"misses":[]})"); }; }},
        {"savestate_save", "savestate_save callback not wired",
         [](Context& c) { c.savestate_save = [](const std::string&, std::string&) { return true; }; }},
        {"fp_save", "fp_save callback not wired (insn fingerprinting unavailable)",
         [](Context& c) { c.fp_save = [](const std::string&) { return 0u; }; }},
        {"savestate_load", "savestate_load callback not wired",
         [](Context& c) { c.savestate_load = [](const std::string&, std::string&) { return true; }; }},
    };
    for (const Case& c : cases) {
        // One line carries path, addr and len, so the same text serves all the commands in the
        // list.
        const std::string line = std::string(R"({"cmd":")") + c.command + R"(","path":"p.state","addr":0,"len":1})";
        Context context;
        if (std::string_view(c.command) == "read_rom" || std::string_view(c.command) == "screenshot") {
            context.bus = bus.get();  // the bus alone is not enough
            // The cases share one bus, so the ROM that the read_rom case supplied would still be
            // attached when screenshot runs.
            bus->rom = nullptr;
            bus->rom_size = 0;
        }
        EXPECT_EQ(answer(context, line).reply, error_reply(c.error)) << c.command;
        // An empty Context must give the same error, so read_rom reports the ROM and screenshot
        // the ppu even when the bus is missing too.
        EXPECT_EQ(answer(Context{}, line).reply, error_reply(c.error)) << c.command << " without anything";
        c.supply(context);
        EXPECT_NE(answer(context, line).reply.find("\"ok\":"), std::string::npos) << c.command;
        // Only the error about the need has to be gone; the command may still refuse the line for
        // another reason, such as its arguments.
        EXPECT_NE(answer(context, line).reply, error_reply(c.error)) << c.command << " with its need met";
    }
    // The run-control commands work without their callables.
    EXPECT_EQ(answer(Context{}, R"({"cmd":"pause"})").reply, R"({"ok":true,"run":"paused"})");
    EXPECT_EQ(answer(Context{}, R"({"cmd":"quit"})").reply, R"({"ok":true,"bye":true})");
}

TEST(DebugDispatch, RegistersComeFromTheRuntimeFileElseTheInterpreterFile) {
    Context context;
    RegisterView view;
    // With no register file at all, read_registers reports failure and program_counter gives 0.
    EXPECT_FALSE(read_registers(context, view));
    EXPECT_EQ(program_counter(context), 0u);

    armv4t::CPUState interp_cpu;
    for (u32 i = 0; i < 16; ++i) interp_cpu.r[i] = 0x100 + i;
    interp_cpu.cpsr.n = 1;
    interp_cpu.cpsr.c = 1;
    interp_cpu.cpsr.i = 1;
    interp_cpu.cpsr.t = 1;
    interp_cpu.cpsr.mode = armv4t::kModeIrq;
    context.interp_cpu = &interp_cpu;
    ASSERT_TRUE(read_registers(context, view));
    EXPECT_EQ(view.cpsr, 0xA00000B2u);  // N, C, I, T and the mode; bits 8-27 zero
    EXPECT_EQ(view.r[15], 0x10Fu);
    EXPECT_EQ(program_counter(context), 0x10Fu);
    interp_cpu.cpsr = armv4t::CPSR{1, 1, 0, 1, 0, 1, 0, armv4t::kModeSupervisor};
    ASSERT_TRUE(read_registers(context, view));
    // N, Z and V give 0xD0000000, and F (0x40) plus supervisor mode (0x13) gives 0x53. Together
    // the two words cover each flag both set and clear.
    EXPECT_EQ(view.cpsr, 0xD0000053u);  // N, Z, V, F and the mode

    ArmCpuState cpu{};
    for (u32 i = 0; i < 16; ++i) cpu.R[i] = 0x200 + i;
    // Bits 8 to 15 are set on purpose: a word rebuilt from separate flags, as for the interpreter,
    // would lose them.
    cpu.cpsr = 0x6000001F | 0x0FF00;  // the runtime's word goes out as it is
    // interp_cpu stays set, so the values from 0x200 upwards prove that the runtime's file is
    // preferred when both are present.
    context.cpu = &cpu;
    ASSERT_TRUE(read_registers(context, view));
    EXPECT_EQ(view.cpsr, 0x6000FF1Fu);
    EXPECT_EQ(view.r[0], 0x200u);
    EXPECT_EQ(program_counter(context), 0x20Fu);
}

}  // namespace
