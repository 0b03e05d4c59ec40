#include "src/runtime/diagnostics/debug_dispatch.h"

#include <array>

#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_ppu.h"
#include "src/armv4t/cpu/instr.h"
#include "src/runtime/core/runtime_arm_vocab.h"
#include "src/runtime/diagnostics/debug_commands.h"
#include "src/runtime/diagnostics/debug_json.h"
#include "src/runtime/host/json_reader.h"

namespace korvane::debug {
namespace {

using enum CommandMatch;
using enum CommandNeed;

// Tried in this order; the first entry whose name the line holds answers it,
// so an entry whose quoted name can appear inside another command's request
// (as a key or a value) must come before that command.
constexpr std::array<DebugCommand, 43> kCommands{{
    {"ping", quoted_or_bare, none, command_ping},
    {"run_frames", quoted, step, command_run_frames},
    {"frame", quoted_unless_emu, none, command_frame},
    {"step_inst", quoted, step_inst, command_step_inst},
    {"step", quoted, step, command_step},
    {"step_to_vblank", quoted, step, command_step},
    {"continue", quoted, none, command_resume},
    {"resume", quoted, none, command_resume},
    {"pause", quoted, none, command_pause},
    {"run_status", quoted, run_status, command_run_status},
    {"read_oam", quoted, bus, command_read_oam},
    {"read_pal", quoted, bus, command_read_pal},
    {"read_vram", quoted, bus, command_read_vram},
    {"read_iwram", quoted, bus, command_read_iwram},
    {"read_rom", quoted, rom, command_read_rom},
    {"write_mem", quoted, bus, command_write_mem},
    {"read_ewram", quoted, bus, command_read_ewram},
    {"read_io", quoted, bus, command_read_io},
    {"matrix_state", quoted, bus, command_matrix_state},
    {"m4a_dump", quoted, bus, command_m4a_dump},
    {"m4a_detect", quoted, bus, command_m4a_detect},
    {"set_keyinput", quoted, bus, command_set_keyinput},
    {"set_break_pc", quoted, none, command_set_break_pc},
    {"symbol", quoted, none, command_symbol},
    {"ppu_state", quoted, bus_and_ppu, command_ppu_state},
    {"presentation_screenshot", quoted, bus_and_ppu, command_presentation_screenshot},
    {"screenshot", quoted, bus_and_ppu, command_screenshot},
    {"audio_samples", quoted, bus, command_audio_samples},
    {"audio_cap", quoted, bus, command_audio_cap},
    {"audio_state", quoted, bus, command_audio_state},
    {"audio_trace", quoted, bus, command_audio_trace},
    {"runtime_trace", quoted, none, command_runtime_trace},
    {"cyc_anchor", quoted, none, command_cyc_anchor},
    {"irq_cap", quoted, none, command_irq_cap},
    {"mmio_cap", quoted, none, command_mmio_cap},
    {"state_hash", quoted, bus, command_state_hash},
    {"registers", quoted, registers, command_registers},
    {"counters", quoted, none, command_counters},
    {"misses", quoted, misses_query, command_misses},
    {"savestate_save", quoted, savestate_save, command_savestate_save},
    {"fp_save", quoted, fp_save, command_fp_save},
    {"savestate_load", quoted, savestate_load, command_savestate_load},
    {"quit", quoted, none, command_quit},
}};

bool holds_quoted(std::string_view line, std::string_view name) {
    for (size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
        if (at > 0 && at + name.size() < line.size() && line[at - 1] == '"' && line[at + name.size()] == '"') {
            return true;
        }
    }
    return false;
}

bool matches(const DebugCommand& command, std::string_view line) {
    switch (command.match) {
        case quoted_or_bare:
            if (line == command.name) return true;
            break;
        case quoted_unless_emu:
            if (line.find("\"emu_") != std::string_view::npos) return false;
            break;
        case quoted:
            break;
    }
    return holds_quoted(line, command.name);
}

// The entry a JSON object's string member "cmd" names, if any: such a line
// runs that command whatever else it holds, so an argument value (a path
// named "quit") never picks the command.
const DebugCommand* named_by_cmd(std::string_view line) {
    if (line.find('{') == std::string_view::npos) return nullptr;
    json::Value root;
    std::string error;
    if (!json::parse(line, root, error)) return nullptr;
    const json::Value* cmd = root.get("cmd");
    if (cmd == nullptr || cmd->kind != json::Value::Kind::string) return nullptr;
    for (const DebugCommand& command : kCommands) {
        if (command.name == cmd->string) return &command;
    }
    return nullptr;
}

// The error text when the Context lacks what the command needs, else null.
const char* missing_need(CommandNeed need, const Context& context) {
    switch (need) {
        case none: return nullptr;
        case bus: return context.bus ? nullptr : "bus unavailable";
        case rom:
            return context.bus && context.bus->rom && context.bus->rom_size > 0 ? nullptr : "ROM unavailable";
        case bus_and_ppu: return context.bus && context.ppu ? nullptr : "ppu unavailable";
        case step: return context.step ? nullptr : "step callback not wired";
        case step_inst: return context.step_inst ? nullptr : "step_inst callback not wired";
        case run_status: return context.run_status ? nullptr : "no run_status";
        case registers: return context.cpu || context.interp_cpu ? nullptr : "cpu unavailable";
        case misses_query: return context.misses_query ? nullptr : "misses_query callback not wired";
        case savestate_save: return context.savestate_save ? nullptr : "savestate_save callback not wired";
        case fp_save:
            return context.fp_save ? nullptr : "fp_save callback not wired (insn fingerprinting unavailable)";
        case savestate_load: return context.savestate_load ? nullptr : "savestate_load callback not wired";
    }
    return nullptr;
}

// Commands that change the machine, refused beside a frame loop.
bool changes_machine(std::string_view name) {
    return name == "write_mem" || name == "set_keyinput" || name == "run_frames" || name == "audio_samples";
}

}  // namespace

std::span<const DebugCommand> debug_commands() { return kCommands; }

const DebugCommand* find_command(std::string_view line) {
    if (const DebugCommand* named = named_by_cmd(line)) return named;
    for (const DebugCommand& command : kCommands) {
        if (matches(command, line)) return &command;
    }
    return nullptr;
}

void dispatch(const Context& context, std::string_view line, std::string& reply, DispatchFlags& flags) {
    if (context.extension_handler && context.extension_handler(std::string(line), reply)) return;
    const DebugCommand* command = find_command(line);
    if (command == nullptr) {
        emit_error(reply, "unknown command");
    } else if (context.observe_only && changes_machine(command->name)) {
        emit_error(reply, "not available in observe mode");
    } else if (const char* missing = missing_need(command->need, context)) {
        emit_error(reply, missing);
    } else if (command->handler == nullptr) {
        emit_error(reply, std::string(command->name) + " is not available in this build");
    } else {
        command->handler(CommandCall{context, line, reply, flags});
    }
}

u64 frame_number(const Context& context) {
    if (context.sync_frames) return *context.sync_frames;
    if (context.ppu) return context.ppu->frame_counter;
    return 0;
}

bool read_registers(const Context& context, RegisterView& view) {
    view = RegisterView{};
    if (context.cpu) {
        for (int i = 0; i < 16; ++i) view.r[i] = context.cpu->R[i];
        view.cpsr = context.cpu->cpsr;
        return true;
    }
    if (const armv4t::CPUState* cpu = context.interp_cpu) {
        for (int i = 0; i < 16; ++i) view.r[i] = cpu->r[i];
        const armv4t::CPSR& psr = cpu->cpsr;
        view.cpsr = (psr.n ? armv4t::kPsrN : 0) | (psr.z ? armv4t::kPsrZ : 0) | (psr.c ? armv4t::kPsrC : 0) |
                    (psr.v ? armv4t::kPsrV : 0) | (psr.i ? armv4t::kPsrI : 0) | (psr.f ? armv4t::kPsrF : 0) |
                    (psr.t ? armv4t::kPsrT : 0) | (psr.mode & armv4t::kPsrModeMask);
        return true;
    }
    return false;
}

u32 program_counter(const Context& context) {
    if (context.cpu) return context.cpu->R[15];
    if (context.interp_cpu) return context.interp_cpu->r[15];
    return 0;
}

}  // namespace korvane::debug
