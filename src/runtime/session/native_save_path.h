// The battery save path a session would use, worked out before any session
// starts so the launcher can show and manage the file.
#pragma once

#include <string>

#include "src/runtime/mods/run_options.h"

namespace korvane {

// Runs the session's option layers (defaults, the launch record's title, the
// game configuration with its overlays, the command line) on a fresh record
// and answers the save path: "--save"/"--save-path", else the configuration's
// [save] path, else the launch record's default save path, else empty. The
// path is neither checked nor made absolute.
//
// `argv[0]` is the program name. False, with *save_path unchanged and the
// message in *error (when given), when an existing configuration cannot be
// read or the command line is refused; false at once for a null save_path.
// Writes nothing, prints nothing, keeps no state.
bool resolve_native_save_override(int argc, const char* const* argv, const RunOptions& options,
                                  std::string* save_path, std::string* error);

}  // namespace korvane
