// Durable file writes: contents reach the disk before they replace a file.
#pragma once

#include <string>

#include "src/platform/types.h"

namespace korvane::platform {

// How write_file_synced opens its file.
enum class CreateMode {
    kTruncate,   // created, or an existing file truncated
    kExclusive,  // created new; an existing file (or anything else at the path) is left alone and fails the call
};

// Writes the bytes to `temporary_path` and flushes them to disk. On failure a
// file this call created is removed; `*created` (when given) tells whether
// the file could be created at all.
bool write_file_synced(const std::string& temporary_path, const void* data, u64 size,
                       std::string* error, bool* created = nullptr, CreateMode mode = CreateMode::kTruncate);

// Removes the file at `path`; a folder is never removed. False (with the
// system's message) when nothing was removed, a missing file included.
bool remove_file(const std::string& path, std::string* error = nullptr);

// Renames `from` over `to`, replacing it, and flushes the folder of `to`.
// The error text is the system's message.
bool rename_replacing(const std::string& from, const std::string& to, std::string* error);

// Writes a whole file so that `path` holds either its old contents or the new
// ones, never a mix: a temporary file in the same folder ("<path>.tmp.<pid>"),
// flushed, then renamed over the target.
bool write_file_atomic(const std::string& path, const void* data, u64 size, std::string* error);

// Flushes the folder that holds `path` (so a rename in it is durable).
void sync_parent_dir(const std::string& path);

}  // namespace korvane::platform
