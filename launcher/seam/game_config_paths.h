// Paths the pre-boot works out before a session: a path value of the game
// configuration file, and where a chosen game image keeps its battery save
// (the launcher's save-path callback).
#pragma once

#include <string>

#include "src/runtime/mods/mod_provider.h"
#include "src/runtime/mods/run_options.h"

namespace korvane_seam {

// The value of `key` in `section` of the configuration file at `toml_path`,
// read line by line: "#" and ";" lines are comments, "[name]" opens the
// section exactly as written between its brackets, and keys before the first
// header belong to the empty section. The value is everything between the
// first and the last double quote after the "=" (no escapes); a line with
// fewer than two quotes is passed over and the search goes on. An absolute
// value comes back as written; a relative one is joined onto the file's
// folder and made canonical (the missing tail kept as it is). Empty when the
// file cannot be read or holds no such value.
std::string toml_path_value(const std::string& toml_path, const std::string& section, const std::string& key);

// The save-path callback's context, owned by the pre-boot while the launcher
// runs. Only `result` changes between calls.
struct SavePathContext {
    const korvane::RunOptions* options = nullptr;
    const RecompLauncherCModProvider* provider = nullptr;  // null: mods unavailable
    std::string override_path;  // the save the command line or configuration imposes; empty for none
    std::string result;         // the last path handed out
};

// The battery save of the game image at `rom_path` (UTF-8), for the launcher
// model; `user` is a SavePathContext. An imposed path always wins. Otherwise
// the image's name with its extension replaced by ".sav", or by
// ".<namespace>.sav" when an enabled mod feature selects a compiled program
// with a save namespace. Null for a null or empty image path, a path that is
// not valid UTF-8, a provider that fails to deliver a feature, a selected
// program without a namespace, or two selected programs whose namespaces
// differ. The text stays valid until the next call with the same context.
const char* native_save_path(void* user, const char* rom_path);

}  // namespace korvane_seam
