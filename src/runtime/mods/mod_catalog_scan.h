// The package store on disk: MODS/packages/<id>/<version>/manifest.toml. The
// scan reads every installed version's manifest into the runtime's catalog;
// a version whose manifest fails or does not match its folders is skipped
// and named in the catalog's diagnostics, so one broken package never hides
// the others.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "src/platform/types.h"
#include "src/runtime/mods/mod_catalog.h"

namespace korvane::mods {

// The largest file read_file takes.
constexpr u64 kReadFileLimit = 256ull << 20;

// How old a ".staging-" folder of an interrupted install must be before the
// scan removes it; a younger one may belong to an install still running.
constexpr i64 kStaleStagingSeconds = 60 * 60;

// Rebuilds `runtime.packages` and `runtime.catalog_diagnostics` from
// `runtime.mods_dir`, creating MODS/packages when missing, and removes stale
// staging folders. Prints one "[korvane:mods] package skipped: " line per
// skipped version. False only when the store cannot be created or listed.
bool scan(Runtime& runtime, std::string* error);

// Reads a whole regular file of at most kReadFileLimit bytes.
bool read_file(const std::filesystem::path& path, std::vector<u8>* bytes, std::string* error);

}  // namespace korvane::mods
