// Whole 64-byte blocks of SHA-1 and SHA-256 through the CPU's SHA extensions
// (x86 SHA-NI), which hash several times faster than the portable rounds.
// Callers ask cpu_has_sha_extensions() once and keep the portable rounds for
// CPUs without them; the digests are the same.
#pragma once

#include "src/platform/types.h"

namespace gba {

// True when the running CPU has the SHA, SSSE3 and SSE4.1 instructions.
bool cpu_has_sha_extensions();

// Updates the FIPS 180-4 state words (H0..H4, H0..H7) with `blocks` blocks.
void sha1_blocks_hw(u32 state[5], const u8* data, u64 blocks);
void sha256_blocks_hw(u32 state[8], const u8* data, u64 blocks);

}  // namespace gba
