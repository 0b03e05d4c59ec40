#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/core/crc32.h"
#include "machine/core/sha1.h"

namespace {

std::vector<u8> pattern(size_t n) {
    std::vector<u8> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<u8>(i * 7 + 3);
    return v;
}

TEST(Sha1, FipsVectors) {
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gba::sha1(c.text.data(), c.text.size()).hex(), c.digest) << '"' << c.text << '"';
    }
}

TEST(Sha1, TailBlockBoundaries) {
    struct Case {
        size_t size;
        const char* digest;
    };
    // One tail block up to 55 bytes of remainder, two from 56 on.
    const Case cases[] = {
        {55, "ddf57317ef34bfee3b6df83d359098930eb278bc"},  {56, "a0d492bb0fc889d0eca3bc137066ab6f4f74f369"},
        {63, "c55856749bef509bdfe6bfebfc7bf4e793e82132"},  {64, "bede92be29c3874e1b54ddc77988d606fc857a8e"},
        {65, "b05a80522b053d6dc7e0a517d0e70212c7dad11f"},  {119, "504e27376a6e0f0dba8295b85cb25dc4dfa17d23"},
        {120, "82134b02fb3f702491be9bed581eeab59334acb2"},
    };
    for (const Case& c : cases) {
        std::vector<u8> data = pattern(c.size);
        EXPECT_EQ(gba::sha1(data.data(), data.size()).hex(), c.digest) << c.size << " bytes";
    }
}

TEST(Sha1, OneMillionA) {
    std::string a(1'000'000, 'a');
    EXPECT_EQ(gba::sha1(a.data(), a.size()).hex(), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1, HexKeepsLeadingZeros) {
    gba::Sha1Digest d;
    for (size_t i = 0; i < d.bytes.size(); ++i) d.bytes[i] = static_cast<u8>(i & 0x0F);
    EXPECT_EQ(d.hex(), "000102030405060708090a0b0c0d0e0f00010203");
}

// The CPU's SHA instructions (where this machine has them) and the portable
// rounds agree at every tail length and over many blocks.
TEST(Sha1, HardwareAndPortableRoundsAgree) {
    const std::vector<u8> data = pattern(4096 + 131);
    for (size_t size : {size_t{0}, size_t{1}, size_t{55}, size_t{56}, size_t{64}, size_t{127}, size_t{128},
                        size_t{1000}, data.size()}) {
        for (size_t start : {size_t{0}, size_t{3}}) {
            EXPECT_EQ(gba::sha1(data.data() + start, size - (size > start ? start : size)),
                      gba::sha1_portable(data.data() + start, size - (size > start ? start : size)))
                << size << " bytes from " << start;
        }
    }
}

// A bit at a time, the definition the eight-table fold must agree with, over
// every length up to a few folds and from unaligned starts.
TEST(Crc32, AgreesWithTheBitwiseDefinition) {
    const std::vector<u8> data = pattern(70);
    for (size_t start = 0; start < 4; ++start) {
        for (size_t size = 0; start + size <= data.size(); ++size) {
            u32 c = 0xFFFFFFFFu;
            for (size_t i = start; i < start + size; ++i) {
                c ^= data[i];
                for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            }
            ASSERT_EQ(gba::crc32(data.data() + start, size), ~c) << size << " bytes from " << start;
        }
    }
}

TEST(Crc32, KnownValues) {
    EXPECT_EQ(gba::crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(gba::crc32(nullptr, 0), 0u);
    EXPECT_EQ(gba::crc32("a", 1), 0xE8B7BE43u);
}

}  // namespace

// Bytes that arrive in pieces give the digests of the whole: SHA-1 blocks
// added in runs of any length with any rest at the end (more than a block
// too), the CRC register carried over pieces of any length.
TEST(Sha1AndCrc32, PiecesGiveTheWholeDigests) {
    const std::vector<u8> data = pattern(64 * 9 + 37);
    const std::string whole_sha1 = gba::sha1(data.data(), data.size()).hex();
    const u32 whole_crc = gba::crc32(data.data(), data.size());
    for (const size_t first_blocks : {size_t{0}, size_t{1}, size_t{4}, size_t{9}}) {
        for (const size_t second_blocks : {size_t{0}, size_t{2}}) {
            if (first_blocks + second_blocks > 9) continue;
            gba::Sha1Stream stream;
            stream.add_blocks(data.data(), first_blocks);
            stream.add_blocks(data.data() + 64 * first_blocks, second_blocks);
            const size_t hashed = 64 * (first_blocks + second_blocks);
            EXPECT_EQ(stream.finish(data.data() + hashed, data.size() - hashed).hex(), whole_sha1)
                << first_blocks << " then " << second_blocks << " blocks";
        }
    }
    EXPECT_EQ(gba::Sha1Stream().finish(data.data(), 0).hex(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    for (const size_t cut : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{300}, data.size()}) {
        u32 reg = gba::crc32_add(gba::kCrc32Start, data.data(), cut);
        reg = gba::crc32_add(reg, data.data() + cut, data.size() - cut);
        EXPECT_EQ(gba::crc32_end(reg), whole_crc) << "cut at " << cut;
    }
}
