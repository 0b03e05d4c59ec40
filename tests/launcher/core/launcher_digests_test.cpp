// The launcher's digests against published and reference values, across the
// one- and two-block padding of both SHA functions.
#include "launcher/core/launcher_digests.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Lower-case digits, to match the expected strings in the table.
std::string hex(const std::uint8_t* bytes, std::size_t n) {
    std::string out;
    // Two digits and the terminator snprintf writes. The "%02x" keeps a leading zero, so byte 5
    // gives "05" and the text is always 2 * n long.
    char pair[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        out += pair;
    }
    return out;
}

// n bytes of (i * 7 + 3) mod 256.
std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    // The cast does the wrapping: i = 36 gives 255 and i = 37 gives 262, stored as 6.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

// One input with its three expected digests; the SHA values are lower-case hex of 40 and 64
// digits.
struct Vector {
    const char* name;
    std::vector<std::uint8_t> data;
    std::uint32_t crc32;
    const char* sha1;
    const char* sha256;
};

TEST(LauncherDigests, KnownVectors) {
    const std::string abc = "abc";
    // The lengths sit around the SHA padding limits. Padding adds a marker byte and an 8-byte
    // length, so 55 bytes fill one 64-byte block exactly (55 + 1 + 8), while 56 need a second. At
    // 64 the padding takes a block of its own.
    const Vector vectors[] = {
        {"empty", {}, 0x00000000, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", {abc.begin(), abc.end()}, 0x352441c2, "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"55 bytes", pattern(55), 0x30c94412, "ddf57317ef34bfee3b6df83d359098930eb278bc",
         "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        {"56 bytes", pattern(56), 0xcb5e10b8, "a0d492bb0fc889d0eca3bc137066ab6f4f74f369",
         "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        {"63 bytes", pattern(63), 0xb7350c2a, "c55856749bef509bdfe6bfebfc7bf4e793e82132",
         "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        {"64 bytes", pattern(64), 0xcbd9ecf0, "bede92be29c3874e1b54ddc77988d606fc857a8e",
         "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        {"65 bytes", pattern(65), 0x6d195777, "b05a80522b053d6dc7e0a517d0e70212c7dad11f",
         "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
        {"a million 'a'", std::vector<std::uint8_t>(1000000, 'a'), 0xdc25bfbc,
         "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.name);
        // An empty vector's data() may or may not be null, so null is passed outright: every
        // digest must accept it with size 0.
        const std::uint8_t* data = v.data.empty() ? nullptr : v.data.data();
        EXPECT_EQ(latticeui_crc32_compute(data, v.data.size()), v.crc32);
        std::uint8_t sha1[20];
        latticeui_sha1_compute(data, v.data.size(), sha1);
        EXPECT_EQ(hex(sha1, 20), v.sha1);
        std::uint8_t sha256[32];
        latticeui_sha256_compute(data, v.data.size(), sha256);
        EXPECT_EQ(hex(sha256, 32), v.sha256);
        // The portable rounds, which CPUs without SHA instructions use.
        latticeui_sha256_compute_portable(data, v.data.size(), sha256);
        EXPECT_EQ(hex(sha256, 32), v.sha256);
    }
}

// The CPU's SHA instructions and the portable rounds agree at every tail
// length of a few blocks.
TEST(LauncherDigests, Sha256HardwareAndPortableRoundsAgree) {
    // 300 bytes are four whole 64-byte blocks and 44 more, so sizes 0 to 300 meet every tail
    // length from 0 to 63 at least four times.
    std::vector<std::uint8_t> data(300);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 5);
    for (std::size_t size = 0; size <= data.size(); ++size) {
        std::uint8_t fast[32];
        std::uint8_t portable[32];
        latticeui_sha256_compute(data.data(), size, fast);
        latticeui_sha256_compute_portable(data.data(), size, portable);
        // ASSERT stops at the first length that differs, which keeps one broken round from filling
        // the log with hundreds of failures.
        ASSERT_EQ(hex(fast, 32), hex(portable, 32)) << size << " bytes";
    }
}

TEST(LauncherDigests, Sha1HexWritesExactlyFortyOneBytes) {
    std::uint8_t digest[20];
    // Passes 0xFF on purpose: i = 5 gives ff and i = 6 wraps to 02, so the bytes after it need
    // their leading zero.
    for (int i = 0; i < 20; ++i) digest[i] = static_cast<std::uint8_t>(0xF0 + i * 3);
    char out[48];
    // The filler shows where writing stops: 40 digits and the terminator take bytes 0 to 40, and
    // bytes 41 to 47 must still hold "#".
    std::memset(out, '#', sizeof out);
    latticeui_sha1_hex(digest, out);
    EXPECT_STREQ(out, "f0f3f6f9fcff0205080b0e1114171a1d20232629");
    for (std::size_t i = 41; i < sizeof out; ++i) EXPECT_EQ(out[i], '#') << "byte " << i;
}

}  // namespace
