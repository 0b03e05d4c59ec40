#include "src/runtime/diagnostics/replay_hash.h"

#include <bit>
#include <cstring>

namespace korvane::debug {
namespace {

constexpr u64 kPrime1 = 0x9E3779B185EBCA87ull;
constexpr u64 kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr u64 kPrime3 = 0x165667B19E3779F9ull;

// A little-endian lane at any alignment.
inline u64 load_lane(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

inline u64 mix_lane(u64 acc, u64 lane) { return std::rotl(acc + lane * kPrime2, 31) * kPrime1; }

}  // namespace

void ReplayHash::update(const void* data, u64 size) {
    if (size == 0) return;
    const u8* p = static_cast<const u8*>(data);
    total_ += size;
    if (carried_ != 0) {
        u64 take = 8 - carried_;
        if (take > size) take = size;
        std::memcpy(carry_ + carried_, p, static_cast<size_t>(take));
        carried_ += static_cast<u32>(take);
        p += take;
        size -= take;
        if (carried_ < 8) return;
        acc_ = mix_lane(acc_, load_lane(carry_));
        carried_ = 0;
    }
    u64 acc = acc_;
    for (; size >= 8; p += 8, size -= 8) acc = mix_lane(acc, load_lane(p));
    acc_ = acc;
    if (size != 0) {
        std::memcpy(carry_, p, static_cast<size_t>(size));
        carried_ = static_cast<u32>(size);
    }
}

u64 ReplayHash::finish() const {
    u64 h = total_ * kPrime1 ^ acc_;
    for (u32 i = 0; i < carried_; ++i) h = std::rotl(h ^ carry_[i] * kPrime3, 11) * kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
}

u64 replay_hash(const void* data, u64 size) {
    ReplayHash h;
    h.update(data, size);
    return h.finish();
}

}  // namespace korvane::debug
