// The cartridge header (the first 192 bytes of a ROM image) and the save type
// named by the save-library signature compiled into the game.
#pragma once

#include <string>

#include "machine/core/image_arrival.h"
#include "machine/core/save_config.h"
#include "src/platform/types.h"

namespace gba {

struct RomHeader {
    u32 entry_word = 0;       // bytes 0x00-0x03, little-endian
    u32 entry_target = 0;     // where the entry branch jumps; 0 when it is no branch
    bool entry_is_branch = false;
    std::string title;        // 0xA0-0xAB without trailing 0x00 / 0x20 bytes
    std::string game_code;    // 0xAC-0xAF, always 4 bytes
    std::string maker_code;   // 0xB0-0xB1, always 2 bytes
    u8 fixed_value = 0;       // 0xB2, 0x96 on a valid cartridge
    u8 unit_code = 0;         // 0xB3
    u8 version = 0;           // 0xBC
    u8 complement = 0;        // 0xBD as stored
    u8 computed_complement = 0;
    bool complement_ok = false;
    bool logo_present = false;  // the logo area is neither blank nor erased
    SaveType save_type = SaveType::Unknown;
    u32 save_signature_offset = 0;  // image offset of the signature (0 when none)
    std::string save_signature;     // e.g. "FLASH1M_V" (empty when none)
    bool clock_marker = false;      // the clock library's marker "SIIRTC_V" is in the image
    bool valid = false;
    std::string error;  // why the header is not valid (empty when valid)
};

inline constexpr u64 kRomHeaderSize = 0xC0;

// Parses the header and scans the whole image for a save signature and the
// clock marker. A bad complement or a blank logo are only reported; `valid`
// needs an ARM B/BL entry word, fixed value 0x96 and main unit code 0. With
// `arrival`, the parse follows the image as it is read; an image whose read
// fails gets a header that is not valid.
RomHeader parse_rom(const u8* data, u64 size, const ImageArrival& arrival = {});

// The first save-library signature at a 4-byte aligned offset (the lowest
// offset wins; a signature starting in the last 16 bytes is not looked at).
// The outputs may be null and are written only when a signature is found.
// With `arrival`, the scan follows the image as it is read.
SaveType detect_save_type(const u8* data, u64 size, u32* offset_out, std::string* signature_out,
                          const ImageArrival& arrival = {});

// Whether the clock library's marker "SIIRTC_V" is anywhere in the image.
bool has_clock_marker(const u8* data, u64 size);

}  // namespace gba
