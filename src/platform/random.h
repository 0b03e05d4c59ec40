// The host's non-deterministic random source.
#pragma once

#include <cstddef>

#include "src/platform/types.h"

namespace korvane::platform {

// Fills `out` with `count` values from the host's non-deterministic source.
// False when the source is unavailable or fails (then `out` is unspecified).
bool random_words(u32* out, size_t count);

}  // namespace korvane::platform
