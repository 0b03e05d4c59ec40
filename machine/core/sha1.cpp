#include "machine/core/sha1.h"

#include <cstring>

#include "machine/core/sha_extensions.h"

namespace gba {
namespace {

constexpr u32 rol(u32 v, int n) { return (v << n) | (v >> (32 - n)); }

constexpr u32 load_be32(const u8* p) {
    return (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | u32{p[3]};
}

void process_block(u32* state, const u8* block) {
    u32 w[80];
    for (int t = 0; t < 16; ++t) w[t] = load_be32(block + 4 * t);
    for (int t = 16; t < 80; ++t) w[t] = rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    u32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    auto round = [&](u32 f, u32 k, u32 wt) {
        u32 temp = rol(a, 5) + f + e + k + wt;
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = temp;
    };
    for (int t = 0; t < 20; ++t) round((b & c) | (~b & d), 0x5A827999u, w[t]);
    for (int t = 20; t < 40; ++t) round(b ^ c ^ d, 0x6ED9EBA1u, w[t]);
    for (int t = 40; t < 60; ++t) round((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, w[t]);
    for (int t = 60; t < 80; ++t) round(b ^ c ^ d, 0xCA62C1D6u, w[t]);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

using BlockFn = void (*)(u32* state, const u8* data, u64 blocks);

void portable_blocks(u32* state, const u8* data, u64 blocks) {
    for (u64 i = 0; i < blocks; ++i) process_block(state, data + i * 64);
}

constexpr u32 kInitialState[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

// The padding blocks after the last whole block, then the digest.
Sha1Digest finish_with(BlockFn blocks_fn, u32* state, const u8* rest_bytes, u64 rest, u64 size) {
    u8 tail[128] = {};
    if (rest != 0) std::memcpy(tail, rest_bytes, rest);
    tail[rest] = 0x80;
    const u64 bits = size * 8;
    const int blocks = rest <= 55 ? 1 : 2;
    u8* length = tail + blocks * 64 - 8;
    for (int i = 0; i < 8; ++i) length[i] = static_cast<u8>(bits >> (56 - 8 * i));
    blocks_fn(state, tail, static_cast<u64>(blocks));

    Sha1Digest digest;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 4; ++j) digest.bytes[4 * i + j] = static_cast<u8>(state[i] >> (24 - 8 * j));
    }
    return digest;
}

Sha1Digest digest_with(BlockFn blocks_fn, const void* data, u64 size) {
    u32 state[5];
    std::memcpy(state, kInitialState, sizeof state);
    const u8* p = static_cast<const u8*>(data);
    const u64 whole = size / 64;
    if (whole != 0) blocks_fn(state, p, whole);
    return finish_with(blocks_fn, state, p + whole * 64, size % 64, size);
}

BlockFn best_blocks() { return cpu_has_sha_extensions() ? sha1_blocks_hw : portable_blocks; }

}  // namespace

Sha1Digest sha1(const void* data, u64 size) { return digest_with(best_blocks(), data, size); }

Sha1Stream::Sha1Stream() : blocks_(best_blocks()) { std::memcpy(state_, kInitialState, sizeof state_); }

void Sha1Stream::add_blocks(const void* data, u64 blocks) {
    if (blocks == 0) return;
    blocks_(state_, static_cast<const u8*>(data), blocks);
    size_ += blocks * 64;
}

Sha1Digest Sha1Stream::finish(const void* rest, u64 rest_size) {
    const u8* p = static_cast<const u8*>(rest);
    const u64 whole = rest_size / 64;
    add_blocks(p, whole);
    return finish_with(blocks_, state_, p + whole * 64, rest_size % 64, size_ + rest_size % 64);
}

Sha1Digest sha1_portable(const void* data, u64 size) { return digest_with(portable_blocks, data, size); }

std::string Sha1Digest::hex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(40, '0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return out;
}

}  // namespace gba
