#include "launcher/core/launcher_rom_patch.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "launcher/core/launcher_digests.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_rom_verdict.h"
#include "src/runtime/mods/text_cells.h"
#include "src/platform/files.h"
#include "src/runtime/mods/rom_patch.h"
#include "src/runtime/session/run_game.h"
#include "src/platform/log.h"

namespace {

// A patch file larger than this is not one.
constexpr u64 kPatchMaxSize = kRomPatchMaxImageSize * 2;
// The longest extension kept for a cache file, its dot included.
constexpr std::size_t kCacheExtensionMax = 12;

struct FreeBytes {
    void operator()(u8* bytes) const { std::free(bytes); }
};
using Bytes = std::unique_ptr<u8, FreeBytes>;

bool read_whole(const char* path, Bytes* bytes, std::size_t* size, u64 limit) {
    u8* data = nullptr;
    if (!lm_read_whole_file(path, &data, size, limit)) return false;
    bytes->reset(data);
    return true;
}

std::string sha1_hex(const u8* data, std::size_t size) {
    uint8_t digest[20];
    char hex[41];
    latticeui_sha1_compute(data, size, digest);
    latticeui_sha1_hex(digest, hex);
    return hex;
}

std::string lower(const char* text) {
    std::string out = text != nullptr ? text : "";
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Where the file name of `path` starts (after the later of "/" and "\").
std::size_t name_start(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? 0 : separator + 1;
}

// The extension of the file name of `path`, from its last "."; empty when
// it has none.
std::string extension(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos || dot < name_start(path) ? std::string() : path.substr(dot);
}

// The target CRC-32 of a BPS patch: the second of its three closing words.
uint32_t bps_stored_target_crc(const u8* patch, std::size_t size) {
    const u8* word = patch + size - 8;
    return uint32_t{word[0]} | uint32_t{word[1]} << 8 | uint32_t{word[2]} << 16 | uint32_t{word[3]} << 24;
}

int refuse(LauncherModel* m, const char* message) {
    safe_copy(m->rom_patch_status, sizeof m->rom_patch_status, message);
    return 0;
}

// IPS and IPS32 patches carry no checksum: one that stops before its end
// marker is a cut file, not a shorter patch.
bool cut_ips(const u8* patch, std::size_t size) {
    const int format = ips_detect_format(patch, size);
    return (format == 1 || format == 2) && !ips_has_end_marker(patch, size);
}

bool apply_patch(const u8* image, std::size_t image_size, const u8* patch, std::size_t patch_size, Bytes* out,
                 std::size_t* out_size, bool ips_only) {
    if (cut_ips(patch, patch_size)) return false;
    u8* result = nullptr;
    const bool applied = ips_only ? ips_apply(image, image_size, patch, patch_size, &result, out_size)
                                  : rom_patch_apply(image, image_size, patch, patch_size, &result, out_size);
    if (!applied) return false;
    out->reset(result);
    return true;
}

}  // namespace

extern "C" void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
    if (m == nullptr || m->rom_patch_offered == 0) return;
    safe_copy(m->settings.rom_patch_path, sizeof m->settings.rom_patch_path, path);
    m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] != '\0' ? 1 : 0;
    m->rom_patch_image_path[0] = '\0';
    m->rom_patch_image_sha1[0] = '\0';
    m->rom_patch_status[0] = '\0';
}

extern "C" void launcher_model_clear_rom_patch(LauncherModel* m) {
    if (m == nullptr) return;
    m->settings.rom_patch_enabled = 0;
    m->settings.rom_patch_path[0] = '\0';
    m->settings.rom_patch_source[0] = '\0';
    m->settings.rom_patch_sha1[0] = '\0';
    m->settings.rom_patch_crc32[0] = '\0';
    m->rom_patch_image_path[0] = '\0';
    m->rom_patch_image_sha1[0] = '\0';
    m->rom_patch_status[0] = '\0';
}

extern "C" void launcher_model_toggle_rom_patch(LauncherModel* m) {
    if (m == nullptr || m->rom_patch_offered == 0) return;
    if (m->settings.rom_patch_path[0] == '\0') {
        m->settings.rom_patch_enabled = 0;
        safe_copy(m->rom_patch_status, sizeof m->rom_patch_status, "Select a patch file first.");
        return;
    }
    m->settings.rom_patch_enabled = m->settings.rom_patch_enabled != 0 ? 0 : 1;
    m->rom_patch_image_path[0] = '\0';
    m->rom_patch_image_sha1[0] = '\0';
}

extern "C" int launcher_model_prepare_rom_patch(LauncherModel* m) {
    if (m == nullptr) return 1;
    if (m->rom_patch_offered == 0 || m->settings.rom_patch_enabled == 0) {
        m->rom_patch_image_path[0] = '\0';
        m->rom_patch_image_sha1[0] = '\0';
        safe_copy(m->settings.rom_patch_source, sizeof m->settings.rom_patch_source, m->rom_path);
        m->settings.rom_patch_sha1[0] = '\0';
        m->settings.rom_patch_crc32[0] = '\0';
        return 1;
    }
    static constexpr char kUnverified[] = "The source ROM must verify before applying a patch.";
    if (m->rom_selected == 0 || m->rom_verdict != LAUNCHER_ROM_VERIFIED || m->rom_sha1_hex[0] == '\0') {
        return refuse(m, kUnverified);
    }
    if (m->settings.rom_patch_path[0] == '\0' || !is_set(m->rom_patch_cache_dir)) {
        return refuse(m, "Patch file or cache directory is unavailable.");
    }

    Bytes image;
    Bytes patch;
    std::size_t image_size = 0;
    std::size_t patch_size = 0;
    if (!read_whole(m->rom_path, &image, &image_size, korvane::kRomMaxSize) ||
        !read_whole(m->settings.rom_patch_path, &patch, &patch_size, kPatchMaxSize)) {
        return refuse(m, "Could not read the source ROM or patch file.");
    }
    // The file may have changed since it was verified: the cache is named
    // for the bytes patched here, hashed while the patch applies.
    std::future<std::string> source_sha1 =
        std::async(std::launch::async, [&] { return sha1_hex(image.get(), image_size); });
    Bytes result;
    std::size_t result_size = 0;
    const bool applied = apply_patch(image.get(), image_size, patch.get(), patch_size, &result, &result_size, false);
    const std::string source_hex = source_sha1.get();
    image.reset();
    if (source_hex != lower(m->rom_sha1_hex)) return refuse(m, kUnverified);
    if (!applied) return refuse(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    const bool bps = ips_detect_format(patch.get(), patch_size) == 3;

    const std::string patch_sha1 = sha1_hex(patch.get(), patch_size);
    std::string cache = m->rom_patch_cache_dir;
    if (cache.back() != '/' && cache.back() != '\\') cache += '/';
    std::string ext = extension(m->rom_path);
    if (ext.empty() || ext.size() > kCacheExtensionMax) ext = ".rom";
    cache += source_hex + "-" + patch_sha1 + ext;
    const bool fits = cache.size() + 1 <= sizeof m->rom_patch_image_path;

    // The result is hashed while its temporary file is written; a result
    // that is refused below takes its temporary file with it.
    std::future<std::string> result_sha1_job =
        std::async(std::launch::async, [&] { return sha1_hex(result.get(), result_size); });
    const std::string temporary = cache + ".tmp";
    const bool written = fits && korvane::platform::write_file_synced(temporary, result.get(), result_size, nullptr);
    const std::string result_sha1 = result_sha1_job.get();
    const bool expects_sha1 = is_set(m->rom_patch_expected_sha1);
    const char* refusal = nullptr;
    if (expects_sha1 && lower(m->rom_patch_expected_sha1) != result_sha1) {
        refusal = "This executable was built for a different patch release.";
    } else if (!fits) {
        refusal = "The patched-ROM cache path is too long.";
    } else if (!written) {
        refusal = "Could not write the patched-ROM cache.";
    }
    if (refusal != nullptr) {
        if (fits) korvane::platform::remove_file(temporary);
        return refuse(m, refusal);
    }
    char crc32[11];
    // An applied BPS patch has checked the result against the CRC-32 it carries.
    const uint32_t result_crc = bps ? bps_stored_target_crc(patch.get(), patch_size)
                                    : latticeui_crc32_compute(result.get(), result_size);
    std::snprintf(crc32, sizeof crc32, "%08x", result_crc);
    if (!korvane::platform::rename_replacing(temporary, cache, nullptr)) {
        korvane::platform::remove_file(temporary);
        return refuse(m, "Could not publish the patched-ROM cache.");
    }

    safe_copy(m->rom_patch_image_path, sizeof m->rom_patch_image_path, cache.c_str());
    safe_copy(m->rom_patch_image_sha1, sizeof m->rom_patch_image_sha1, result_sha1.c_str());
    safe_copy(m->settings.rom_patch_sha1, sizeof m->settings.rom_patch_sha1, result_sha1.c_str());
    safe_copy(m->settings.rom_patch_crc32, sizeof m->settings.rom_patch_crc32, crc32);
    safe_copy(m->settings.rom_patch_source, sizeof m->settings.rom_patch_source, m->rom_path);
    // Only BPS carries checksums; an IPS patch is verified only by an expected SHA-1.
    const bool verified = expects_sha1 || bps;
    safe_copy(m->rom_patch_status, sizeof m->rom_patch_status,
              verified ? "Patch prepared and checksum-verified." : "Patch prepared.");
    return 1;
}

extern "C" void launcher_model_apply_msu1_patch(LauncherModel* m) {
    if (m == nullptr || m->msu1_offer_visible == 0 || m->rom_selected == 0 || !is_set(m->msu1_patch_path)) return;
    Bytes image;
    Bytes patch;
    std::size_t image_size = 0;
    std::size_t patch_size = 0;
    if (!read_whole(m->rom_path, &image, &image_size, korvane::kRomMaxSize) ||
        !read_whole(m->msu1_patch_path, &patch, &patch_size, kPatchMaxSize)) {
        return;
    }
    Bytes result;
    std::size_t result_size = 0;
    if (!apply_patch(image.get(), image_size, patch.get(), patch_size, &result, &result_size, true)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kLauncherCore, korvane::platform::LogLevel::kError,
                                    "IPS patch failed (%s)\n", m->msu1_patch_path);
        return;
    }
    const std::string rom = m->rom_path;
    const std::string ext = extension(rom);
    const std::string target = rom.substr(0, rom.size() - ext.size()) + ".msu1" + ext;
    if (target.size() > 599 || !korvane::platform::write_file_atomic(target, result.get(), result_size, nullptr)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kLauncherCore, korvane::platform::LogLevel::kError,
                                    "cannot write %s\n", target.c_str());
        return;
    }
    korvane::platform::log_line(korvane::platform::LogCategory::kLauncherCore, korvane::platform::LogLevel::kInfo,
                                "wrote MSU-1 patched ROM: %s\n", target.c_str());
    m->msu1_applied = 1;
    launcher_model_set_rom(m, target.c_str());
}

extern "C" void launcher_model_skip_msu1_patch(LauncherModel* m) {
    if (m == nullptr || m->msu1_offer_visible == 0) return;
    m->msu1_offer_visible = 0;
    m->msu1_applied = 1;
}
