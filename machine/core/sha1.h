// SHA-1 (FIPS 180-4) of a byte range held in memory.
#pragma once

#include <array>
#include <string>

#include "src/platform/types.h"

namespace gba {

struct Sha1Digest {
    std::array<u8, 20> bytes{};  // H0..H4, each most significant byte first

    // 40 lower-case hexadecimal digits.
    std::string hex() const;

    bool operator==(const Sha1Digest&) const = default;
};

// Uses the CPU's SHA instructions when it has them.
Sha1Digest sha1(const void* data, u64 size);

// The same digest of bytes that arrive in order (a file as it is read):
// whole 64-byte blocks through add_blocks, then the rest through finish.
class Sha1Stream {
public:
    Sha1Stream();
    void add_blocks(const void* data, u64 blocks);
    Sha1Digest finish(const void* rest, u64 rest_size);

private:
    u32 state_[5];
    u64 size_ = 0;
    void (*blocks_)(u32* state, const u8* data, u64 blocks);
};
// The same digest through the portable rounds alone.
Sha1Digest sha1_portable(const void* data, u64 size);

}  // namespace gba
