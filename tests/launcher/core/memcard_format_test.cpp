// A blank memory-card image written as a new file, never over an old one.
#include "launcher/core/memcard_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "tests/support/test_support.h"

namespace {

TEST(MemcardFormat, NewFileHoldsTheBlankCard) {
    kvtest::TempDir dir;
    const std::string path = dir.file("card.mcd");
    ASSERT_EQ(latticeui_memcard_format_file(path.c_str()), 0);
    const std::vector<u8> card = kvtest::read_bytes(path);
    ASSERT_EQ(card.size(), 131072u);

    const auto frame = [&](int f) { return card.begin() + f * 128; };
    EXPECT_EQ(card[0], 'M');
    EXPECT_EQ(card[1], 'C');
    EXPECT_EQ(card[127], 0x0E);
    EXPECT_TRUE(std::equal(frame(0), frame(1), frame(63)));
    for (int f = 0; f < 64; ++f) {  // every frame's last byte seals bytes 0..126
        u8 x = 0;
        for (int i = 0; i < 127; ++i) x ^= frame(f)[i];
        EXPECT_EQ(frame(f)[127], x) << "frame " << f;
    }
    for (int f = 1; f <= 15; ++f) {  // directory: free entries
        EXPECT_EQ(frame(f)[0], 0xA0) << "frame " << f;
        EXPECT_EQ(frame(f)[127], 0xA0) << "frame " << f;
        EXPECT_EQ(frame(f)[8], 0xFF);
        EXPECT_EQ(frame(f)[9], 0xFF);
    }
    for (int f = 16; f <= 35; ++f) {
        EXPECT_TRUE(std::all_of(frame(f), frame(f) + 4, [](u8 b) { return b == 0xFF; })) << "frame " << f;
        EXPECT_EQ(frame(f)[127], 0x00);
    }
    EXPECT_TRUE(std::all_of(frame(36), frame(63), [](u8 b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(card.begin() + 8192, card.end(), [](u8 b) { return b == 0xFF; }));
}

TEST(MemcardFormat, RefusesWhateverIsAlreadyThere) {
    kvtest::TempDir dir;
    const std::string existing = dir.file("old.mcd");
    const std::vector<u8> old_bytes{1, 2, 3, 4, 5};
    kvtest::write_bytes(existing, old_bytes);
    EXPECT_EQ(latticeui_memcard_format_file(existing.c_str()), -1);
    EXPECT_EQ(kvtest::read_bytes(existing), old_bytes);

    std::filesystem::create_directory(dir.file("folder.mcd"));
    EXPECT_EQ(latticeui_memcard_format_file(dir.file("folder.mcd").c_str()), -1);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.mcd")));
    // No folder to hold it, no path at all.
    EXPECT_EQ(latticeui_memcard_format_file(dir.file("missing/card.mcd").c_str()), -1);
    EXPECT_EQ(latticeui_memcard_format_file(""), -1);
    EXPECT_EQ(latticeui_memcard_format_file(nullptr), -1);
}

}  // namespace
