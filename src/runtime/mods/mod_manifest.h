// manifest.toml, the file at the root of every mod package: its identity, the
// games and stock ROMs it supports, its features with their options, and the
// plug-ins, cheats and user-supplied files those features use.
//
// The format is the TOML subset of mod_toml.h read line by line: keys before
// the first header belong to the package, and each [[target]], [[feature]],
// [[option]], [[option.choice]], [[plugin]], [[asset]] or [[cheat]] header
// starts a new record that the keys after it fill.
#pragma once

#include <string>

#include "src/runtime/mods/mod_catalog.h"

namespace korvane::mods {

// Reads and checks the manifest at `path`. On success replaces `*package`
// (its `directory` is left empty for the caller to set) and returns true; on
// failure leaves `*package` as it was and sets `*error` (when given) to the
// first problem found.
bool read_manifest(const std::filesystem::path& path, Package* package, std::string* error);

}  // namespace korvane::mods
