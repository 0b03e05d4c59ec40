// What a game session asks of the mod runtime: opening the catalog, the
// commit of the pending selection, and the committed state it then runs with
// (the cheat programs, their names and the required files' paths).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/runtime/mods/codebreaker.h"
#include "src/runtime/mods/mod_provider.h"
#include "src/platform/files.h"

namespace korvane {

// Opens the mod catalog of `mods_folder` for the game; false with the reason
// (mods then stay off).
bool mod_runtime_initialize(const std::string& mods_folder, const std::string& game_id,
                            const std::string& rom_sha1, std::string* error);
// A ROM file its caller has read and hashed already: the path it was read
// from, the file's stamp, settled before the read began, and the SHA-1 of
// the bytes read. A commit for that path takes the digest only while the
// file still shows that stamp, and reads and hashes the file otherwise.
struct KnownRomFile {
    std::string path;
    platform::FileStamp stamp;
    std::string sha1;
};

// Commits the pending selection for the ROM at `rom_path` (empty: no ROM
// check): every required file of an enabled feature is checked, or with
// `interactive` asked for through the open-file picker; then the selection is
// validated and written to state.toml, and only then published. True at once
// when the catalog is not open. On false `*error` (when given) and the
// runtime's last error hold the reason, and no options, paths or cheats are
// published.
bool mod_runtime_commit_impl(const std::filesystem::path& rom_path, bool interactive, std::string* error,
                             const KnownRomFile* known = nullptr);
// The launcher's commit at Play (the provider table's `commit`): interactive,
// null is the empty path. 1 committed, 0 failed with the reason as the
// runtime's last error; a commit that passes empties it.
int provider_commit(void* user, const char* rom_path);
// The launcher's mod provider over this runtime (mod_launcher_provider.cpp):
// one constant table for the life of the process, usable at once. The
// pre-boot hands it to the launcher only when the catalog opened.
const RecompLauncherCModProvider* mod_runtime_launcher_provider();
// The commit without dialogs; false refuses the session. `known` (may be
// null) spares reading the ROM again when it is that file, unchanged.
bool mod_runtime_commit(const std::string& rom_path, std::string* error, const KnownRomFile* known = nullptr);
// The plug-in activation pass (mod_plugins.cpp), after a successful commit;
// nothing at all while the catalog is not open. Every preference, picture
// and function hook of the plug-ins is reset, mod audio is reset, every reset
// callback runs in registration order, and then the activation function of
// each committed plug-in, in plug-in id order, inside its own mod-audio
// stream-activation window.
void mod_runtime_activate_plugins();

// Runs every committed cheat program once, in commit order.
void mod_runtime_run_cheats(const codebreaker::Memory& memory);

// Names of the committed cheat features, in commit order.
std::vector<std::string> mod_runtime_committed_cheat_names();

// Number of committed cheat features.
size_t mod_runtime_committed_cheat_count();

// The committed path of a required file, or null; valid until the next
// commit or initialisation.
const char* mod_runtime_required_asset_path(std::string_view package_id, std::string_view asset_id);

}  // namespace korvane

// The commit without dialogs for C callers; null is the empty path. 1
// committed, 0 failed with the reason kept as the runtime's last error.
extern "C" int gba_mod_runtime_commit_c(const char* rom_path);
