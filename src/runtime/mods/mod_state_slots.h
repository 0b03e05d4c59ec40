// Mod state slot files: a plug-in's own sidecar file per slot, "<key>.mods"
// in a folder the caller names, holding an identity text and a payload.
//
// Layout, little-endian: "GBAMODS1", u32 version 1, u32 identity length (at
// most 256), u32 payload length (at most 16 MiB), u32 CRC-32 of the whole
// file with these four bytes zero, the identity, the payload; nothing else.
//
// A write goes to "<key>.tmp", is flushed to disk, keeps the current file as
// "<key>.bak" (one rename over the old backup) and is renamed into place. A
// read takes the current file, or the backup when the current one is missing
// or damaged; a stored identity other than the expected one fails the read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "src/platform/types.h"

namespace korvane::debug {

inline constexpr size_t kModSlotKeyLimit = 48;
inline constexpr size_t kModSlotIdentityLimit = 256;
inline constexpr size_t kModSlotPayloadLimit = size_t{16} << 20;

// The file operations a write goes through: the platform's, or a test's
// that makes them fail.
struct ModSlotFileOps {
    // Creates or truncates `path`, writes the bytes and flushes them to disk;
    // `*created` tells whether the file could be opened at all.
    bool (*write_synced)(const std::string& path, const void* data, u64 size, std::string* error, bool* created);
    // Renames `from` over `to` in one step and flushes the folder.
    bool (*rename_replacing)(const std::string& from, const std::string& to, std::string* error);
};

extern const ModSlotFileOps kPlatformModSlotFileOps;

// The key as its file name takes it: 1 to 48 characters, upper-case ASCII
// letters lowered, otherwise only a-z, 0-9, '_' and '-', starting with a
// letter or digit.
bool canonical_mod_slot_key(const std::string& key, std::string* canonical, std::string* error);

bool write_mod_state_slot(const std::filesystem::path& directory, const std::string& slot_key,
                          const std::string& identity, const std::vector<std::uint8_t>& payload, std::string* error,
                          const ModSlotFileOps& ops = kPlatformModSlotFileOps);

// Fills `*payload` only when a valid file with `expected_identity` was read.
bool read_mod_state_slot(const std::filesystem::path& directory, const std::string& slot_key,
                         const std::string& expected_identity, std::vector<std::uint8_t>* payload,
                         std::string* error);

}  // namespace korvane::debug
