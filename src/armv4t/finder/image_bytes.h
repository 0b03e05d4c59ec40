// Little-endian reads of image bytes, and the decode of one instruction
// from them, for the finder's image queries and its walk.
#pragma once

#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/thumb_decoder.h"
#include "src/armv4t/finder/function_finder.h"

namespace korvane {

constexpr u16 le16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }

constexpr u32 le32(const u8* p) {
    return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
           (static_cast<u32>(p[3]) << 24);
}

// The instruction whose `instruction_size(mode)` bytes start at `p`, as if
// it ran at `address`.
inline armv4t::Instr decode_image_instruction(const u8* p, u32 address, CpuMode mode) {
    return mode == CpuMode::Thumb ? armv4t::ThumbDecoder::decode(le16(p), address)
                                  : armv4t::ArmDecoder::decode(le32(p), address);
}

}  // namespace korvane
