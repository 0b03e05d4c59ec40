#include "launcher/seam/retail_bios_verify.h"

#include <cstring>
#include <filesystem>
#include <memory>

#include "src/runtime/mods/text_cells.h"
#include "machine/core/gba_bios.h"
#include "src/runtime/session/build_bios.h"
#include "src/runtime/session/cli_args.h"

namespace korvane_seam {

int verify_gba_bios(const char* bios_path, const std::string& expected_sha1, RecompLauncherCBiosVerify* out) {
    if (out == nullptr) return 0;
    std::memset(out, 0, sizeof *out);
    if (bios_path == nullptr || bios_path[0] == '\0') {
        safe_copy(out->message, sizeof out->message, "Retail Game Boy Advance BIOS required (16 KB).");
        return 1;
    }
    // The image is 16 KiB: kept off the caller's (UI thread's) stack.
    const auto bios = std::make_unique<gba::GbaBios>();
    std::string error;
    if (bios->load_from_file(bios_path, expected_sha1, &error)) {
        out->ok = 1;
        safe_copy(out->message, sizeof out->message, "Retail Game Boy Advance BIOS verified (16 KB).");
    } else {
        safe_copy(out->message, sizeof out->message, error.empty() ? "Invalid Game Boy Advance BIOS." : error.c_str());
    }
    return 1;
}

int verify_retail_gba_bios(const char* bios_path, RecompLauncherCBiosVerify* out) {
    const std::string expected = korvane::build_bios_sha1();
    const int answer = verify_gba_bios(bios_path, expected, out);
    // A build that compiled in a BIOS of its own does not call it retail.
    if (answer != 0 && out->ok != 0 && expected != korvane::kRetailGbaBiosSha1) {
        safe_copy(out->message, sizeof out->message,
                  "Game Boy Advance BIOS verified (16 KB): the image compiled into this build.");
    }
    return answer;
}

int verify_build_gba_bios(void* user, const char* bios_path, const char* /*rom_path*/, RecompLauncherCBiosVerify* out) {
    if (out == nullptr) return 0;
    const auto* bundled = static_cast<const BundledBios*>(user);
    if ((bios_path != nullptr && bios_path[0] != '\0') || bundled == nullptr || bundled->path.empty()) {
        return verify_retail_gba_bios(bios_path, out);
    }
    verify_retail_gba_bios(bundled->path.c_str(), out);
    const std::string name = std::filesystem::path(bundled->path).filename().string();
    std::string message = out->ok != 0 ? "Open BIOS bundled with this build will run (" + name + ")."
                                       : "The bundled open BIOS (" + name + ") cannot run: " + out->message;
    safe_copy(out->message, sizeof out->message, message.c_str());
    return 1;
}

}  // namespace korvane_seam
