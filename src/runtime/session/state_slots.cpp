#include "src/runtime/session/state_slots.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "src/runtime/mods/mod_state_registry.h"
#include "src/runtime/session/cli_args.h"
#include "src/runtime/mods/run_options.h"
#include "src/runtime/session/session_state.h"
#include "src/runtime/session/suspend_marker.h"
#include "src/platform/log.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

// `name` inside the state folder, or the ROM path with `extension` in place
// of its own.
std::string state_file(const Args& args, const std::string& name, const std::string& extension) {
    if (!args.state_dir.empty()) return (fs::path(args.state_dir) / name).string();
    return fs::path(args.rom_path).replace_extension(extension).string();
}

}  // namespace

debug::SnapshotContext session_snapshot_context(SessionState& session) {
    debug::SnapshotContext context;
    context.bus = session.bus;
    context.ppu = session.ppu;
    context.rom_sha1 = session.rom_sha1.c_str();
    context.steps = &session.guest_steps;
    context.cycles = &session.halt_cycles;
    context.frame = &session.sync_frames;
    context.mod_registry = &debug::global_mod_state_registry();
    return context;
}

std::string session_state_slot_path(const Args& args, int slot) {
    const std::string n = std::to_string(slot);
    return state_file(args, "state" + n, ".state" + n);
}

std::string session_suspend_state_path(const Args& args) {
    return state_file(args, "suspend.state", ".suspend.state");
}

std::string session_suspend_marker_path(const Args& args) {
    return state_file(args, "suspend.pending", ".suspend.pending");
}

void session_clear_suspend_marker(const Args& args) {
    std::error_code ec;
    fs::remove(session_suspend_marker_path(args), ec);
}

bool session_write_state_file(SessionState& session, const std::string& path, std::string* error) {
    const fs::path folder = fs::path(path).parent_path();
    std::error_code ec;
    if (!folder.empty() && !fs::create_directories(folder, ec) && ec) {
        if (error != nullptr) *error = "could not make the folder " + folder.string() + ": " + ec.message();
        return false;
    }
    return debug::save_state(path.c_str(), session_snapshot_context(session), error);
}

void session_autosave_begin(SessionState& session, bool allowed, u64 frame) {
    AutosaveState& autosave = session.autosave;
    const RunOptions& options = *session.options;
    autosave.enabled = allowed && options.autosave_seconds != 0 && options.suspend_resume;
    autosave.interval_frames = u64{options.autosave_seconds} * 60;
    autosave.next_frame = frame + autosave.interval_frames;
    autosave.failure_reported = false;
}

void session_autosave(SessionState& session, u64 frame) {
    AutosaveState& autosave = session.autosave;
    const Args& args = *session.args;
    std::string error;
    const bool saved = session_write_state_file(session, session_suspend_state_path(args), &error);
    if (!saved) {
        if (!autosave.failure_reported) {
            korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                        "autosave FAILED: %s\n", error.c_str());
            autosave.failure_reported = true;
        }
    } else {
        if (!write_suspend_marker(session_suspend_marker_path(args), args.save_path, frame)) {
            korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                        "autosave marker FAILED\n");
        }
        autosave.failure_reported = false;
    }
    autosave.next_frame = frame + autosave.interval_frames;
}

}  // namespace korvane
