#include "machine/core/crc32.h"

#include <array>

namespace gba {
namespace {

// Slicing by eight: table k gives the CRC of a byte followed by k zero bytes,
// so eight bytes fold into the CRC with eight independent look-ups.
constexpr std::array<std::array<u32, 256>, 8> make_tables() {
    std::array<std::array<u32, 256>, 8> tables{};
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        tables[0][i] = c;
    }
    for (int t = 1; t < 8; ++t) {
        for (u32 i = 0; i < 256; ++i) tables[t][i] = (tables[t - 1][i] >> 8) ^ tables[0][tables[t - 1][i] & 0xFF];
    }
    return tables;
}

constexpr std::array<std::array<u32, 256>, 8> kTables = make_tables();
constexpr const std::array<u32, 256>& kTable = kTables[0];

u32 crc_le32(const u8* p) { return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24; }

}  // namespace

u32 crc32(const void* data, u64 size) { return crc32_end(crc32_add(kCrc32Start, data, size)); }

u32 crc32_add(u32 reg, const void* data, u64 size) {
    const u8* p = static_cast<const u8*>(data);
    u32 c = reg;
    for (; size >= 8; size -= 8, p += 8) {
        const u32 low = crc_le32(p) ^ c;
        const u32 high = crc_le32(p + 4);
        c = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
            kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
            kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
    }
    for (u64 i = 0; i < size; ++i) c = (c >> 8) ^ kTable[(c ^ p[i]) & 0xFF];
    return c;
}

}  // namespace gba
