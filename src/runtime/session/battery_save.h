// The battery save file: the cartridge's save memory copied to disk after the
// game has stopped writing it for a moment, at the latest some seconds after
// its first change, and whenever the runner asks (exit, background).
//
// The file holds the raw bytes of the configured memory (SRAM, else Flash,
// else EEPROM) and nothing else. Beside it, named by appending to the path:
// "<save>.tmp", the new contents before they replace the file, and
// "<save>.prev-size.bak", the file as it was before a write that changed its
// size (a larger or a smaller file of another game, or a damaged one, is
// never lost); a backup is never replaced, so later ones are
// "<save>.prev-size.1.bak", "<save>.prev-size.2.bak", ...
#pragma once

#include <string>
#include <vector>

#include "src/platform/types.h"

namespace gba {
struct GbaSave;
}  // namespace gba

namespace korvane {

struct SessionState;

enum BatteryFlushResult : int {
    kBatteryNothingToDo = 0,
    kBatteryWritten = 1,
    kBatteryFailed = 2,
};

// Frames without a new change before a flush, and the longest a change waits.
inline constexpr u64 kBatteryQuietFrames = 60;
inline constexpr u64 kBatteryMaxDelayFrames = 600;

// The first of "<save>.prev-size.bak", "<save>.prev-size.1.bak", ... that
// does not exist: where the next size-changing write keeps the file.
std::string size_backup_path(const std::string& save_path);

// The bytes the battery file holds: SRAM, else Flash, else EEPROM, whichever
// is configured first. False, with `out` untouched, when none is.
bool battery_save_bytes(const gba::GbaSave& save, std::vector<u8>* out);

// Starts the debounce at `frame` with the save memory as it is now.
void session_battery_begin(SessionState& session, u64 frame);

// Writes the save memory when it changed since the last successful flush.
// Failures print one line on stderr and leave the file as it was and the
// memory dirty, so a later call tries again.
int session_flush_battery_save(SessionState& session);

// Once per presented frame with the frame counter: runs the autosave when it
// is due, and flushes after 60 quiet frames or 600 frames after the first
// unflushed change (then autosaves, so the suspend files match the battery).
void session_save_flush_tick(SessionState& session, u64 frame);

}  // namespace korvane
