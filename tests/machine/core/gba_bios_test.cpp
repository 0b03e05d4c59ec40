#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "machine/core/gba_bios.h"
#include "machine/core/sha1.h"
#include "tests/support/test_support.h"

namespace {

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

class GbaBiosTest : public ::testing::Test {
protected:
    std::unique_ptr<gba::GbaBios> bios = std::make_unique<gba::GbaBios>();
    std::vector<u8> good = kvtest::synthetic_bios(7);
    std::string good_sha1 = gba::sha1(good.data(), good.size()).hex();
    kvtest::TempDir dir;
};

TEST_F(GbaBiosTest, StartsEmptyAndReadsZero) {
    EXPECT_FALSE(bios->loaded);
    EXPECT_TRUE(bios->sha1_hex.empty());
    EXPECT_EQ(bios->read32(0), 0u);
}

TEST_F(GbaBiosTest, FileOfWrongSizeIsRefusedAndImageUntouched) {
    ASSERT_TRUE(bios->load_from_bytes(good.data(), good.size(), "", nullptr));
    for (size_t size : {size_t{16383}, size_t{16385}, size_t{0}}) {
        const std::string path = dir.file("bios_" + std::to_string(size) + ".bin");
        kvtest::write_bytes(path, std::vector<u8>(size, 0x5A));
        std::string error;
        EXPECT_FALSE(bios->load_from_file(path, "", &error));
        EXPECT_EQ(error, "BIOS size mismatch: expected 16384 bytes, got " + std::to_string(size));
        EXPECT_FALSE(bios->loaded);
        EXPECT_TRUE(bios->sha1_hex.empty());
        EXPECT_EQ(std::memcmp(bios->image, good.data(), good.size()), 0) << size;
        EXPECT_EQ(bios->read8(0), 0u);
    }
}

TEST_F(GbaBiosTest, SizeIsNotTruncatedTo32Bits) {
    // 4 GiB + 16 KiB: its low 32 bits alone would read as a 16 KiB file.
    const std::string path = dir.file("huge.bin");
    kvtest::write_bytes(path, {});
    std::error_code ec;
    std::filesystem::resize_file(path, (u64{1} << 32) + 16384, ec);
    if (ec) GTEST_SKIP() << "no sparse file here: " << ec.message();
    std::string error;
    EXPECT_FALSE(bios->load_from_file(path, "", &error));
    EXPECT_EQ(error, "BIOS size mismatch: expected 16384 bytes, got 4294983680");
    EXPECT_FALSE(bios->loaded);
}

TEST_F(GbaBiosTest, MissingFileOrFolder) {
    for (const std::string& path : {dir.file("absent.bin"), dir.path()}) {
        std::string error;
        EXPECT_FALSE(bios->load_from_file(path, "", &error));
        EXPECT_EQ(error, "open failed: " + path);
        EXPECT_FALSE(bios->loaded);
    }
}

TEST_F(GbaBiosTest, BytesSizeCheckComesBeforeNullCheck) {
    std::string error;
    EXPECT_FALSE(bios->load_from_bytes(nullptr, 16385, "", &error));
    EXPECT_EQ(error, "BIOS size mismatch: expected 16384 bytes, got 16385");
    EXPECT_FALSE(bios->load_from_bytes(nullptr, 16384, "", &error));
    EXPECT_EQ(error, "null BIOS image");
    EXPECT_FALSE(bios->load_from_bytes(nullptr, 16384, "", nullptr));
}

TEST_F(GbaBiosTest, ExpectedDigestAnyCase) {
    const std::string path = dir.file("bios.bin");
    kvtest::write_bytes(path, good);
    for (const std::string& expected : {std::string(), good_sha1, upper(good_sha1)}) {
        std::string error = "untouched";
        EXPECT_TRUE(bios->load_from_file(path, expected, &error)) << expected;
        EXPECT_EQ(error, "untouched");
        EXPECT_TRUE(bios->loaded);
        EXPECT_EQ(bios->sha1_hex, good_sha1);
        EXPECT_EQ(bios->read32(0), u32{good[0]} | (u32{good[1]} << 8) | (u32{good[2]} << 16) |
                                       (u32{good[3]} << 24));
    }
}

TEST_F(GbaBiosTest, DigestMismatchKeepsRejectedImageButReadsZero) {
    const std::vector<u8> other = kvtest::synthetic_bios(8);
    const std::string other_sha1 = gba::sha1(other.data(), other.size()).hex();
    std::string error;
    EXPECT_FALSE(bios->load_from_bytes(other.data(), other.size(), good_sha1, &error));
    EXPECT_EQ(error, "BIOS SHA-1 mismatch: got " + other_sha1 + " expected " + good_sha1);
    EXPECT_FALSE(bios->loaded);
    EXPECT_EQ(bios->sha1_hex, other_sha1);
    EXPECT_EQ(bios->image[0], other[0]);
    EXPECT_EQ(bios->read8(0), 0u);
    EXPECT_EQ(bios->read16(0), 0u);
    EXPECT_EQ(bios->read32(0), 0u);

    // A digest one character short never matches.
    EXPECT_FALSE(bios->load_from_bytes(good.data(), good.size(), good_sha1.substr(1), nullptr));
}

TEST_F(GbaBiosTest, ReadsStayInsideImage) {
    std::vector<u8> image(16384);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<u8>(i * 13 + 1);
    ASSERT_TRUE(bios->load_from_bytes(image.data(), image.size(), "", nullptr));
    auto le = [&](u32 at, int n) {
        u32 v = 0;
        for (int b = 0; b < n; ++b) v |= u32{image[at + b]} << (8 * b);
        return v;
    };
    EXPECT_EQ(bios->read8(0x3FFF), image[0x3FFF]);
    EXPECT_EQ(bios->read8(0x4000), 0u);
    EXPECT_EQ(bios->read16(1), le(1, 2));  // no alignment applied
    EXPECT_EQ(bios->read16(0x3FFE), le(0x3FFE, 2));
    EXPECT_EQ(bios->read16(0x3FFF), 0u);
    EXPECT_EQ(bios->read32(0x3FFC), le(0x3FFC, 4));
    EXPECT_EQ(bios->read32(0x3FFD), 0u);
    EXPECT_EQ(bios->read32(0xFFFFFFFFu), 0u);
}

}  // namespace
