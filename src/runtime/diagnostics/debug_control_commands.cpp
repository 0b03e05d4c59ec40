#include <functional>
#include <string>

#include "machine/core/gba_bus.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/diagnostics/debug_commands.h"
#include "src/runtime/diagnostics/debug_json.h"

namespace korvane::debug {
namespace {

constexpr u64 kMaxRunFrames = 1'000'000;
constexpr u16 kKeyBits = 0x3FF;

const char* boolean(bool value) { return value ? "true" : "false"; }

// The host keys, on the guest's thread when the session offers that.
void set_keys(const Context& context, u64 value) {
    const u16 keys = static_cast<u16>(value & kKeyBits);
    if (context.set_keys) {
        context.set_keys(keys);
    } else {
        context.bus->io.set_keyinput(keys);
    }
}

// The "path" member, or false with "missing path" answered.
bool read_path(const CommandCall& call, std::string& path) {
    if (extract_string(call.line, "\"path\"", path) && !path.empty()) return true;
    emit_error(call.reply, "missing path");
    return false;
}

using StateFileCall = std::function<bool(const std::string& path, std::string& error)>;

// Runs a state-file callable; false with its error (or `fallback`) answered.
bool run_state_file_call(const CommandCall& call, const StateFileCall& callable, const std::string& path,
                         const char* fallback) {
    std::string error;
    if (callable(path, error)) return true;
    emit_error(call.reply, error.empty() ? fallback : error);
    return false;
}

}  // namespace

void command_ping(const CommandCall& call) { call.reply = "{\"ok\":true,\"who\":\"korvane_native\"}"; }

void command_run_frames(const CommandCall& call) {
    const Context& context = call.context;
    u64 n = 0;
    switch (read_count(call.line, "\"n\"", n)) {
        case CountArgument::kAbsent: return emit_error(call.reply, "missing n");
        case CountArgument::kInvalid: return emit_error(call.reply, "invalid n");
        case CountArgument::kValid: break;
    }
    if (n > kMaxRunFrames) return emit_error(call.reply, "n too large");
    u64 keys = 0;
    if (extract_uint(call.line, "\"keyinput\"", keys)) {
        if (context.bus == nullptr) return emit_error(call.reply, "bus unavailable");
        set_keys(context, keys);
    }
    u64 frames = 0;
    while (frames < n && context.step()) ++frames;
    call.reply = "{\"ok\":";
    call.reply += boolean(frames == n);
    append_member(call.reply, "frames", frames);
    append_member(call.reply, "frame", frame_number(context));
    call.reply += '}';
}

void command_frame(const CommandCall& call) {
    call.reply = "{\"ok\":true,\"frame\":" + std::to_string(frame_number(call.context)) + "}";
}

void command_step_inst(const CommandCall& call) {
    const Context& context = call.context;
    const bool ok = context.step_inst();
    call.reply = "{\"ok\":";
    call.reply += boolean(ok);
    append_member(call.reply, "pc", program_counter(context));
    append_member(call.reply, "frame", frame_number(context));
    append_member(call.reply, "cycles", context.last_step_cycles ? *context.last_step_cycles : 0);
    append_member(call.reply, "cycles_elapsed", context.cycles_elapsed ? *context.cycles_elapsed : 0);
    RegisterView view;
    if (read_registers(context, view)) {
        for (int i = 0; i < 15; ++i) append_member(call.reply, "r" + std::to_string(i), view.r[i]);
        append_member(call.reply, "cpsr", view.cpsr);
    }
    call.reply += '}';
}

void command_step(const CommandCall& call) {
    // One frame, always: a count is run_frames' to take.
    u64 ignored = 0;
    if (read_count(call.line, "\"n\"", ignored) != CountArgument::kAbsent) {
        return emit_error(call.reply, "step takes no n; run_frames runs n frames");
    }
    const bool ok = call.context.step();
    call.reply = "{\"ok\":";
    call.reply += boolean(ok);
    append_member(call.reply, "frame", frame_number(call.context));
    call.reply += '}';
}

void command_resume(const CommandCall& call) {
    if (call.context.resume) call.context.resume();
    call.reply = "{\"ok\":true,\"run\":\"running\"}";
}

// Stops a freely running guest; the reply shows the run state after it.
void command_pause(const CommandCall& call) {
    const Context& context = call.context;
    if (context.pause) context.pause();
    call.reply = context.run_status ? context.run_status() : "{\"ok\":true,\"run\":\"paused\"}";
}

void command_run_status(const CommandCall& call) { call.reply = call.context.run_status(); }

void command_set_keyinput(const CommandCall& call) {
    u64 value = 0;
    if (!extract_uint(call.line, "\"value\"", value)) return emit_error(call.reply, "missing value");
    set_keys(call.context, value);
    call.reply = "{\"ok\":true}";
}

// The runtime folds the address into its attention word at its next device
// step or dispatch, so a break set while the guest runs takes effect there.
void command_set_break_pc(const CommandCall& call) {
    u64 value = 0;
    if (!extract_uint(call.line, "\"value\"", value)) return emit_error(call.reply, "missing value");
    g_runtime_break_pc.store(static_cast<u32>(value), std::memory_order_relaxed);
    call.reply = "{\"ok\":true}";
}

void command_registers(const CommandCall& call) {
    RegisterView view;
    read_registers(call.context, view);
    call.reply = "{\"ok\":true";
    for (int i = 0; i < 16; ++i) append_member(call.reply, "r" + std::to_string(i), view.r[i]);
    append_member(call.reply, "cpsr", view.cpsr);
    call.reply += '}';
}

void command_counters(const CommandCall& call) {
    const Context& context = call.context;
    const auto read = [](const auto* counter) -> u64 { return counter ? *counter : 0; };
    call.reply = "{\"ok\":true";
    append_member(call.reply, "steps", read(context.steps));
    append_member(call.reply, "irq_entries", read(context.irq_entries));
    append_member(call.reply, "swi_entries", read(context.swi_entries));
    append_member(call.reply, "halt_steps", read(context.halt_steps));
    append_member(call.reply, "vblank_irqs_raised", read(context.vblank_irqs_raised));
    append_member(call.reply, "cycles_elapsed", read(context.cycles_elapsed));
    append_member(call.reply, "last_step_cycles", read(context.last_step_cycles));
    append_member(call.reply, "sync_frames", read(context.sync_frames));
    call.reply += '}';
}

void command_misses(const CommandCall& call) { call.reply = call.context.misses_query(); }

void command_savestate_save(const CommandCall& call) {
    std::string path;
    if (!read_path(call, path)) return;
    if (!run_state_file_call(call, call.context.savestate_save, path, "savestate_save failed")) return;
    call.reply = "{\"ok\":true,\"saved\":\"";
    append_json_escaped(call.reply, path);
    call.reply += "\"}";
}

void command_fp_save(const CommandCall& call) {
    std::string path;
    if (!read_path(call, path)) return;
    const u32 count = call.context.fp_save(path);
    call.reply = "{\"ok\":true,\"count\":" + std::to_string(count) + "}";
}

void command_savestate_load(const CommandCall& call) {
    std::string path;
    if (!read_path(call, path)) return;
    if (!run_state_file_call(call, call.context.savestate_load, path, "savestate_load failed")) return;
    call.reply = "{\"ok\":true";
    append_member(call.reply, "pc", program_counter(call.context));
    append_member(call.reply, "frame", frame_number(call.context));
    call.reply += '}';
}

void command_quit(const CommandCall& call) {
    call.reply = "{\"ok\":true,\"bye\":true}";
    call.flags.end_connection = true;
    call.flags.end_server = true;
}

}  // namespace korvane::debug
