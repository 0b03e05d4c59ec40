// The mod runtime as a session and the launcher see it. Initialisation reads
// the catalog and the pending selection from the mods folder; the commit is a
// stand-in until it lands: it selects nothing, so activation only resets the
// registered plug-ins and there are no cheats to run.
#include "src/runtime/mods/mod_runtime.h"

#include <algorithm>
#include <system_error>

#include "src/runtime/mods/mod_audio.h"
#include "src/runtime/mods/mod_catalog.h"
#include "src/runtime/mods/mod_catalog_scan.h"
#include "src/runtime/mods/mod_plugins.h"
#include "src/runtime/mods/mod_selection.h"
#include "src/runtime/mods/mod_state_file.h"

namespace korvane {

namespace {

bool is_lower_sha1(const std::string& text) {
    return text.size() == 40 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

bool mod_runtime_initialize(const std::string& mods_folder, const std::string& game_id,
                            const std::string& rom_sha1, std::string* error) {
    gba_mod_audio_reset();
    mods::Runtime& runtime = mods::state();
    runtime = mods::Runtime{};
    runtime.mods_dir = mods_folder;
    runtime.game_id = game_id;
    runtime.rom_sha1 = rom_sha1;
    const auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    if (game_id.empty() || !is_lower_sha1(rom_sha1)) return fail("invalid GBA mod target identity");
    if (!mods::scan(runtime, &runtime.last_error)) return fail(runtime.last_error);

    runtime.selections.clear();
    const std::filesystem::path state_file = runtime.mods_dir / "state.toml";
    std::error_code ec;
    const bool present = std::filesystem::symlink_status(state_file, ec).type() != std::filesystem::file_type::not_found;
    if (present && !mods::read_state_file(state_file, &runtime.selections)) {
        runtime.last_error = "cannot read mod state";
        return fail(runtime.last_error);
    }
    runtime.validation = mods::validate(runtime);
    runtime.last_error.clear();
    runtime.initialized = true;
    return true;
}

bool mod_runtime_commit(const std::string&, std::string*) { return true; }

void mod_runtime_activate_plugins() { mod_plugins_activate({}); }

void mod_runtime_run_cheats(const codebreaker::Memory&) {}

std::vector<std::string> mod_runtime_committed_cheat_names() { return {}; }

size_t mod_runtime_committed_cheat_count() { return 0; }

}  // namespace korvane
