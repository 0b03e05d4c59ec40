// CRC-32 (IEEE 802.3, reflected, polynomial 0xEDB88320) of a byte range.
#pragma once

#include "src/platform/types.h"

namespace gba {

u32 crc32(const void* data, u64 size);

}  // namespace gba
