#include "launcher/core/launcher_launch_options.h"

#include <cstring>

#include "src/runtime/mods/text_cells.h"

namespace {

char g_game_version[128];

}  // namespace

extern "C" int recomp_launcher_parse_cli_args(int* argc, char** argv) {
    if (argc == nullptr || argv == nullptr || *argc <= 0) return RECOMP_LAUNCHER_CLI_NONE;
    const int count = *argc;
    for (int i = 1; i < count; ++i) {
        if (argv[i] == nullptr) return RECOMP_LAUNCHER_CLI_NONE;
    }
    int result = RECOMP_LAUNCHER_CLI_NONE;
    int kept = 1;
    bool options_ended = false;
    for (int i = 1; i < count; ++i) {
        char* const arg = argv[i];
        if (!options_ended && std::strcmp(arg, "--") == 0) options_ended = true;
        if (!options_ended) {
            if (std::strcmp(arg, "--launcher") == 0) {
                result = RECOMP_LAUNCHER_CLI_SHOW;
                continue;
            }
            if (std::strcmp(arg, "--no-launcher") == 0 || std::strcmp(arg, "--skip-launcher") == 0) {
                result = RECOMP_LAUNCHER_CLI_SKIP;
                continue;
            }
        }
        argv[kept++] = arg;
    }
    // A host's argv already ends in a null; only a shortened list needs one.
    if (kept < count) argv[kept] = nullptr;
    *argc = kept;
    return result;
}

extern "C" int recomp_launcher_cli_should_skip(int switch_result, int profile_skip) {
    if (switch_result == RECOMP_LAUNCHER_CLI_SKIP) return 1;
    return profile_skip != 0 && switch_result != RECOMP_LAUNCHER_CLI_SHOW ? 1 : 0;
}

extern "C" size_t recomp_launcher_set_game_version(const char* version) {
    return safe_copy(g_game_version, sizeof g_game_version, version);
}

extern "C" const char* recomp_launcher_get_game_version(void) {
    return g_game_version;
}
