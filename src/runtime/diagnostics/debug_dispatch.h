// The debug server's command dispatcher: the extension handler sees a request
// line first; otherwise a line whose JSON "cmd" member names a command runs
// that command, and any other line is matched against the command table in
// its fixed order by quoted names found anywhere in the line. The first entry
// that matches checks what it needs of the Context and runs its handler.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "src/runtime/diagnostics/tcp_debug_server.h"

namespace korvane::debug {

using Context = TcpDebugServer::Context;

// Raised by "quit": end the connection after this reply, and the server.
struct DispatchFlags {
    bool end_connection = false;
    bool end_server = false;
};

// What a handler gets: the line without its line end, the reply to replace.
struct CommandCall {
    const Context& context;
    std::string_view line;
    std::string& reply;
    DispatchFlags& flags;
};

using CommandHandler = void (*)(const CommandCall& call);

// What an entry needs before its handler runs, with the error it answers.
enum class CommandNeed : u8 {
    none,
    bus,             // "bus unavailable"
    rom,             // a bus holding a cartridge image: "ROM unavailable"
    bus_and_ppu,     // "ppu unavailable"
    step,            // "step callback not wired"
    step_inst,       // "step_inst callback not wired"
    run_status,      // "no run_status"
    registers,       // `cpu` or `interp_cpu`: "cpu unavailable"
    misses_query,    // "misses_query callback not wired"
    savestate_save,  // "savestate_save callback not wired"
    fp_save,         // "fp_save callback not wired (insn fingerprinting unavailable)"
    savestate_load,  // "savestate_load callback not wired"
};

// How an entry's name is found in a line that names no command by "cmd".
enum class CommandMatch : u8 {
    quoted,             // the name in double quotes anywhere
    quoted_or_bare,     // that, or the whole line is the bare name ("ping")
    quoted_unless_emu,  // that, unless the line holds the bytes "emu_ ("frame")
};

struct DebugCommand {
    std::string_view name;  // without quotes
    CommandMatch match;
    CommandNeed need;
    CommandHandler handler;  // null: the command is not part of this build
};

// The command table in matching order.
std::span<const DebugCommand> debug_commands();

// The entry that answers a line the extension handler declined; null when
// none does ("unknown command").
const DebugCommand* find_command(std::string_view line);

// Answers one request line: `reply` (emptied by the caller) is replaced by one
// JSON object without a line end; `flags` (cleared by the caller) may ask to
// end the connection and the server.
void dispatch(const Context& context, std::string_view line, std::string& reply, DispatchFlags& flags);

// The session's frame number: `sync_frames` when set, else the picture
// processor's frame counter, else 0.
u64 frame_number(const Context& context);

// The guest register file as the commands report it: `cpu` when set, else
// `interp_cpu` with its status word composed from the flag fields. False
// (and all zero) without either.
struct RegisterView {
    u32 r[16] = {};
    u32 cpsr = 0;
};
bool read_registers(const Context& context, RegisterView& view);

// r15 of the register file, or 0 without one.
u32 program_counter(const Context& context);

}  // namespace korvane::debug
