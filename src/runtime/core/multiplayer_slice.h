// What the multiplayer slice check (korvane::multiplayer_slice_safe, in
// runtime_arm.h) has learned so far, for the tests and benchmarks that watch
// its caches. Guest thread only.
#pragma once

#include <cstddef>

#include "src/platform/types.h"

namespace korvane::multiplayer_slice {

// Instruction words decoded since start (ARM and Thumb together).
u64 decode_count();
// Words held by the ARM decode cache.
size_t arm_cache_size();

}  // namespace korvane::multiplayer_slice
