// The session diagnostics file: on request (KORVANE_SESSION_DIAGNOSTICS), a
// one-line JSON document about the session's touch and game state each time
// it ends or leaves for the background, kept in "diagnostics" below the
// current directory as "session-<unix seconds>-<frame>-<reason>.json". Only
// the newest eight documents are kept.
#pragma once

#include <string>

#include "src/platform/types.h"

namespace korvane {

struct RunOptions;

inline constexpr const char* kSessionDiagnosticsFolder = "diagnostics";
inline constexpr size_t kSessionDiagnosticsKept = 8;

// The document: {"reason":..,"unix_time":..,"frame":..,"touch":..,"game":..}
// and a line end. `game` empty gives null.
std::string session_diagnostics_document(const char* reason, long long unix_time, u64 frame,
                                         const std::string& touch, const std::string& game);

// Writes one document when the game has an input policy or a diagnostics
// hook and the switch is on; otherwise nothing. Failures are reported on
// stderr and never change the session.
void write_session_diagnostics(const RunOptions& options, const char* reason, u64 frame);

}  // namespace korvane
