#include "machine/core/gba_rom_header.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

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

// The little-endian word of four bytes (or characters).
template <typename Byte>
constexpr u32 load_le32(const Byte* p) {
    return u32{static_cast<u8>(p[0])} | (u32{static_cast<u8>(p[1])} << 8) | (u32{static_cast<u8>(p[2])} << 16) |
           (u32{static_cast<u8>(p[3])} << 24);
}

// The first four bytes of every signature, as the word that holds them.
constexpr u32 kOpeningWords[] = {load_le32("EEPR"), load_le32("SRAM"), load_le32("FLAS")};

constexpr u64 kSkipRun = 16;              // words looked at together
constexpr u64 kScanPiece = u64{1} << 20;  // the scan's step while the image is still read

constexpr char kClockMarker[] = "SIIRTC_V";
constexpr u64 kClockMarkerLength = sizeof kClockMarker - 1;

constexpr u64 kLogoStart = 0x04;
constexpr u64 kLogoEnd = 0xA0;  // exclusive
constexpr u32 kLogoBlankLimit = 140;

bool opens_signature(u32 word) {
    return (word == kOpeningWords[0]) | (word == kOpeningWords[1]) | (word == kOpeningWords[2]);
}

// Whether any of the kSkipRun words at `words` opens a signature. The words
// are compared as they lie in memory: the image is little-endian, as the
// hosts are.
static_assert(std::endian::native == std::endian::little);
bool run_opens_signature(const u8* words) {
    using Four = u32 __attribute__((vector_size(16)));
    Four opens{};
    for (u64 k = 0; k < kSkipRun; k += 4) {
        Four four;
        std::memcpy(&four, words + 4 * k, sizeof four);
        opens |= (four == kOpeningWords[0]) | (four == kOpeningWords[1]) | (four == kOpeningWords[2]);
    }
    u64 halves[2];
    std::memcpy(halves, &opens, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// The signature at `offset`, if one starts there.
const SaveSignature* signature_at(const u8* data, u64 offset) {
    if (!opens_signature(load_le32(data + offset))) return nullptr;
    for (const SaveSignature& signature : kSaveSignatures) {
        if (std::memcmp(data + offset, signature.text, std::strlen(signature.text)) == 0) return &signature;
    }
    return nullptr;
}

struct ImageFinds {
    const SaveSignature* save = nullptr;
    u64 save_offset = 0;
    bool clock_marker = false;
};

// One pass over the image a piece at a time, each piece once it is in: the
// first save signature and, when `clock` is asked for, whether the clock
// library's marker is anywhere. False when the image's read failed first.
bool scan_image(const u8* data, u64 size, const ImageArrival& arrival, bool clock, ImageFinds* finds) {
    const u64 offsets_end = size > kScanTail ? size - kScanTail : 0;  // the first save offset not looked at
    u64 offset = 0;
    for (u64 piece = 0; piece < size; piece += kScanPiece) {
        const u64 piece_end = std::min(size, piece + kScanPiece);
        if (!image_has(arrival, std::min(size, piece_end + kScanTail))) return false;
        for (const u64 words_end = std::min(offsets_end, piece_end); finds->save == nullptr && offset < words_end;) {
            // Almost no word opens a signature: a run of them is looked at
            // side by side.
            if (offset + kSkipRun * 4 <= words_end) {
                if (!run_opens_signature(data + offset)) {
                    offset += kSkipRun * 4;
                    continue;
                }
            }
            finds->save = signature_at(data, offset);
            if (finds->save != nullptr) finds->save_offset = offset;
            offset += 4;
        }
        if (clock && !finds->clock_marker && size >= kClockMarkerLength) {
            // Markers that start in this piece.
            const u64 end = std::min(size, piece_end + kClockMarkerLength - 1);
            const std::string_view bytes(reinterpret_cast<const char*>(data + piece), static_cast<size_t>(end - piece));
            finds->clock_marker = bytes.find(kClockMarker) != std::string_view::npos;
        }
        if (finds->save != nullptr && (!clock || finds->clock_marker)) return true;
    }
    return true;
}

}  // namespace

SaveType detect_save_type(const u8* data, u64 size, u32* offset_out, std::string* signature_out,
                          const ImageArrival& arrival) {
    if (data == nullptr || size <= kScanTail) return SaveType::Unknown;
    ImageFinds finds;
    if (!scan_image(data, size, arrival, false, &finds) || finds.save == nullptr) return SaveType::Unknown;
    if (offset_out != nullptr) *offset_out = static_cast<u32>(finds.save_offset);
    if (signature_out != nullptr) *signature_out = finds.save->text;
    return finds.save->type;
}

bool has_clock_marker(const u8* data, u64 size) {
    if (data == nullptr) return false;
    ImageFinds finds;
    return scan_image(data, size, {}, true, &finds) && finds.clock_marker;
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
    header.entry_word = load_le32(data);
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

    ImageFinds finds;
    if (scan_image(data, size, arrival, true, &finds) && finds.save != nullptr) {
        header.save_type = finds.save->type;
        header.save_signature_offset = static_cast<u32>(finds.save_offset);
        header.save_signature = finds.save->text;
    }
    header.clock_marker = finds.clock_marker;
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
