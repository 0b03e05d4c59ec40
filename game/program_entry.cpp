#include "game/program_entry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "game/layer/sunvault_game.h"
#include "game/sunvault_launch_record.h"
#include "launcher/core/launcher_files.h"
#include "launcher/seam/game_launcher_preboot.h"
#include "launcher/seam/preboot_paths.h"
#include "src/platform/video_init.h"
#include "src/runtime/session/cli_args.h"
#include "src/runtime/session/run_game.h"
#include "src/runtime/mods/run_options.h"

bool sunvault_is_help_request(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    }
    return false;
}

bool sunvault_is_version_request(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) return true;
    }
    return false;
}

std::string sunvault_help() {
    std::string text = korvane::cli_help("Sunvault");
    // The launch seam's own options, first, in the table's columns.
    std::string lines;
    for (const auto& [name, help] : {std::pair{"--launcher", "open the launcher, also when it is set to be skipped"},
                                     std::pair{"--no-launcher", "start the game at once, without the launcher"}}) {
        std::string line = std::string("  ") + name;
        line.resize(28, ' ');
        lines += line + help + "\n";
    }
    const std::string options = "options:\n";
    text.insert(text.find(options) + options.size(), lines);
    return text;
}

void sunvault_insert_state_dir(std::vector<std::string>& args) {
    if (std::find(args.begin(), args.end(), std::string("--state-dir")) != args.end()) return;
    const auto at = args.empty() ? args.begin() : args.begin() + 1;
    args.insert(at, {"--state-dir", "saves/states"});
}

std::vector<char*> sunvault_argument_pointers(std::vector<std::string>& args) {
    std::vector<char*> pointers;
    pointers.reserve(args.size() + 1);
    for (std::string& arg : args) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    return pointers;
}

int sunvault_main(int argc, char** argv) {
    if (sunvault_is_help_request(argc, argv)) {
        std::fputs(sunvault_help().c_str(), stdout);
        std::fflush(stdout);
        return 0;
    }

    // Before the launcher, the session or any of their threads start.
    korvane::platform::limit_software_render_threads();

    korvane::RunOptions record{};
    sunvault_fill_launch_record(record);
    if (sunvault_is_version_request(argc, argv)) {
        std::printf("%s %s\n", record.display_name, record.version);
        std::fflush(stdout);
        return 0;
    }
    record.sound_source = sunvault_gax_hq_source();
    sunvault_policy_install(record, sunvault_program_folder(argc, argv));
    record.offer_sharp_filter = true;
    record.offer_affine_filter = true;
    record.sharp_filter_default = false;
    record.affine_filter_default = false;

    sunvault_ensure_boxart();

    // The launcher's sidecars, the pre-boot's rom.cfg and bios.cfg and the
    // session's remembered paths all lie in the one base folder.
    launcher_set_program_dir(korvane_seam::base_folder(argc, argv).c_str());

    std::vector<std::string> args(argv, argv + argc);
    switch (game_launcher_preboot(args, record)) {
    case kPrebootRun:
        break;
    case kPrebootExit:
        return 0;
    default:
        return 1;  // a configuration error, already reported
    }
    sunvault_insert_state_dir(args);

    std::vector<char*> pointers = sunvault_argument_pointers(args);
    return korvane::run_game(static_cast<int>(args.size()), pointers.data(), record);
}
