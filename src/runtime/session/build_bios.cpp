#include "src/runtime/session/build_bios.h"

#include <filesystem>

#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/session/cli_args.h"

namespace korvane {

std::string build_bios_sha1() {
    const std::string translated = kBiosDispatchTableSha1;
    return translated.empty() ? std::string(kRetailGbaBiosSha1) : translated;
}

std::string bundled_bios_path(const std::string& program_folder) {
    const std::filesystem::path folder(program_folder.empty() ? std::string(".") : program_folder);
    return (folder / kBundledBiosFile).string();
}

}  // namespace korvane
