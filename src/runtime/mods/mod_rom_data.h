// Mods that change the ROM data itself: the game's ROM-data hook runs over
// the loaded image before the machine boots, the cartridge header must come
// back untouched, and an image the hook marks as needing its own compiled
// code is bound to the one native program of the game's table built for it.
#pragma once

#include <string>
#include <vector>

#include "src/platform/types.h"
#include "src/runtime/mods/mod_native_program.h"

namespace korvane {

struct RunOptions;

namespace mod_rom_data_internal {

// The bytes of the cartridge header, which no hook may change.
constexpr std::size_t kHeaderSize = 192;

// Runs `options.rom_data_hook` over `rom` (true and nothing changed without
// one). `*sha1` becomes the digest of the image as the hook left it. With
// the hook's result 3 `*profile` is the one entry of the options' table for
// that digest, whose program and save namespace are sound. False with the
// reason in `*error` (when given); the bytes keep what the hook did.
bool prepare(const RunOptions& options, std::vector<u8>& rom, std::string* sha1, std::string* error,
             const ModNativeProgramProfile** profile);

}  // namespace mod_rom_data_internal
}  // namespace korvane
