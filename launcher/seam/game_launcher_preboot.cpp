#include "launcher/seam/game_launcher_preboot.h"

#include <algorithm>

namespace {

bool is_launcher_choice(const std::string& arg) {
    return arg == "--launcher" || arg == "--no-launcher" || arg == "--skip-launcher";
}

}  // namespace

int game_launcher_preboot(std::vector<std::string>& args, const korvane::RunOptions&) {
    // The program name is never a launcher choice; after "--" nothing is one.
    if (args.size() > 1) {
        const auto first = args.begin() + 1;
        const auto end_of_options = std::find(first, args.end(), std::string("--"));
        args.erase(std::remove_if(first, end_of_options, is_launcher_choice), end_of_options);
    }
    return 0;
}
