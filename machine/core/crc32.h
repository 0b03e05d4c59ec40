// CRC-32 (IEEE 802.3, reflected, polynomial 0xEDB88320) of a byte range.
#pragma once

#include "src/platform/types.h"

namespace gba {

u32 crc32(const void* data, u64 size);

// The same CRC of bytes that arrive in order: the register starts at
// kCrc32Start, takes each piece through crc32_add, and crc32_end gives the CRC.
inline constexpr u32 kCrc32Start = 0xFFFFFFFFu;
u32 crc32_add(u32 reg, const void* data, u64 size);
constexpr u32 crc32_end(u32 reg) { return ~reg; }

}  // namespace gba
