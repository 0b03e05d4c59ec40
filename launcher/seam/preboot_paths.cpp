#include "launcher/seam/preboot_paths.h"

#include <filesystem>

#include "src/platform/paths.h"

namespace korvane_seam {

std::string base_folder(int argc, const char* const* argv) {
    if (argc > 0 && argv != nullptr && argv[0] != nullptr && argv[0][0] != '\0') {
        const std::filesystem::path parent = std::filesystem::path(argv[0]).parent_path();
        if (!parent.empty()) return parent.string();
    }
    const std::string executable = korvane::platform::executable_path();
    if (executable.empty()) return ".";
    return korvane::platform::executable_dir();
}

}  // namespace korvane_seam
