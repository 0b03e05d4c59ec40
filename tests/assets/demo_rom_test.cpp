#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

// The header rules every image the project builds must pass: a branch at 0,
// the fixed value 0x96 at 0xB2 and the complement of bytes 0xA0-0xBC at 0xBD.
void expect_valid_header(const std::vector<u8>& rom) {
    ASSERT_GE(rom.size(), 0xC0u);
    EXPECT_EQ(rom[3], 0xEA) << "no ARM branch at 0";
    EXPECT_EQ(rom[0xB2], 0x96);
    u8 sum = 0;
    for (size_t i = 0xA0; i <= 0xBC; ++i) sum = static_cast<u8>(sum + rom[i]);
    EXPECT_EQ(static_cast<u8>(-(sum + 0x19)), rom[0xBD]);
}

TEST(DemoRom, HeaderPassesTheChecksumRule) {
    std::vector<u8> rom = kvtest::read_bytes(kvtest::demo_rom_path());
    expect_valid_header(rom);
    EXPECT_EQ(std::string(rom.begin() + 0xA0, rom.begin() + 0xAC), "SUNVAULTDEMO");
    EXPECT_EQ(std::string(rom.begin() + 0xAC, rom.begin() + 0xB0), "KDMO");
}

TEST(TestRoms, SaveSignatureIsWordAligned) {
    std::vector<u8> rom = kvtest::read_bytes(kvtest::rom_path("signature_flash1m"));
    expect_valid_header(rom);
    const std::string text(rom.begin(), rom.end());
    size_t at = text.find("FLASH1M_V103");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(at % 4, 0u);
}

}  // namespace
