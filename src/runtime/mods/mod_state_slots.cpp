#include "src/runtime/mods/mod_state_slots.h"

#include <cstring>
#include <system_error>
#include <utility>

#include "machine/core/crc32.h"
#include "src/platform/files.h"

namespace korvane::debug {
namespace {

namespace fs = std::filesystem;

constexpr char kMagic[8] = {'G', 'B', 'A', 'M', 'O', 'D', 'S', '1'};
constexpr u32 kVersion = 1;
constexpr size_t kSlotHeaderBytes = 24;
constexpr size_t kCrcOffset = 20;

bool fail_with(std::string* error, const char* text) {
    if (error != nullptr) *error = text;
    return false;
}

void put_u32(std::vector<u8>& bytes, size_t at, u32 value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<u8>(value >> (8 * i));
}

u32 get_u32(const std::vector<u8>& bytes, size_t at) {
    return u32{bytes[at]} | u32{bytes[at + 1]} << 8 | u32{bytes[at + 2]} << 16 | u32{bytes[at + 3]} << 24;
}

// The CRC of a file image with its CRC field taken as zero.
u32 image_crc(std::vector<u8> image) {
    put_u32(image, kCrcOffset, 0);
    return gba::crc32(image.data(), image.size());
}

// A drive letter and its colon alone, or followed directly by a relative
// path ("C:", "C:saves"): relative to that drive's current folder, not to
// anything the caller chose.
bool is_drive_relative_path(const fs::path& directory) {
    const std::string text = directory.string();
    if (text.size() < 2 || text[1] != ':') return false;
    const char letter = text[0];
    if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))) return false;
    return text.size() == 2 || (text[2] != '/' && text[2] != '\\');
}

enum class SidecarStatus { valid, absent, invalid, identity_mismatch };

SidecarStatus read_sidecar_file(const fs::path& path, const std::string& identity, std::vector<u8>* payload) {
    std::error_code ec;
    if (!fs::exists(path, ec) || ec) return SidecarStatus::absent;
    // A pipe or a device where the sidecar belongs is invalid, never waited on.
    std::vector<u8> image;
    if (platform::read_regular_file(path.string(), &image, nullptr,
                                    kSlotHeaderBytes + kModSlotIdentityLimit + kModSlotPayloadLimit) !=
            platform::ReadResult::kRead ||
        image.size() < kSlotHeaderBytes) {
        return SidecarStatus::invalid;
    }

    const u32 identity_length = get_u32(image, 12);
    const u32 payload_length = get_u32(image, 16);
    if (std::memcmp(image.data(), kMagic, sizeof kMagic) != 0 || get_u32(image, 8) != kVersion ||
        identity_length > kModSlotIdentityLimit || payload_length > kModSlotPayloadLimit ||
        image.size() != kSlotHeaderBytes + identity_length + payload_length ||
        image_crc(image) != get_u32(image, kCrcOffset)) {
        return SidecarStatus::invalid;
    }
    const u8* stored_identity = image.data() + kSlotHeaderBytes;
    if (identity_length != identity.size() || std::memcmp(stored_identity, identity.data(), identity_length) != 0) {
        return SidecarStatus::identity_mismatch;
    }
    const u8* first = stored_identity + identity_length;
    payload->assign(first, first + payload_length);
    return SidecarStatus::valid;
}

bool platform_write_synced(const std::string& path, const void* data, u64 size, std::string* error, bool* created) {
    return platform::write_file_synced(path, data, size, error, created);
}

}  // namespace

const ModSlotFileOps kPlatformModSlotFileOps = {platform_write_synced, platform::rename_replacing};

bool canonical_mod_slot_key(const std::string& key, std::string* canonical, std::string* error) {
    if (canonical == nullptr || key.empty() || key.size() > kModSlotKeyLimit) {
        return fail_with(error, "mod state: invalid slot key");
    }
    std::string text;
    for (char c : key) {
        if (c >= 'A' && c <= 'Z') {
            text.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            text.push_back(c);
        } else {
            return fail_with(error, "mod state: slot key contains unsafe characters");
        }
    }
    if (text.front() == '_' || text.front() == '-') return fail_with(error, "mod state: slot key must start alphanumeric");
    *canonical = std::move(text);
    return true;
}

bool write_mod_state_slot(const fs::path& directory, const std::string& slot_key, const std::string& identity,
                          const std::vector<u8>& payload, std::string* error, const ModSlotFileOps& ops) {
    std::string key;
    if (!canonical_mod_slot_key(slot_key, &key, error)) return false;
    if (is_drive_relative_path(directory)) return fail_with(error, "mod state: drive-relative sidecar directory rejected");
    if (identity.size() > kModSlotIdentityLimit || payload.size() > kModSlotPayloadLimit) {
        return fail_with(error, "mod state: sidecar identity or payload too large");
    }
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) return fail_with(error, "mod state: cannot create sidecar directory");

    std::vector<u8> image(kSlotHeaderBytes);
    std::memcpy(image.data(), kMagic, sizeof kMagic);
    put_u32(image, 8, kVersion);
    put_u32(image, 12, static_cast<u32>(identity.size()));
    put_u32(image, 16, static_cast<u32>(payload.size()));
    image.insert(image.end(), identity.begin(), identity.end());
    image.insert(image.end(), payload.begin(), payload.end());
    put_u32(image, kCrcOffset, image_crc(image));

    const std::string current = (directory / (key + ".mods")).string();
    const std::string temporary = (directory / (key + ".tmp")).string();
    const std::string previous = (directory / (key + ".bak")).string();

    // The platform's call removes a file it created and could not finish.
    std::string why;
    bool created = false;
    if (!ops.write_synced(temporary, image.data(), image.size(), &why, &created)) {
        const bool flush_failed = created && why.starts_with("cannot flush ");
        return fail_with(error, flush_failed ? "mod state: temporary sidecar flush failed"
                                        : "mod state: temporary sidecar write failed");
    }
    // The current file becomes the previous version in one rename; on any
    // failure the temporary file stays, so the new payload and the backup
    // are never both lost.
    const bool has_current = fs::exists(current, ec) && !ec;
    if (has_current && !ops.rename_replacing(current, previous, &why)) {
        return fail_with(error, "mod state: cannot make sidecar backup");
    }
    if (!ops.rename_replacing(temporary, current, &why)) {
        return fail_with(error, "mod state: atomic sidecar replacement failed (backup retained)");
    }
    return true;
}

bool read_mod_state_slot(const fs::path& directory, const std::string& slot_key, const std::string& expected_identity,
                         std::vector<u8>* payload, std::string* error) {
    if (payload == nullptr) return fail_with(error, "mod state: null payload output");
    std::string key;
    if (!canonical_mod_slot_key(slot_key, &key, error)) return false;
    if (is_drive_relative_path(directory)) return fail_with(error, "mod state: drive-relative sidecar directory rejected");
    switch (read_sidecar_file(directory / (key + ".mods"), expected_identity, payload)) {
        case SidecarStatus::valid: return true;
        case SidecarStatus::identity_mismatch: return fail_with(error, "mod state: sidecar identity mismatch");
        case SidecarStatus::absent:
        case SidecarStatus::invalid: break;
    }
    switch (read_sidecar_file(directory / (key + ".bak"), expected_identity, payload)) {
        case SidecarStatus::valid: return true;
        case SidecarStatus::identity_mismatch: return fail_with(error, "mod state: backup identity mismatch");
        case SidecarStatus::absent:
        case SidecarStatus::invalid: break;
    }
    return fail_with(error, "mod state: no valid sidecar slot");
}

}  // namespace korvane::debug
