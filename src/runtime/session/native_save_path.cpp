#include "src/runtime/session/native_save_path.h"

#include "src/runtime/session/cli_args.h"
#include "src/runtime/session/game_config.h"

namespace korvane {

bool resolve_native_save_override(int argc, const char* const* argv, const RunOptions& options,
                                  std::string* save_path, std::string* error) {
    if (save_path == nullptr) return false;
    Args args;
    // The title selects the per-game overlays; the expected digests cannot
    // change the save path and are left out.
    if (options.title != nullptr && options.title[0] != '\0') args.short_name = options.title;
    find_config_arg(argc, argv, &args);
    std::string message;
    // The configuration is refused as the session refuses it.
    const bool refused = !load_config(&args, &message) || !parse_cli(argc, argv, &args, &message);
    if (refused) {
        if (error != nullptr) *error = message;
        return false;
    }
    if (args.save_path.empty() && options.default_save_path != nullptr) {
        *save_path = options.default_save_path;
    } else {
        *save_path = args.save_path;
    }
    return true;
}

}  // namespace korvane
