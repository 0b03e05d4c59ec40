#include "src/runtime/session/battery_save.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "machine/core/gba_bus.h"
#include "src/platform/files.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/mods/safe_file_replace.h"
#include "src/runtime/session/cli_args.h"
#include "src/runtime/session/dump_files.h"
#include "src/runtime/session/session_state.h"
#include "src/runtime/session/state_slots.h"
#include "src/platform/log.h"

namespace korvane {

namespace fs = std::filesystem;

bool battery_save_bytes(const gba::GbaSave& save, std::vector<u8>* out) {
    if (save.sram_enabled) {
        *out = save.sram_bytes();
    } else if (save.flash_enabled) {
        *out = save.flash_bytes();
    } else if (save.eeprom_enabled) {
        *out = save.eeprom_bytes();
    } else {
        return false;
    }
    return true;
}

namespace {

// Frames from `since` to `now`; 0 when `now` lies before it.
u64 frames_since(u64 now, u64 since) { return now >= since ? now - since : 0; }

// Copies the file as it is now to the first free backup name, when `size`
// bytes would change its size: a file of another size is another game's save
// or a damaged one, and its bytes are kept whichever way the size goes, and
// so are those of every earlier backup. False (with the reason) when the copy
// failed.
bool back_up_before_resizing(const std::string& path, u64 size, bool* shrinking, std::string* reason) {
    std::error_code ec;
    const std::uintmax_t current = fs::file_size(path, ec);
    if (ec || size == current) return true;
    *shrinking = size < current;
    std::vector<u8> old_bytes;
    if (!read_file(path, &old_bytes, reason)) return false;
    return platform::write_file_atomic(size_backup_path(path), old_bytes.data(), old_bytes.size(), reason);
}

// Writes the bytes to the temporary file, creating its folder, and flushes
// them to disk. False with the runner's message for the failure.
bool write_temporary(const std::string& temporary, const std::vector<u8>& bytes, std::string* error) {
    const fs::path folder = fs::path(temporary).parent_path();
    std::error_code ec;
    if (!folder.empty() && !fs::create_directories(folder, ec) && ec) {
        *error = "could not create save directory " + folder.string() + ": " + ec.message();
        return false;
    }
    std::string reason;
    bool created = false;
    // Made anew: a leftover of an interrupted flush (or a link put there)
    // is never written through.
    platform::remove_file(temporary);
    if (!platform::write_file_synced(temporary, bytes.data(), bytes.size(), &reason, &created,
                                     platform::CreateMode::kExclusive)) {
        *error = (created ? "could not write save file " : "could not open save file for write ") + temporary;
        return false;
    }
    return true;
}

}  // namespace

std::string size_backup_path(const std::string& save_path) {
    std::error_code ec;
    std::string candidate = save_path + ".prev-size.bak";
    for (u32 n = 1; fs::exists(candidate, ec) || fs::is_symlink(candidate, ec); ++n) {
        candidate = save_path + ".prev-size." + std::to_string(n) + ".bak";
    }
    return candidate;
}

void session_battery_begin(SessionState& session, u64 frame) {
    BatteryFlushState& b = session.battery;
    b.save_pending = false;
    b.first_change_frame = frame;
    b.last_change_frame = frame;
    b.last_write_count = session.bus->save.write_count;
    b.epoch = g_runtime_state_epoch;
}

int session_flush_battery_save(SessionState& session) {
    gba::GbaSave& save = session.bus->save;
    const std::string& path = session.args->save_path;
    std::vector<u8> bytes;
    if (!battery_save_bytes(save, &bytes) || path.empty() || !save.dirty) return kBatteryNothingToDo;

    std::string reason;
    // A link is followed, so the file it names is the one kept up to date;
    // a folder, a device or a pipe at the path is never replaced.
    std::string target;
    if (!platform::resolve_write_target(path, &target, &reason)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "save not written: %s\n", reason.c_str());
        return kBatteryFailed;
    }
    bool shrinking = false;
    if (!back_up_before_resizing(path, bytes.size(), &shrinking, &reason)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "save not written: could not back up %s before %s it (%s)\n", path.c_str(),
                                    shrinking ? "shrinking" : "growing", reason.c_str());
        return kBatteryFailed;
    }

    const std::string temporary = target + ".tmp";
    if (!write_temporary(temporary, bytes, &session.error)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "%s\n", session.error.c_str());
        return kBatteryFailed;
    }

    if (!debug::replace_file_preserving(temporary, path, &reason)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kInfo,
                                    "save %s\n", reason.c_str());
        return kBatteryFailed;
    }

    save.dirty = false;
    if (!session.args->quiet) {
        std::printf("save_flushed path=\"%s\" size=%zu\n", path.c_str(), bytes.size());
        std::fflush(stdout);
    }
    return kBatteryWritten;
}

void session_save_flush_tick(SessionState& session, u64 frame) {
    AutosaveState& autosave = session.autosave;
    if (autosave.enabled && frame >= autosave.next_frame) session_autosave(session, frame);

    BatteryFlushState& b = session.battery;
    const gba::GbaSave& save = session.bus->save;
    if (b.epoch != g_runtime_state_epoch) {
        // The machine was replaced from outside: its frame counter and save
        // memory no longer continue the series being watched.
        b.epoch = g_runtime_state_epoch;
        b.save_pending = false;
        b.last_write_count = save.write_count;
    }
    if (!save.dirty) {
        b.save_pending = false;
        return;
    }

    bool flush = false;
    if (!b.save_pending) {
        b.save_pending = true;
        b.first_change_frame = frame;
        b.last_change_frame = frame;
        b.last_write_count = save.write_count;
    } else if (save.write_count != b.last_write_count) {
        b.last_write_count = save.write_count;
        b.last_change_frame = frame;
    } else if (frames_since(frame, b.last_change_frame) >= kBatteryQuietFrames) {
        flush = true;
    }
    if (!flush && frames_since(frame, b.first_change_frame) < kBatteryMaxDelayFrames) return;

    session_flush_battery_save(session);
    b.last_change_frame = frame;
    b.first_change_frame = frame;
    if (autosave.enabled) session_autosave(session, frame);
}

}  // namespace korvane
