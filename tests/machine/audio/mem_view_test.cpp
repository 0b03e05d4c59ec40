#include "machine/audio/mem_view.h"

#include <gtest/gtest.h>

#include <vector>

#include "src/platform/types.h"

namespace gba {
namespace {

TEST(MemView, MapsRegionsByTopByteWithMirrorsAndBounds) {
    std::vector<u8> rom(64), ewram(0x40000), iwram(0x8000);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<u8>(i);
    ewram[0x10] = 0xE1;
    iwram[0x7FFF] = 0x33;
    MemView v{rom.data(), rom.size(), ewram.data(), ewram.size(), iwram.data(), iwram.size()};

    u8 b = 0;
    EXPECT_TRUE(v.u8(0x02000010, b));
    EXPECT_EQ(b, 0xE1);
    EXPECT_TRUE(v.u8(0x02040010, b));  // mirror
    EXPECT_EQ(b, 0xE1);
    EXPECT_TRUE(v.u8(0x03FFFFFF, b));
    EXPECT_EQ(b, 0x33);
    EXPECT_TRUE(v.u8(0x0A000001, b));  // the second ROM mirror
    EXPECT_EQ(b, 1);
    EXPECT_FALSE(v.u8(0x0D000001, b));  // offset 0x1000001: past this image

    u32 w = 0xAAAAAAAA;
    EXPECT_TRUE(v.u32(0x08000001, w));  // unaligned
    EXPECT_EQ(w, 0x04030201u);
    EXPECT_TRUE(v.u32(0x0800003C, w));
    w = 0xAAAAAAAA;
    EXPECT_FALSE(v.u32(0x0800003D, w));  // runs past the ROM image
    EXPECT_EQ(w, 0xAAAAAAAAu);
    EXPECT_FALSE(v.u8(0x08000040, b));
    EXPECT_FALSE(v.u8(0x04000000, b));
    EXPECT_FALSE(v.u8(0x0E000000, b));

    EXPECT_EQ(v.slice(0x08000040, 0), rom.data() + 64);  // empty slice at the end
    EXPECT_EQ(v.slice(0x08000040, 1), nullptr);
    EXPECT_EQ(v.slice(0x03000000, 0x8000), iwram.data());

    MemView empty;
    EXPECT_FALSE(empty.u8(0x02000000, b));
    EXPECT_EQ(empty.slice(0x08000000, 0), nullptr);
}

}  // namespace
}  // namespace gba
