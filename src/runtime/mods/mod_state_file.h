// state.toml in the mods folder: the pending selection kept between runs
// (the version chosen of each package, features switched on or off, option
// values and the paths of required files). The catalog reads it at every
// initialisation; each successful commit writes it again.
//
// The reader forgives everything: a line it does not understand is skipped,
// and ids that name nothing installed are kept as read and written back.
#pragma once

#include <filesystem>
#include <string>

#include "src/runtime/mods/mod_catalog.h"

namespace korvane::mods {

// The file's whole text for `selections`. Asset entries with an empty path
// are left out.
std::string state_file_text(const TextMap<PackageSelection>& selections);

// Reads `path` into `*selections` (adding to what is there). False only when
// it cannot be opened.
bool read_state_file(const std::filesystem::path& path, TextMap<PackageSelection>* selections);

// Writes `mods_dir`/state.toml through a flushed temporary file renamed over
// the old one, which stays until then. False with "cannot write mod state",
// "cannot finish writing mod state" or "cannot publish mod state: <why>".
bool write_state_file(const std::filesystem::path& mods_dir, const TextMap<PackageSelection>& selections,
                      std::string* error);

}  // namespace korvane::mods
