// What the diagnostic replay is given: where and under which names to write,
// what identifies the build and the game (`DiagnosticReplayConfig`), and the
// sixteen callbacks through which it reads and restores the machine
// (`DiagnosticReplayHost`). The replay never touches the machine or the
// session runner in any other way.
#pragma once

#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "src/platform/types.h"

namespace korvane {

struct DiagnosticReplayConfig {
    // The capture folder; empty: "diagnostics/replays", relative.
    std::string directory;
    // The first part of every file name; "korvane" when empty.
    std::string name;
    // The loaded game image (the ROM's SHA-1); playback refuses another.
    std::string rom_id;
    std::string engine_revision;
    std::string executable_hash;
    std::string title;
    // (source path, suffix): files copied beside every segment.
    std::vector<std::pair<std::string, std::string>> copies;
    // (text, suffix): texts written beside every segment.
    std::vector<std::pair<std::string, std::string>> writes;
    // The most checkpoint bytes the segments of one recording may hold.
    u64 checkpoint_budget = u64{256} << 20;
};

// The input of one frame. The replay sets these defaults before sampling;
// what the machine does not have keeps them.
struct DiagnosticFrameInput {
    u16 keys = 0x3ff;           // KEYINPUT, 10 bits, active low
    i32 gyro_offset = 0;        // gyro sample offset
    i32 solar_level = -1;       // solar sensor brightness 0..255, -1 none
    i64 rtc_offset = INT64_MIN; // cartridge clock offset in seconds, INT64_MIN none
    u16 width = 240;            // 240 + left + right
    u16 height = 160;           // 160 + top + bottom
    u16 left = 0;
    u16 right = 0;
    u16 top = 0;
    u16 bottom = 0;
};

// One named range of the machine to fingerprint.
struct DiagnosticRegion {
    const char* name = "";
    const void* data = nullptr;
    u64 size = 0;
    // Host-side bookkeeping, not guest state: after a checkpoint load it may
    // differ, and a difference is a note, never a divergence.
    bool host_bookkeeping = false;
};

// The machine as the replay sees it. Slots 0 to 11 are called without a
// check and must be set for the mode that uses them (recording: 0, 1, 2, 4,
// 6, 7, 8, 9; playback: 0, 2, 3, 5, 6, 7, 10, 11); slots 12 to 15 are
// skipped when empty.
struct DiagnosticReplayHost {
    // 0: the frame counter; changes exactly when a new frame is reached.
    std::function<u64()> frame_number;
    // 1: changes whenever the machine state is replaced from outside.
    std::function<u64()> state_epoch;
    // 2: a complete machine snapshot into the vector.
    std::function<bool(std::vector<u8>&, std::string&)> serialize;
    // 3: loads a snapshot made by slot 2, exactly.
    std::function<bool(const std::vector<u8>&, std::string&)> load_checkpoint;
    // 4: the timing state as five decimal numbers (the "T" record).
    std::function<std::string()> scheduling_text;
    // 5: restores the timing state from such a text.
    std::function<bool(const std::string&)> apply_scheduling;
    // 6: the regions to fingerprint, always the same names in the same order.
    std::function<void(std::vector<DiagnosticRegion>&)> fingerprint_regions;
    // 7: the battery save memory; empty without one.
    std::function<void(std::vector<u8>&)> save_memory;
    // 8: changes whenever the save memory changes.
    std::function<u64()> save_counter;
    // 9: fills in the input of the frame now starting.
    std::function<void(DiagnosticFrameInput&)> sample_input;
    // 10: makes the machine see exactly that input for the frame now starting.
    std::function<void(const DiagnosticFrameInput&)> apply_input;
    // 11: asks translated code to return to the session runner at once.
    std::function<void()> request_present_unwind;
    // 12: activates the overlays parked for a frame boundary; their keys.
    std::function<std::string()> adopt_parked_overlays;
    // 13: the keys of every active overlay.
    std::function<std::string()> active_overlays;
    // 14: overlay activation back to normal when recording stops.
    std::function<void()> end_overlay_control;
    // 15: makes exactly the listed overlays active.
    std::function<bool(const std::string&, std::string&)> set_active_overlays;
};

// The switch `replay_capture` of the section "Diagnostics" of the INI file at
// `path` (section and key in any letter case; the last line wins): off for
// "0", "false", "off" or "no" in any letter case, on for any other value, the
// empty one included. `default_value` when the file cannot be read or holds
// no such line.
bool diagnostic_replay_setting(const std::string& path, bool default_value);

// The replay hash of the running executable's bytes as 16 lower-case hex
// digits, "unknown" when they cannot be read. Computed once per process.
std::string diagnostic_executable_hash();

// The replay hash of the file at `path`, formatted the same way.
std::string diagnostic_file_hash(const std::string& path);

// The file the executable hash is taken from: the running executable.
std::string diagnostic_executable_path();

// Replaces diagnostic_executable_path() for the whole process (a test program
// hashes another file); null restores the running executable.
void set_diagnostic_executable_path(std::string (*path)());

// 12 lower-case hex digits naming the engine's source revision, fixed when
// the build was configured (twelve zeros outside a source checkout).
const char* diagnostic_engine_revision();

}  // namespace korvane
