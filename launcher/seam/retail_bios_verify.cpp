#include "launcher/seam/retail_bios_verify.h"

#include <cstring>
#include <memory>

#include "launcher/core/launcher_text.h"
#include "machine/core/gba_bios.h"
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
    return verify_gba_bios(bios_path, korvane::kRetailGbaBiosSha1, out);
}

}  // namespace korvane_seam
