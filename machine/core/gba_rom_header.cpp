#include "machine/core/gba_rom_header.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace gba {
namespace {

struct SaveSignature {
    const char* text;
    SaveType type;
};

// Tried in this order at each offset; only the library name is compared, not
// the version digits after it.
constexpr SaveSignature kSaveSignatures[] = {
    {"EEPROM_V", SaveType::Eeprom},      {"SRAM_F_V", SaveType::Sram},
    {"SRAM_V", SaveType::Sram},          {"FLASH1M_V", SaveType::Flash128K},
    {"FLASH512_V", SaveType::Flash64K},  {"FLASH_V", SaveType::Flash64K},
};

// Every signature is shorter than the 16-byte tail the scan leaves out, so a
// candidate offset never compares past the end of the image.
constexpr u64 kScanTail = 16;

// The bytes that open a signature.
constexpr std::array<u8, 256> kOpensSignature = [] {
    std::array<u8, 256> opens{};
    for (const SaveSignature& signature : kSaveSignatures) opens[static_cast<u8>(signature.text[0])] = 1;
    return opens;
}();
constexpr u64 kSkipRun = 16;                // words passed over together
constexpr u64 kScanPiece = u64{1} << 20;    // the scan's step while the image is still read

constexpr u64 kLogoStart = 0x04;
constexpr u64 kLogoEnd = 0xA0;  // exclusive
constexpr u32 kLogoBlankLimit = 140;

u32 header_le32(const u8* p) {
    return u32{p[0]} | (u32{p[1]} << 8) | (u32{p[2]} << 16) | (u32{p[3]} << 24);
}

}  // namespace

SaveType detect_save_type(const u8* data, u64 size, u32* offset_out, std::string* signature_out,
                          const ImageArrival& arrival) {
    if (data == nullptr || size <= kScanTail) return SaveType::Unknown;
    const u64 offsets_end = size - kScanTail;  // the first offset not looked at
    u64 offset = 0;
    for (u64 piece = 0; piece < offsets_end; piece += kScanPiece) {
        const u64 piece_end = std::min(offsets_end, piece + kScanPiece);
        if (!image_has(arrival, std::min(size, piece_end + kScanTail))) return SaveType::Unknown;
        for (; offset < piece_end; offset += 4) {
            // Most words open no signature: runs of them are passed over at
            // a table lookup a word.
            if (offset + kSkipRun * 4 <= piece_end) {
                u8 opens = 0;
                for (u64 k = 0; k < kSkipRun; ++k) opens |= kOpensSignature[data[offset + 4 * k]];
                if (opens == 0) {
                    offset += (kSkipRun - 1) * 4;
                    continue;
                }
            }
            if (kOpensSignature[data[offset]] == 0) continue;
            for (const SaveSignature& signature : kSaveSignatures) {
                const size_t length = std::strlen(signature.text);
                if (std::memcmp(data + offset, signature.text, length) != 0) continue;
                if (offset_out != nullptr) *offset_out = static_cast<u32>(offset);
                if (signature_out != nullptr) *signature_out = signature.text;
                return signature.type;
            }
        }
    }
    return SaveType::Unknown;
}

RomHeader parse_rom(const u8* data, u64 size, const ImageArrival& arrival) {
    RomHeader header;
    if (data == nullptr || size < kRomHeaderSize) {
        header.error = "rom smaller than header (need at least 0xC0 bytes)";
        return header;
    }
    if (!image_has(arrival, kRomHeaderSize)) {
        header.error = "image not read";
        return header;
    }

    // Entry: an always-executed B or BL (the link bit is not looked at).
    header.entry_word = header_le32(data);
    if ((header.entry_word >> 28) == 0xE && ((header.entry_word >> 25) & 7) == 0b101) {
        const i32 words = static_cast<i32>(header.entry_word << 8) >> 8;
        header.entry_target = 0x08000008u + static_cast<u32>(words) * 4u;
        header.entry_is_branch = true;
    }

    u32 zeros = 0;
    u32 erased = 0;
    for (u64 i = kLogoStart; i < kLogoEnd; ++i) {
        zeros += data[i] == 0x00;
        erased += data[i] == 0xFF;
    }
    header.logo_present = zeros <= kLogoBlankLimit && erased <= kLogoBlankLimit;

    size_t title_length = 12;
    while (title_length > 0 && (data[0xA0 + title_length - 1] == 0x00 || data[0xA0 + title_length - 1] == 0x20)) {
        --title_length;
    }
    header.title.assign(reinterpret_cast<const char*>(data + 0xA0), title_length);
    header.game_code.assign(reinterpret_cast<const char*>(data + 0xAC), 4);
    header.maker_code.assign(reinterpret_cast<const char*>(data + 0xB0), 2);
    header.fixed_value = data[0xB2];
    header.unit_code = data[0xB3];
    header.version = data[0xBC];
    header.complement = data[0xBD];

    u32 sum = 0;
    for (u64 i = 0xA0; i <= 0xBC; ++i) sum += data[i];
    header.computed_complement = static_cast<u8>(0u - sum - 0x19u);
    header.complement_ok = header.complement == header.computed_complement;

    header.save_type =
        detect_save_type(data, size, &header.save_signature_offset, &header.save_signature, arrival);
    if (!image_has(arrival, size)) {
        header.error = "image not read";
        return header;
    }

    if (!header.entry_is_branch) {
        header.error = "entry word is not an ARM B/BL";
    } else if (header.fixed_value != 0x96) {
        header.error = "fixed byte 0xB2 != 0x96";
    } else if (header.unit_code != 0) {
        header.error = "main unit code != 0";
    } else {
        header.valid = true;
    }
    return header;
}

}  // namespace gba
