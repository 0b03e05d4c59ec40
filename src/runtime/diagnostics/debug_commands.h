// Handlers of the debug commands, each reached through the command table of
// debug_dispatch.cpp once the entry's needs are met. A handler replaces the
// reply with one JSON object.
#pragma once

#include "src/runtime/diagnostics/debug_dispatch.h"

namespace korvane::debug {

// Execution control (debug_control_commands.cpp).
void command_ping(const CommandCall& call);
void command_run_frames(const CommandCall& call);
void command_frame(const CommandCall& call);
void command_step_inst(const CommandCall& call);
void command_step(const CommandCall& call);  // also "step_to_vblank"
void command_resume(const CommandCall& call);  // "continue" and "resume"
void command_pause(const CommandCall& call);
void command_run_status(const CommandCall& call);
void command_set_keyinput(const CommandCall& call);
void command_set_break_pc(const CommandCall& call);
void command_registers(const CommandCall& call);
void command_counters(const CommandCall& call);
void command_misses(const CommandCall& call);
void command_savestate_save(const CommandCall& call);
void command_fp_save(const CommandCall& call);
void command_savestate_load(const CommandCall& call);
void command_quit(const CommandCall& call);

}  // namespace korvane::debug
