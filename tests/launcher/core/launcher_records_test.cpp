// The launcher's host records, the model and the mod provider records: one
// layout for C and C++, and text cells cut one way by every writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>

#include "tests/launcher/core/launcher_record_layout.h"

namespace {

TEST(LauncherRecords, CAndCppSeeTheSameLayout) {
#define KVTEST_ENTRY(T, m) KvRecordLayoutEntry{#T "." #m, offsetof(T, m), sizeof(((T*)0)->m)},
    const KvRecordLayoutEntry cpp[] = {KVTEST_LAUNCHER_LAYOUT(KVTEST_ENTRY)};
#undef KVTEST_ENTRY
    ASSERT_EQ(kvtest_c_record_layout_count, std::size(cpp));
    for (std::size_t i = 0; i < std::size(cpp); ++i) {
        SCOPED_TRACE(cpp[i].member);
        EXPECT_STREQ(kvtest_c_record_layout[i].member, cpp[i].member);
        EXPECT_EQ(kvtest_c_record_layout[i].offset, cpp[i].offset);
        EXPECT_EQ(kvtest_c_record_layout[i].size, cpp[i].size);
    }
    const std::size_t sizes[7] = KVTEST_RECORD_SIZES;
    for (int i = 0; i < 7; ++i) EXPECT_EQ(kvtest_c_record_sizes[i], sizes[i]) << "record " << i;
}

TEST(LauncherRecords, NetplayLaunchHeadSitsWherePeersReadIt) {
    // Both names are one 248-byte record: ready, session and slot first.
    static_assert(std::is_same_v<NetplayLaunchRecord, RecompLauncherCNetplayLaunch>);
    EXPECT_EQ(offsetof(NetplayLaunchRecord, ready), 0u);
    EXPECT_EQ(offsetof(NetplayLaunchRecord, session), 4u);
    EXPECT_EQ(offsetof(NetplayLaunchRecord, slot), 8u);
    EXPECT_EQ(sizeof(NetplayLaunchRecord), 248u);
}

// Cells of every record family, each written through safe_copy as a writer
// of that record does.
struct Cell {
    const char* name;
    char* cell;
    std::size_t size;
};

TEST(LauncherRecords, TextLongerThanItsCellIsCutToSizeMinusOneAndTerminated) {
    static RecompLauncherCSettings settings;
    static LauncherModel model;
    static RecompLauncherCBiosVerify bios;
    static RecompLauncherCModFeature feature;
    const Cell cells[] = {
        {"settings.solar_country", settings.solar_country, sizeof settings.solar_country},
        {"settings.rom_patch_crc32", settings.rom_patch_crc32, sizeof settings.rom_patch_crc32},
        {"settings.netplay_name", settings.netplay_name, sizeof settings.netplay_name},
        {"settings.bios_path", settings.bios_path, sizeof settings.bios_path},
        {"settings.memcard_path[0]", settings.memcard_path[0], sizeof settings.memcard_path[0]},
        {"model.rom_message", model.rom_message, sizeof model.rom_message},
        {"model.key_text[7][23]", model.key_text[7][23], sizeof model.key_text[7][23]},
        {"bios.message", bios.message, sizeof bios.message},
        {"feature.package_version", feature.package_version, sizeof feature.package_version},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.name);
        // A neighbour byte that must survive the write.
        char* const after = c.cell + c.size;
        const char sentinel = *after;
        for (const std::size_t length : {std::size_t{0}, c.size - 2, c.size - 1, c.size, c.size + 40}) {
            std::memset(c.cell, '#', c.size);
            const std::string text(length, 'x');
            EXPECT_EQ(safe_copy(c.cell, c.size, text.c_str()), std::min(length, c.size - 1));
            EXPECT_EQ(std::string(c.cell), text.substr(0, c.size - 1)) << "length " << length;
            EXPECT_EQ(*after, sentinel);
        }
    }
}

TEST(LauncherRecords, CutsCountBytesNotCharactersAndNullReadsAsEmpty) {
    char cell[8];
    // "é" is two bytes: seven bytes fit, so the fourth "é" is split.
    EXPECT_EQ(safe_copy(cell, sizeof cell, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"), 7u);
    EXPECT_EQ(std::memcmp(cell, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\0", 8), 0);
    std::memset(cell, '#', sizeof cell);
    EXPECT_EQ(safe_copy(cell, sizeof cell, nullptr), 0u);
    EXPECT_STREQ(cell, "");
    EXPECT_EQ(safe_copy(cell, 0, "abc"), 0u);  // no room at all: untouched
    EXPECT_EQ(cell[0], '\0');
    EXPECT_EQ(cell[1], '#');
}

TEST(LauncherRecords, ACUnitFillsTheRecordsTheSameWay) {
    char zip[16];
    kvtest_c_cut_postal_code("12345678901234567890", zip);
    EXPECT_STREQ(zip, "123456789012345");
    EXPECT_STREQ(kvtest_c_profile_id("Game Boy Advance"), "gba");
    EXPECT_STREQ(kvtest_c_profile_id(nullptr), "snes");
}

}  // namespace
