// The replay hash: published values, and the incremental form against a
// direct, whole-buffer reading of the algorithm.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "src/runtime/diagnostics/replay_hash.h"

namespace {

using korvane::debug::replay_hash;
using korvane::debug::ReplayHash;

// The algorithm step by step over a whole buffer, byte by byte.
u64 reference_hash(const std::vector<u8>& bytes) {
    constexpr u64 p1 = 0x9E3779B185EBCA87ull, p2 = 0xC2B2AE3D27D4EB4Full, p3 = 0x165667B19E3779F9ull;
    const u64 n = bytes.size();
    u64 acc = p1;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        u64 lane = 0;
        for (int b = 7; b >= 0; --b) lane = lane << 8 | bytes[i + b];
        acc = std::rotl(acc + lane * p2, 31) * p1;
    }
    u64 h = (n * p1) ^ acc;
    for (; i < n; ++i) h = std::rotl(h ^ (u64{bytes[i]} * p3), 11) * p1;
    h ^= h >> 33;
    h *= p2;
    h ^= h >> 29;
    h *= p3;
    h ^= h >> 32;
    return h;
}

std::vector<u8> pattern(size_t n) {
    std::vector<u8> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<u8>(i * 151u + 7u + (i >> 3));
    return v;
}

TEST(ReplayHash, PublishedValues) {
    EXPECT_EQ(replay_hash("", 0), 0xB8CB396DE59EAB6Aull);
    EXPECT_EQ(replay_hash(nullptr, 0), 0xB8CB396DE59EAB6Aull);
    EXPECT_EQ(replay_hash("abc", 3), 0x4D406D7A5EB2181Bull);
    ReplayHash fresh;
    EXPECT_EQ(fresh.finish(), 0xB8CB396DE59EAB6Aull);
}

// Lengths around the lane size (8: one lane, 9: a lane and a tail byte) and
// a few lanes beyond, with the tail bytes set high so their sign would show.
TEST(ReplayHash, WholeInputsMatchTheAlgorithm) {
    for (size_t n : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 100u, 1000u}) {
        std::vector<u8> bytes = pattern(n);
        bytes.back() = 0xFF;
        EXPECT_EQ(replay_hash(bytes.data(), n), reference_hash(bytes)) << n << " bytes";
    }
}

TEST(ReplayHash, SplitFeedingEqualsOneCall) {
    for (size_t n : {0u, 8u, 9u, 31u, 100u}) {
        const std::vector<u8> bytes = pattern(n);
        const u64 whole = replay_hash(bytes.data(), n);
        ReplayHash one_by_one;
        for (u8 b : bytes) one_by_one.update(&b, 1);
        EXPECT_EQ(one_by_one.finish(), whole) << n << " bytes one at a time";
    }
    const std::vector<u8> bytes = pattern(100);
    const u64 whole = replay_hash(bytes.data(), bytes.size());
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        ReplayHash h;
        h.update(bytes.data(), cut);
        h.update(bytes.data() + cut, 0);
        h.update(bytes.data() + cut, bytes.size() - cut);
        EXPECT_EQ(h.finish(), whole) << "cut at " << cut;
    }
    // Three pieces, the middle one inside a lane.
    for (size_t cut = 0; cut + 3 <= bytes.size(); ++cut) {
        ReplayHash h;
        h.update(bytes.data(), cut);
        h.update(bytes.data() + cut, 3);
        h.update(bytes.data() + cut + 3, bytes.size() - cut - 3);
        EXPECT_EQ(h.finish(), whole) << "three pieces from " << cut;
    }
}

TEST(ReplayHash, FinishLeavesTheStreamOpen) {
    const std::vector<u8> bytes = pattern(29);
    ReplayHash h;
    h.update(bytes.data(), 13);
    const u64 first = h.finish();
    EXPECT_EQ(h.finish(), first);
    EXPECT_EQ(first, replay_hash(bytes.data(), 13));
    h.update(bytes.data() + 13, 16);
    EXPECT_EQ(h.finish(), replay_hash(bytes.data(), 29));
}

}  // namespace
