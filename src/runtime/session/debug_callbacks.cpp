#include "src/runtime/session/debug_callbacks.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <utility>
#include <vector>

#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_ppu.h"
#include "src/armv4t/miss/self_heal.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/diagnostics/debug_json.h"
#include "src/runtime/host/touch_commands.h"
#include "src/runtime/mods/mod_runtime.h"
#include "src/runtime/overlay/overlay_adoption.h"
#include "src/runtime/session/battery_save.h"
#include "src/runtime/session/dump_files.h"
#include "src/runtime/session/frame_traces.h"
#include "src/runtime/session/guest_slice.h"
#include "src/runtime/session/host_platform.h"
#include "src/runtime/session/rewind_history.h"
#include "src/runtime/mods/run_options.h"
#include "src/runtime/session/save_state.h"
#include "src/runtime/session/session_state.h"
#include "src/runtime/session/state_slots.h"
#include "src/runtime/session/view_geometry.h"
#include "src/platform/log.h"

namespace korvane {

namespace {

using Context = debug::TcpDebugServer::Context;
using Lock = std::unique_lock<std::mutex>;

constexpr std::size_t kExecutorStackBytes = std::size_t{2} << 20;
// The idle executor looks at its command word at least this often.
constexpr std::chrono::milliseconds kIdleWait{4};

// ---- "--tcp": the executor ---------------------------------------------------

// Runs slices until a VBlank starts; false when the budget passes first.
bool run_to_frame_end(SessionState& s, ExecutorControl& c) {
    const u64 vblanks = g_runtime_vblank_starts;
    for (u64 i = 0; i < c.slice_budget; ++i) {
        if (c.keys_pending.load(std::memory_order_relaxed)) {
            // Written under the lock by set_keys; read here, on the guest's thread.
            Lock lock(c.mutex);
            s.bus->io.set_keyinput(c.keys);
            c.keys_pending = false;
        }
        if (c.slice) {
            c.slice(s);
        } else {
            session_guest_slice(s);
        }
        if (g_runtime_vblank_starts != vblanks) {
            session_wram_trace_step(s);
            return true;
        }
    }
    return false;
}

// Stops a running executor and waits until it parks; false when it did not
// within the time limit.
bool park(ExecutorControl& c) {
    Lock lock(c.mutex);
    if (c.command == ExecutorControl::kRun) {
        c.command = ExecutorControl::kIdle;
        c.wake.notify_all();
    }
    return c.wake.wait_for(lock, c.park_timeout, [&] { return c.parked; });
}

bool run_one_frame(ExecutorControl& c) {
    Lock lock(c.mutex);
    c.frame_done = false;
    c.command = ExecutorControl::kRunFrame;
    c.wake.notify_all();
    c.wake.wait(lock, [&] { return c.frame_done; });
    return c.frame_ok;
}

bool parked_state_file(SessionState& s, ExecutorControl& c, bool save, const std::string& path,
                       std::string& error) {
    if (!park(c)) {
        error = kNotParkedError;
        return false;
    }
    const debug::SnapshotContext snapshot = session_snapshot_context(s);
    if (save) return debug::save_state(path.c_str(), snapshot, &error);
    if (!debug::load_state(path.c_str(), snapshot, &error)) return false;
    session_after_state_load(s);
    return true;
}

const char* command_name(int command) {
    switch (command) {
        case ExecutorControl::kRunFrame: return "stepping";
        case ExecutorControl::kExit: return "quit";
        case ExecutorControl::kRun: return "running";
        default: return "paused";
    }
}

std::string executor_status(const SessionState& s, ExecutorControl& c) {
    int command = 0;
    bool parked = false;
    {
        Lock lock(c.mutex);
        command = c.command;
        parked = c.parked;
    }
    char text[192];
    std::snprintf(text, sizeof text,
                  "{\"ok\":true,\"run\":\"%s\",\"parked\":%s,\"pc\":\"0x%08X\",\"cpsr\":\"0x%08X\",\"frame\":%llu,"
                  "\"vblank_starts\":%llu}",
                  command_name(command), parked ? "true" : "false", g_cpu.R[15], g_cpu.cpsr,
                  static_cast<unsigned long long>(s.ppu->frame_counter),
                  static_cast<unsigned long long>(g_runtime_vblank_starts));
    return text;
}

// ---- "--tcp-observe": requests handed to the frame loop ----------------------

bool queued_state_file(SessionState& s, bool save, const std::string& path, std::string& error) {
    ObserveRequest request;
    request.save = save;
    request.path = path;
    ObserveRequests& o = s.observe;
    Lock lock(o.mutex);
    if (o.shutting_down) {
        error = "shutting down";
        return false;
    }
    if (o.pending != nullptr) {
        error = "another request pending";
        return false;
    }
    o.pending = &request;
    o.done.wait(lock, [&] { return request.done || o.shutting_down; });
    if (!request.done) {
        o.pending = nullptr;
        error = "shutting down";
        return false;
    }
    error = request.error;
    return request.ok;
}

std::string observe_status(const SessionState& s) {
    const bool parked = s.in_pause_wait.load();
    char text[192];
    std::snprintf(text, sizeof text,
                  "{\"ok\":true,\"run\":\"%s\",\"parked\":%s,\"pc\":\"0x%08X\",\"frame\":%llu,\"vblank_starts\":%llu}",
                  parked ? "paused" : "windowed", parked ? "true" : "false", g_cpu.R[15],
                  static_cast<unsigned long long>(s.ppu->frame_counter),
                  static_cast<unsigned long long>(g_runtime_vblank_starts));
    return text;
}

// What both modes read straight from the machine.
Context machine_context(SessionState& s) {
    Context c;
    c.cpu = &g_cpu;
    c.bus = s.bus;
    c.ppu = s.ppu;
    c.runtime_trace = runtime_trace_copy_recent;
    c.misses_query = self_heal_misses_json;
    c.extension_handler = [&s](const std::string& line, std::string& reply) {
        return session_debug_extension(s, line, reply);
    };
    return c;
}

// ---- Replay host ------------------------------------------------------------

std::string hex_keys(const std::vector<u64>& keys) {
    std::string text;
    char digits[17];
    for (const u64 key : keys) {
        if (!text.empty()) text += ' ';
        std::snprintf(digits, sizeof digits, "%" PRIx64, key);
        text += digits;
    }
    return text;
}

std::string scheduling_text() {
    RuntimeTimingContext t{};
    runtime_capture_timing_context(t);
    char text[128];
    std::snprintf(text, sizeof text, "%llu %llu %llu %llu %lld", static_cast<unsigned long long>(t.cycles),
                  static_cast<unsigned long long>(t.vblank_starts),
                  static_cast<unsigned long long>(t.yielded_vblank_start),
                  static_cast<unsigned long long>(t.pending_cycles), static_cast<long long>(t.event_budget));
    return text;
}

// Five decimal numbers separated by single spaces, the last one signed, and
// nothing else; a recording from elsewhere may be damaged.
bool apply_scheduling(const std::string& text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    u64 values[4] = {};
    i64 budget = 0;
    for (int i = 0; i < 5; ++i) {
        if (i != 0) {
            if (p == end || *p != ' ') return false;
            ++p;
        }
        if (p != end && (*p == '+' || (*p == '-' && i < 4))) return false;
        const std::from_chars_result r = i < 4 ? std::from_chars(p, end, values[i]) : std::from_chars(p, end, budget);
        if (r.ec != std::errc{}) return false;
        p = r.ptr;
    }
    if (p != end) return false;
    runtime_restore_timing_values({values[0], values[1], values[2], values[3], budget});
    return true;
}

bool load_checkpoint(SessionState& s, const std::vector<u8>& bytes, std::string& error) {
    if (!debug::load_state_bytes(bytes.data(), bytes.size(), session_snapshot_context(s), &error)) return false;
    session_after_state_load(s);
    if (s.pacer != nullptr) s.pacer->reset();
    rewind_history_clear(s.rewind, s.ppu->frame_counter);
    return true;
}

void fingerprint_regions(SessionState& s, std::vector<DiagnosticRegion>& out) {
    gba::GbaBus& bus = *s.bus;
    out.clear();
    out.push_back({"EWRAM", bus.ewram, sizeof bus.ewram, false});
    out.push_back({"IWRAM", bus.iwram, sizeof bus.iwram, false});
    out.push_back({"CPU", &g_cpu, sizeof g_cpu, false});
    out.push_back({"IO", bus.io.regs, sizeof bus.io.regs, false});
    out.push_back({"call-stack", runtime_call_stack_data(), u64{4} * runtime_call_stack_depth(), true});
    out.push_back({"VRAM", bus.vram, sizeof bus.vram, false});
    out.push_back({"palette", bus.palette, sizeof bus.palette, false});
    out.push_back({"OAM", bus.oam, sizeof bus.oam, false});
}

void sample_input(const SessionState& s, DiagnosticFrameInput& in) {
    const gba::GbaBus& bus = *s.bus;
    const gba::GbaPpu& ppu = *s.ppu;
    in.keys = static_cast<u16>(bus.io.physical_keyinput & bus.io.synthesized_keyinput & 0x3FF);
    in.gyro_offset = bus.gyro.active ? bus.gyro.sample_offset : 0;
    in.solar_level = bus.solar.active ? bus.solar.diagnostic_brightness() : -1;
    if (bus.rtc.gpio_active()) {
        in.rtc_offset = static_cast<i64>(static_cast<u64>(bus.rtc.current_seconds()) - static_cast<u64>(bus.rtc.offset));
    }
    in.left = static_cast<u16>(ppu.margin_left);
    in.right = static_cast<u16>(ppu.margin_right);
    in.top = static_cast<u16>(ppu.margin_top);
    in.bottom = static_cast<u16>(ppu.margin_bottom);
    in.width = static_cast<u16>(ppu.view_width());
    in.height = static_cast<u16>(ppu.view_height());
}

void apply_input(SessionState& s, const DiagnosticFrameInput& in) {
    gba::GbaBus& bus = *s.bus;
    bus.io.set_keyinput(in.keys);
    bus.io.set_synthesized_keyinput(0x3FF);
    if (bus.gyro.active) bus.gyro.set_sample_offset(in.gyro_offset);
    if (bus.solar.active) bus.solar.override_level = in.solar_level;
    if (bus.rtc.gpio_active() && in.rtc_offset != INT64_MIN) {
        bus.rtc.replay_pinned = true;
        bus.rtc.replay_seconds = in.rtc_offset;
    }
    ViewGeometry g;
    g.width = in.width;
    g.margin_left = in.left;
    g.margin_right = in.right;
    g.height = in.height;
    g.margin_top = in.top;
    g.margin_bottom = in.bottom;
    // Refused (and nothing changed) when inconsistent or already in place.
    session_view_geometry(s, g);
}

bool set_active_overlays(const std::string& text, std::string& error) {
    std::vector<u64> keys;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        u64 key = 0;
        const std::from_chars_result r = std::from_chars(p, end, key, 16);
        if (r.ec != std::errc{} || (r.ptr != end && *r.ptr != ' ')) {
            error = "invalid native-set record";
            return false;
        }
        keys.push_back(key);
        p = r.ptr;
    }
    return overlay_replay_set_active(keys, &error);
}

}  // namespace

void session_guest_executor(SessionState& session, ExecutorControl& c) {
    host_stack_guard_arm_current(kExecutorStackBytes);
    for (;;) {
        int command = ExecutorControl::kIdle;
        {
            Lock lock(c.mutex);
            c.parked = c.command == ExecutorControl::kIdle;
            if (c.parked) {
                c.wake.notify_all();
                c.wake.wait_for(lock, kIdleWait, [&] { return c.command != ExecutorControl::kIdle; });
            }
            command = c.command;
            // Whoever waits for the park must not take this run for one.
            if (command != ExecutorControl::kIdle) c.parked = false;
            if (command == ExecutorControl::kIdle && c.keys_pending) {
                session.bus->io.set_keyinput(c.keys);
                c.keys_pending = false;
            }
        }
        if (command == ExecutorControl::kExit) return;
        if (command == ExecutorControl::kIdle) continue;

        const bool ok = run_to_frame_end(session, c);

        Lock lock(c.mutex);
        c.irq_entries = g_runtime_irq_entries.load(std::memory_order_relaxed);
        // The command as it stands now: a step that came in during a run is
        // answered by the frame that run completed.
        // Going idle, the executor touches the machine no more before its
        // wait: it counts as parked from here, so that a status asked right
        // after the step's answer says so.
        if (c.command == ExecutorControl::kRunFrame) {
            c.frame_ok = ok;
            c.frame_done = true;
            c.command = ExecutorControl::kIdle;
            c.parked = true;
            c.wake.notify_all();
        } else if (c.command == ExecutorControl::kRun && !ok) {
            c.command = ExecutorControl::kIdle;  // wedged: park
            c.parked = true;
            c.wake.notify_all();
        }
    }
}

void session_stop_executor(ExecutorControl& c, std::thread& executor) {
    {
        Lock lock(c.mutex);
        c.command = ExecutorControl::kExit;
        c.wake.notify_all();
    }
    if (executor.joinable()) executor.join();
}

Context session_executor_context(SessionState& s, ExecutorControl& c) {
    Context context = machine_context(s);
    context.step = [&c] { return run_one_frame(c); };
    // One slice on the server's thread, and only while the executor is parked.
    context.step_inst = [&s, &c] {
        if (!park(c)) {
            korvane::platform::log_line(korvane::platform::LogCategory::kDebug, korvane::platform::LogLevel::kError,
                                        "step_inst: %s\n", kNotParkedError);
            return false;
        }
        return c.slice ? c.slice(s) : session_guest_slice(s);
    };
    context.savestate_save = [&s, &c](const std::string& path, std::string& error) {
        return parked_state_file(s, c, true, path, error);
    };
    context.savestate_load = [&s, &c](const std::string& path, std::string& error) {
        return parked_state_file(s, c, false, path, error);
    };
    context.fp_save = [](const std::string& path) { return runtime_fp_save_file(path.c_str()); };
    // swi_entries and vblank_irqs_raised are not counted by this runner.
    static constexpr u64 kZero = 0;
    context.irq_entries = &c.irq_entries;
    context.swi_entries = &kZero;
    context.halt_steps = &s.halt_steps;
    context.vblank_irqs_raised = &kZero;
    context.steps = &s.guest_steps;
    context.cycles_elapsed = &g_runtime_cycles;
    context.last_step_cycles = &s.last_step_cycles;
    context.sync_frames = &s.sync_frames;
    context.resume = [&c] {
        Lock lock(c.mutex);
        c.command = ExecutorControl::kRun;
        c.wake.notify_all();
    };
    context.pause = [&c] { park(c); };
    context.run_status = [&s, &c] { return executor_status(s, c); };
    context.set_keys = [&s, &c](u16 keys) {
        Lock lock(c.mutex);
        if (c.parked && c.command == ExecutorControl::kIdle) {
            s.bus->io.set_keyinput(keys);
            c.keys_pending = false;
        } else {
            c.keys = keys;
            c.keys_pending = true;
        }
    };
    return context;
}

Context session_observe_context(SessionState& s) {
    Context context = machine_context(s);
    context.observe_only = true;
    context.savestate_save = [&s](const std::string& path, std::string& error) {
        return queued_state_file(s, true, path, error);
    };
    context.savestate_load = [&s](const std::string& path, std::string& error) {
        return queued_state_file(s, false, path, error);
    };
    context.resume = [&s] { s.debug_pause.exchange(false); };
    context.pause = [&s] { s.debug_pause.exchange(true); };
    context.run_status = [&s] { return observe_status(s); };
    context.set_keys = [&s](u16 keys) { s.observe.keys.store(keys); };
    return context;
}

void session_observe_server_start(SessionState& s, ObserveServer& observer, int port) {
    {
        std::lock_guard<std::mutex> lock(s.observe.mutex);
        s.observe.shutting_down = false;
    }
    s.observe.server_running = true;
    observer.server = std::make_unique<debug::TcpDebugServer>();
    debug::TcpDebugServer* server = observer.server.get();
    observer.thread = std::thread([server, port, context = session_observe_context(s)] { server->run(port, context); });
}

void session_observe_server_stop(SessionState& s, ObserveServer& observer) {
    if (observer.server == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(s.observe.mutex);
        s.observe.shutting_down = true;
        s.observe.done.notify_all();
    }
    observer.server->stop();
    if (observer.thread.joinable()) observer.thread.join();
    observer.server.reset();
    s.observe.server_running = false;
}

bool session_debug_extension(SessionState& s, const std::string& line, std::string& reply) {
    if (touch_tcp_command(line, reply)) return true;
    if (line.find("\"mod_cheats\"") != std::string::npos) {
        const bool active = s.mod_cheats_enabled;
        reply = "{\"ok\":true,\"active\":";
        reply += active ? "true" : "false";
        reply += ",\"frames_applied\":";
        reply += std::to_string(s.cheat_frames_applied.load(std::memory_order_relaxed));
        reply += ",\"cheats\":[";
        if (active) {
            bool first = true;
            for (const std::string& name : mod_runtime_committed_cheat_names()) {
                if (!first) reply += ',';
                first = false;
                reply += '"';
                debug::append_json_escaped(reply, name);
                reply += '"';
            }
        }
        reply += "]}";
        return true;
    }
    if (s.options != nullptr && s.options->debug_command_hook != nullptr) {
        std::string answer;
        if (s.options->debug_command_hook(line.c_str(), string_sink, &answer) != 0) {
            reply = std::move(answer);
            return true;
        }
    }
    return false;
}

DiagnosticReplayHost session_replay_host(SessionState& s) {
    DiagnosticReplayHost h;
    h.frame_number = [&s] { return s.ppu->frame_counter; };
    h.state_epoch = [] { return g_runtime_state_epoch; };
    h.serialize = [&s](std::vector<u8>& out, std::string& error) {
        return debug::save_state_bytes(&out, session_snapshot_context(s), &error);
    };
    h.load_checkpoint = [&s](const std::vector<u8>& bytes, std::string& error) {
        return load_checkpoint(s, bytes, error);
    };
    h.scheduling_text = scheduling_text;
    h.apply_scheduling = apply_scheduling;
    h.fingerprint_regions = [&s](std::vector<DiagnosticRegion>& out) { fingerprint_regions(s, out); };
    h.save_memory = [&s](std::vector<u8>& out) {
        if (!battery_save_bytes(s.bus->save, &out)) out.clear();
    };
    h.save_counter = [&s] { return s.bus->save.write_count; };
    h.sample_input = [&s](DiagnosticFrameInput& in) { sample_input(s, in); };
    h.apply_input = [&s](const DiagnosticFrameInput& in) { apply_input(s, in); };
    h.request_present_unwind = runtime_request_present_unwind;
    h.adopt_parked_overlays = [] { return hex_keys(overlay_adopt_parked()); };
    h.active_overlays = [] { return hex_keys(overlay_active_keys()); };
    h.end_overlay_control = [] { overlay_set_adoption_mode(OverlayAdoptionMode::immediate); };
    h.set_active_overlays = set_active_overlays;
    return h;
}

}  // namespace korvane
