#include "src/runtime/session/program_folder.h"

#include <filesystem>

#include "src/platform/paths.h"

namespace korvane_seam {

namespace fs = std::filesystem;

std::string base_folder(const std::string& program) {
    if (!program.empty()) {
        const fs::path parent = fs::path(program).parent_path();
        if (!parent.empty()) return parent.string();
    }
    const std::string folder = korvane::platform::executable_dir();
    return folder.empty() ? std::string(".") : folder;
}

std::string base_folder(int argc, const char* const* argv) {
    const bool named = argc > 0 && argv != nullptr && argv[0] != nullptr;
    return base_folder(named ? std::string(argv[0]) : std::string());
}

std::string base_file_path(const std::string& base, const char* name, const char* default_name) {
    const bool named = name != nullptr && name[0] != '\0';
    const fs::path file(named ? name : default_name);
    if (file.is_absolute()) return file.string();
    return (fs::path(base) / file).string();
}

}  // namespace korvane_seam
