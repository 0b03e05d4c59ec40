// Publishing a finished temporary file over its target without ever leaving
// the target half-written.
#pragma once

#include <string>

namespace korvane::debug {

// Moves `temporary_path` over `target_path`. When the direct rename fails, the
// old target is parked as "<target>.bak", the rename is tried again, and the
// old target is put back if that fails too. On failure the new data stays in
// `temporary_path` and *error (when given) says so.
bool replace_file_preserving(const std::string& temporary_path, const std::string& target_path,
                             std::string* error);

}  // namespace korvane::debug
