// Whether a session records a diagnostic replay, and what the replay is told
// about where it writes and what it keeps beside each segment.
#pragma once

#include <string>
#include <vector>

#include "src/platform/types.h"
#include "src/runtime/diagnostics/replay_host.h"

namespace korvane {

// What the capture decision looks at.
struct ReplayCaptureInputs {
    bool setting = false;             // config.ini's replay_capture, defaulting to the launch record's
    int mod_preference = -1;          // the mods' answer when they were set up; negative: none
    const char* env_diagnostics = nullptr;  // KORVANE_DIAGNOSTICS; null or empty: unset
    bool env_cheats = false;          // KORVANE_CHEATS holds a list
    bool mod_cheats = false;          // mod cheats are enabled
    bool headless = false;
    bool tcp = false;                 // a positive --tcp port
    bool present_in_place = false;
};

struct ReplayCaptureDecision {
    bool record = false;
    const char* line = nullptr;  // for stderr when capture was wanted but is blocked; else null
};

ReplayCaptureDecision replay_capture_decision(const ReplayCaptureInputs& in);

// What the replay configuration is made from.
struct ReplayConfigInputs {
    std::string base_folder;      // the program's folder
    std::string program_path;     // argv[0]
    std::string rom_sha1;
    const char* title = nullptr;  // the launch record's; null or empty: "korvane"
    std::string game_config_path; // --config
    std::string save_path;        // the battery save file
    std::vector<std::string> arguments;  // the whole command line
    const char* env_dir = nullptr;       // KORVANE_DIAGNOSTICS_DIR
    const char* env_history = nullptr;   // KORVANE_DIAGNOSTICS_HISTORY_MIB
};

// Checkpoint budget limits of KORVANE_DIAGNOSTICS_HISTORY_MIB, in MiB.
inline constexpr u64 kMinReplayHistoryMib = 8;
inline constexpr u64 kMaxReplayHistoryMib = 4096;

// The folder is KORVANE_DIAGNOSTICS_DIR when set and not empty, else
// "diagnostics/replays" in the base folder; the name is the program file's
// stem. A history size that is set but not a whole number of MiB within the
// limits prints one line and keeps the default budget.
DiagnosticReplayConfig session_replay_config(const ReplayConfigInputs& in);

// The folder replays are kept under: argv[0]'s folder, or the running
// executable's when argv[0] names none.
std::string replay_base_folder(const std::string& program_path);

}  // namespace korvane
