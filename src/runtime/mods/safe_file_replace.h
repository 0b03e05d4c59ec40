// Publishing a finished temporary file over its target without ever leaving
// the target half-written.
#pragma once

#include <string>

namespace korvane::debug {

// Moves `temporary_path` over `target_path`. A link at the target is
// followed: the file it names is replaced and the link stays. A target that
// exists and is not a regular file is refused and left alone. When the
// direct rename fails, the old target is parked under a free name
// ("<target>.parked", "<target>.parked.1", ...: never a file that is already
// there, so no backup the user or another part of the program keeps, such as
// "<target>.bak", is touched), the rename is tried again, and the old target
// is put back if that fails too. On failure the new data stays in
// `temporary_path` and *error (when given) says so.
bool replace_file_preserving(const std::string& temporary_path, const std::string& target_path,
                             std::string* error);

}  // namespace korvane::debug
