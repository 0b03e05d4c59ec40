// One-line path files: small text files whose first line names one file on
// disk (rom.cfg, bios.cfg and the remembered-path files of asset resolution).
//
// The writer stores a target inside the file's own folder (or below it) as a
// relative path with "/" separators, so the folder can be moved with its
// contents; it keeps a relative line that still names the same file, so a
// hand-typed line keeps its form; every other target is stored absolute and
// lexically normal.
#pragma once

#include <string>

namespace korvane_seam {

// Remembers `line` (a path, absolute or relative to the folder of `file`) in
// `file`. An empty `line` leaves the file alone. The folder of `file` must
// exist. Failures are silent: a path that cannot be worked out is written
// exactly as passed, a file that cannot be written is left as it was.
void write_single_line(const std::string& file, const std::string& line);

// The first line of `file` without its trailing CR and LF; empty when the file
// is missing or unreadable (nothing remembered).
std::string read_single_line(const std::string& file);

}  // namespace korvane_seam
