#include "launcher/seam/game_launcher_preboot.h"

#include "launcher/core/launcher_launch_options.h"

int game_launcher_preboot(std::vector<std::string>& args, const korvane::RunOptions&) {
    if (args.empty()) return 0;
    // The launcher core takes out its own switches, as from a program's argv.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    recomp_launcher_parse_cli_args(&argc, argv.data());
    std::vector<std::string> kept(argv.begin(), argv.begin() + argc);
    args = std::move(kept);
    return 0;
}
