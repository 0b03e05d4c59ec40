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

// Memory, video and state inspection (debug_inspect_commands.cpp).
void command_read_oam(const CommandCall& call);
void command_read_pal(const CommandCall& call);
void command_read_vram(const CommandCall& call);
void command_read_iwram(const CommandCall& call);
void command_read_rom(const CommandCall& call);
void command_write_mem(const CommandCall& call);
void command_read_ewram(const CommandCall& call);
void command_read_io(const CommandCall& call);
void command_matrix_state(const CommandCall& call);
void command_m4a_dump(const CommandCall& call);
void command_m4a_detect(const CommandCall& call);
void command_symbol(const CommandCall& call);
void command_ppu_state(const CommandCall& call);
void command_presentation_screenshot(const CommandCall& call);
void command_screenshot(const CommandCall& call);
void command_state_hash(const CommandCall& call);

// Sound and capture rings (debug_ring_commands.cpp).
void command_audio_samples(const CommandCall& call);
void command_audio_cap(const CommandCall& call);
void command_audio_state(const CommandCall& call);
void command_audio_trace(const CommandCall& call);
void command_runtime_trace(const CommandCall& call);
void command_cyc_anchor(const CommandCall& call);
void command_irq_cap(const CommandCall& call);
void command_mmio_cap(const CommandCall& call);

}  // namespace korvane::debug
