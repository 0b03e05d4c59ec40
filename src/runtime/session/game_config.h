// The game configuration file ("game.toml" by default): a small TOML subset
// that sets the BIOS and ROM images with their digests, the battery save and
// some picture and sound settings, plus overlay files for the game's region in
// the "config" folder beside it. It is applied to `Args` between the launch
// record and the command line.
//
// Reader rules: a line ends at LF; "#" outside double quotes starts a comment;
// lines are trimmed; "[name]" opens a section; "key = value" lines apply in
// their section; "[[table]]" opens a record of the translator's tables, whose
// keys the session skips; a value wrapped in double quotes loses them; the
// value TBD counts as empty; booleans are true only for "true" and "1". Any
// other line is a syntax error that refuses the file; an unknown section or
// key is skipped with a warning.
#pragma once

#include <string>
#include <vector>

#include "src/runtime/session/cli_args.h"

namespace korvane {

// Reads one configuration file into `args`. `region` (main file only) receives
// [game] default_region. False when the file cannot be opened or a value is
// refused, with the message in *error (when given); keys before the refused
// line stay applied.
// Warnings (an unknown section or key, with the file and line) are appended
// to `warnings` when given.
bool apply_toml_file(const std::string& path, Args* args, std::string* region, std::string* error,
                     std::vector<std::string>* warnings = nullptr);

// Applies `config_path` and its region overlays. An empty path applies
// nothing; a missing file is no error unless the command line named it.
bool load_config(Args* args, std::string* error, std::vector<std::string>* warnings = nullptr);

// A path named in a configuration file: relative values are joined onto the
// file's folder; the result is lexically normalised.
std::string resolve_config_path(const std::string& folder, const std::string& value);

// Whether a configuration path exists: its status can be read and is neither
// "not found" nor "unknown".
bool config_file_exists(const std::string& path);

}  // namespace korvane
