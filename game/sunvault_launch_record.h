// The game's values of the launch record, as the program entry stores them.
#pragma once

#include "src/runtime/mods/run_options.h"

// The expected ROM identity and the retail BIOS digest are settings of the
// build (CMake cache: SUNVAULT_ROM_SHA1, SUNVAULT_ROM_CRC32).
#ifndef SUNVAULT_ROM_SHA1
#define SUNVAULT_ROM_SHA1 ""
#endif
#ifndef SUNVAULT_ROM_CRC32
#define SUNVAULT_ROM_CRC32 0u
#endif

// Stores the game's identity, defaults and feature switches into a record
// that holds zeros: everything of the program entry except the game layer's
// members and the four filter settings it fixes after the game layer.
// SUNVAULT_WS_EXPERIMENT starting with "1" raises the fixed view to 284.
void sunvault_fill_launch_record(korvane::RunOptions& record);

// The program folder of argv[0] (where sunvault.ini lives): the base folder
// of the launch seam, the executable's folder when argv[0] names none.
std::string sunvault_program_folder(int argc, const char* const* argv);
