// A colour emoji renderer for the tests in place of the platform's: every
// sequence becomes a square of `emoji_fake_side` pixels (the pixel size when
// 0; below 0 it fails) in one colour made from its first byte; it counts
// its pictures. It replaces the font renderer's unit (recomp_emoji.cpp)
// whole.
#pragma once

#include <cstdint>

namespace kvtest {
extern int emoji_fake_side;
extern int emoji_fake_renders;
extern std::uint64_t emoji_fake_bytes;
}  // namespace kvtest
