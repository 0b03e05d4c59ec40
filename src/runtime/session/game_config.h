// The game configuration file ("game.toml" by default): a small TOML subset
// that sets the BIOS and ROM images with their digests, the battery save and
// some picture and sound settings, plus overlay files for the game's region in
// the "config" folder beside it. It is applied to `Args` between the launch
// record and the command line.
//
// Reader rules: a line ends at LF; "#" outside double quotes starts a comment;
// lines are trimmed; "[name]" opens a section; "key = value" lines apply in
// their section (unknown sections and keys are ignored); a value wrapped in
// double quotes loses them; the value TBD counts as empty; booleans are true
// only for "true" and "1".
#pragma once

#include <string>

#include "src/runtime/session/cli_args.h"

namespace korvane {

// Reads one configuration file into `args`. `region` (main file only) receives
// [game] default_region. False when the file cannot be opened or a value is
// refused, with the message in *error (when given); keys before the refused
// line stay applied.
bool apply_toml_file(const std::string& path, Args* args, std::string* region, std::string* error);

// Applies `config_path` and its region overlays. An empty path applies
// nothing; a missing "game.toml" is no error, any other missing file is.
bool load_config(Args* args, std::string* error);

// A path named in a configuration file: relative values are joined onto the
// file's folder; the result is lexically normalised.
std::string resolve_config_path(const std::string& folder, const std::string& value);

// Whether a configuration path exists for the purpose of a failed load_config:
// its status can be read and is neither "not found" nor "unknown". A load
// failure is fatal only when this holds.
bool config_file_exists(const std::string& path);

}  // namespace korvane
