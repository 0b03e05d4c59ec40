#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "machine/core/save_config.h"
#include "src/platform/env.h"

namespace {

using gba::SaveType;
using korvane::SaveConfiguration;
using korvane::SaveTypeSource;

TEST(SaveType, Names) {
    EXPECT_STREQ(gba::save_type_name(SaveType::Unknown), "unknown");
    EXPECT_STREQ(gba::save_type_name(SaveType::Sram), "SRAM");
    EXPECT_STREQ(gba::save_type_name(SaveType::Flash64K), "Flash 64KB (512 Kbit)");
    EXPECT_STREQ(gba::save_type_name(SaveType::Flash128K), "Flash 128KB (1 Mbit)");
    EXPECT_STREQ(gba::save_type_name(SaveType::Eeprom), "EEPROM");
    EXPECT_STREQ(gba::save_type_name(static_cast<SaveType>(5)), "?");

    EXPECT_STREQ(korvane::save_type_source_name(SaveTypeSource::RomSignature), "rom-signature");
    EXPECT_STREQ(korvane::save_type_source_name(SaveTypeSource::GameConfig), "game-config");
    EXPECT_STREQ(korvane::save_type_source_name(SaveTypeSource::Environment), "environment");
    EXPECT_STREQ(korvane::save_type_source_name(static_cast<SaveTypeSource>(3)), "unknown");
}

TEST(ParseSaveType, Words) {
    struct Case {
        const char* text;
        std::optional<SaveType> type;
    };
    const Case cases[] = {
        {"sram", SaveType::Sram},           {"SRAM", SaveType::Sram},
        {"eeprom", SaveType::Eeprom},       {"EePrOm", SaveType::Eeprom},
        {"flash512", SaveType::Flash64K},   {"FLASH1M", SaveType::Flash128K},
        {"flash1m", SaveType::Flash128K},   {"", std::nullopt},
        {" sram", std::nullopt},            {"sram ", std::nullopt},
        {"flash", std::nullopt},            {"flash64k", std::nullopt},
        {"unknown", std::nullopt},          {"eeprom512", std::nullopt},
    };
    for (const Case& c : cases) {
        SaveType out = static_cast<SaveType>(99);
        EXPECT_EQ(korvane::parse_save_type(c.text, &out), c.type.has_value()) << '"' << c.text << '"';
        EXPECT_EQ(out, c.type.value_or(static_cast<SaveType>(99))) << '"' << c.text << '"';
    }
    EXPECT_FALSE(korvane::parse_save_type("sram", nullptr));
}

TEST(SaveSizes, DefaultsAndPermitted) {
    struct Case {
        SaveType type;
        u64 default_size;
        std::vector<u64> permitted;
    };
    const Case cases[] = {
        {SaveType::Unknown, 0, {0}},
        {SaveType::Sram, 32768, {32768}},
        {SaveType::Flash64K, 65536, {65536}},
        {SaveType::Flash128K, 131072, {131072}},
        {SaveType::Eeprom, 8192, {512, 8192}},
        {static_cast<SaveType>(7), 0, {}},
    };
    const u64 probes[] = {0, 512, 8192, 32768, 65536, 131072, 1};
    for (const Case& c : cases) {
        EXPECT_EQ(korvane::default_save_size(c.type), c.default_size);
        for (u64 size : probes) {
            const bool permitted = std::find(c.permitted.begin(), c.permitted.end(), size) != c.permitted.end();
            EXPECT_EQ(korvane::valid_save_size(c.type, size), permitted)
                << gba::save_type_name(c.type) << " size " << size;
        }
    }
}

TEST(ResolveSaveConfiguration, StrongestSourceWins) {
    struct Case {
        const char* name;
        SaveType rom;
        std::optional<SaveType> config;
        u64 config_size;
        const char* env;
        SaveConfiguration expect;
    };
    const Case cases[] = {
        {"env over config", SaveType::Sram, SaveType::Eeprom, 0, "FLASH1M",
         {SaveType::Flash128K, 131072, SaveTypeSource::Environment}},
        {"config over rom", SaveType::Sram, SaveType::Flash64K, 0, nullptr,
         {SaveType::Flash64K, 65536, SaveTypeSource::GameConfig}},
        {"rom", SaveType::Flash128K, std::nullopt, 0, nullptr,
         {SaveType::Flash128K, 131072, SaveTypeSource::RomSignature}},
        {"config eeprom 512", SaveType::Unknown, SaveType::Eeprom, 512, nullptr,
         {SaveType::Eeprom, 512, SaveTypeSource::GameConfig}},
        {"config eeprom default", SaveType::Unknown, SaveType::Eeprom, 0, nullptr,
         {SaveType::Eeprom, 8192, SaveTypeSource::GameConfig}},
        {"env eeprom, configured size", SaveType::Sram, std::nullopt, 512, "eeprom",
         {SaveType::Eeprom, 512, SaveTypeSource::Environment}},
        {"nothing at all", SaveType::Unknown, std::nullopt, 0, nullptr,
         {SaveType::Unknown, 0, SaveTypeSource::RomSignature}},
    };
    for (const Case& c : cases) {
        SaveConfiguration out{SaveType::Unknown, 12345, SaveTypeSource::GameConfig};
        std::string error = "untouched";
        EXPECT_TRUE(korvane::resolve_save_configuration(c.rom, c.config, c.config_size, c.env, &out, &error))
            << c.name << ": " << error;
        EXPECT_EQ(error, "untouched") << c.name;
        EXPECT_EQ(out.type, c.expect.type) << c.name;
        EXPECT_EQ(out.size, c.expect.size) << c.name;
        EXPECT_EQ(out.source, c.expect.source) << c.name;
    }
}

TEST(ResolveSaveConfiguration, Failures) {
    struct Case {
        SaveType rom;
        std::optional<SaveType> config;
        u64 config_size;
        const char* env;
        const char* error;
    };
    const Case cases[] = {
        {SaveType::Sram, std::nullopt, 0, "",
         "unknown KORVANE_SAVE_TYPE=\"\" (expected sram|eeprom|flash512|flash1m)"},
        // An unknown word is not replaced by a weaker source.
        {SaveType::Sram, SaveType::Sram, 0, " sram",
         "unknown KORVANE_SAVE_TYPE=\" sram\" (expected sram|eeprom|flash512|flash1m)"},
        {SaveType::Unknown, std::nullopt, 32768, "eeprom",
         "save size 32768 is incompatible with EEPROM (expected 512 or 8192)"},
        {SaveType::Unknown, std::nullopt, 8192, nullptr, "save size 8192 is incompatible with unknown (expected 0)"},
        {SaveType::Unknown, SaveType::Sram, 65536, nullptr, "save size 65536 is incompatible with SRAM (expected 32768)"},
        {SaveType::Flash64K, std::nullopt, 131072, nullptr,
         "save size 131072 is incompatible with Flash 64KB (512 Kbit) (expected 65536)"},
        {SaveType::Unknown, SaveType::Flash128K, 65536, nullptr,
         "save size 65536 is incompatible with Flash 128KB (1 Mbit) (expected 131072)"},
        {SaveType::Unknown, static_cast<SaveType>(9), 0, nullptr, "save size 0 is incompatible with ? (expected 0)"},
    };
    for (const Case& c : cases) {
        SaveConfiguration out{SaveType::Sram, 777, SaveTypeSource::GameConfig};
        std::string error;
        EXPECT_FALSE(korvane::resolve_save_configuration(c.rom, c.config, c.config_size, c.env, &out, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(out.type, SaveType::Sram);
        EXPECT_EQ(out.size, 777u);
        EXPECT_EQ(out.source, SaveTypeSource::GameConfig);
    }

    std::string error;
    EXPECT_FALSE(korvane::resolve_save_configuration(SaveType::Sram, std::nullopt, 0, nullptr, nullptr, &error));
    EXPECT_EQ(error, "save configuration output is null");
    EXPECT_FALSE(korvane::resolve_save_configuration(SaveType::Sram, std::nullopt, 0, "x", nullptr, nullptr));
}

TEST(ResolveSaveConfiguration, EnvironmentValueIsPassedAsSet) {
    namespace platform = korvane::platform;
    const std::optional<std::string> saved = platform::env_get("KORVANE_SAVE_TYPE");

    ASSERT_TRUE(platform::env_unset("KORVANE_SAVE_TYPE"));
    EXPECT_EQ(korvane::save_type_environment_value(), nullptr);

    ASSERT_TRUE(platform::env_set("KORVANE_SAVE_TYPE", ""));
    const char* empty = korvane::save_type_environment_value();
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");

    ASSERT_TRUE(platform::env_set("KORVANE_SAVE_TYPE", "Flash512"));
    SaveConfiguration out;
    EXPECT_TRUE(korvane::resolve_save_configuration(SaveType::Eeprom, SaveType::Sram, 0,
                                                    korvane::save_type_environment_value(), &out, nullptr));
    EXPECT_EQ(out.type, SaveType::Flash64K);
    EXPECT_EQ(out.source, SaveTypeSource::Environment);

    if (saved) {
        platform::env_set("KORVANE_SAVE_TYPE", *saved);
    } else {
        platform::env_unset("KORVANE_SAVE_TYPE");
    }
}

}  // namespace
