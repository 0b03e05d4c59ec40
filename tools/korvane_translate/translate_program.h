// The program korvane_translate:
//
//   korvane_translate [--rom ROM] [--bios BIOS] [--config FILE]... [--prefix NAME] [--out DIR]
//
// translates the cartridge image ROM and the BIOS image BIOS (at least one of
// the two) into the units of the generated folder, written into DIR
// ("generated" when not given, so the form the miss path advises for BIOS
// code works as printed from the project's root). Every
// --config file is read in order; its declarations at addresses below 0x4000
// apply to the BIOS, all others to the cartridge. With --prefix the
// cartridge's units form a native program under that symbol prefix, with no
// static registration (a BIOS is refused then).
//
// A refusal prints one line "korvane_translate: ..." on standard error and
// exits 1 without touching any output file: a bad command line, an image or
// configuration that cannot be read or is refused, a body the code generator
// could not write completely, or a unit that could not be written. Units are
// written to temporary files first and replace the old units only once all
// of them are on disk.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/korvane_translate/translate_units.h"

namespace korvane::translate {

// Runs the program on `args` (without the program name); the exit code.
int translate_main(const std::vector<std::string>& args, const BodyWriter& write_body, std::FILE* out,
                   std::FILE* err);

}  // namespace korvane::translate
