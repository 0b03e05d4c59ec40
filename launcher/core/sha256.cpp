// SHA-256 of FIPS 180-4 over a buffer held in memory.
#include <cstdint>
#include <cstring>

#include "launcher/core/launcher_digests.h"
#include "machine/core/sha_extensions.h"

namespace {

constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void sha256_block(std::uint32_t state[8], const std::uint8_t block[64]) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
        w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
               std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
    }
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + gba::kSha256Round[i] + w[i];
        const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

using BlockFn = void (*)(std::uint32_t* state, const std::uint8_t* data, std::uint64_t blocks);

void portable_blocks(std::uint32_t* state, const std::uint8_t* data, std::uint64_t blocks) {
    for (std::uint64_t i = 0; i < blocks; ++i) sha256_block(state, data + 64 * i);
}

void sha256_with(BlockFn blocks_fn, const void* data, size_t size, uint8_t out[32]) {
    std::uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t whole = size / 64 * 64;
    if (whole != 0) blocks_fn(state, bytes, whole / 64);

    // The rest, 0x80, zeros and the bit count: one block, or two when more
    // than 55 bytes remain.
    std::uint8_t tail[128] = {};
    const std::size_t rest = size - whole;
    if (rest != 0) std::memcpy(tail, bytes + whole, rest);
    tail[rest] = 0x80;
    const std::size_t tail_size = rest > 55 ? 128 : 64;
    const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
    for (int i = 0; i < 8; ++i) tail[tail_size - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    blocks_fn(state, tail, tail_size / 64);

    for (int i = 0; i < 8; ++i) {
        out[4 * i] = static_cast<std::uint8_t>(state[i] >> 24);
        out[4 * i + 1] = static_cast<std::uint8_t>(state[i] >> 16);
        out[4 * i + 2] = static_cast<std::uint8_t>(state[i] >> 8);
        out[4 * i + 3] = static_cast<std::uint8_t>(state[i]);
    }
}

}  // namespace

extern "C" void latticeui_sha256_compute(const void* data, size_t size, uint8_t out[32]) {
    sha256_with(gba::cpu_has_sha_extensions() ? gba::sha256_blocks_hw : portable_blocks, data, size, out);
}

extern "C" void latticeui_sha256_compute_portable(const void* data, size_t size, uint8_t out[32]) {
    sha256_with(portable_blocks, data, size, out);
}
