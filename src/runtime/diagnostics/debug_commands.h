// Handlers of the debug commands, each reached through the command table of
// debug_dispatch.cpp once the entry's needs are met. A handler replaces the
// reply with one JSON object.
#pragma once

#include "src/runtime/diagnostics/debug_dispatch.h"

namespace korvane::debug {

// Execution control (debug_control_commands.cpp).
void command_ping(const CommandCall& call);
void command_frame(const CommandCall& call);
void command_pause(const CommandCall& call);
void command_quit(const CommandCall& call);

}  // namespace korvane::debug
