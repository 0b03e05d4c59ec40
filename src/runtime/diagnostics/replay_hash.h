// The 64-bit hash of diagnostic replays: checkpoints, fingerprint regions and
// the executable image. Replays written by one build are checked by another,
// so the value is fixed to the bit. It uses xxHash64's primes and final
// avalanche over a single accumulator lane and mixes the last bytes its own
// way: a stock xxHash64 gives other values.
#pragma once

#include "src/platform/types.h"

namespace korvane::debug {

class ReplayHash {
public:
    // Feeds `size` bytes. Splitting a stream across calls at any byte gives
    // the same hash as feeding it whole.
    void update(const void* data, u64 size);

    // The hash of everything fed so far; the state is unchanged, so feeding
    // may continue and a later finish covers the longer stream.
    u64 finish() const;

private:
    u64 acc_ = 0x9E3779B185EBCA87ull;
    u64 total_ = 0;
    u8 carry_[8] = {};
    u32 carried_ = 0;
};

// The hash of `size` bytes in one call.
u64 replay_hash(const void* data, u64 size);

}  // namespace korvane::debug
