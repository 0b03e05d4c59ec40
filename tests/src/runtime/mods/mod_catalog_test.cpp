// The mod runtime's records and option values: the id rule, what a fresh
// runtime and new records hold, text order of versions, which values each
// kind of option accepts, and which value an option currently has.
#include "src/runtime/mods/mod_catalog.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "src/runtime/mods/mod_options.h"

namespace {

namespace mods = korvane::mods;

TEST(ModCatalog, IdRule) {
    struct Case {
        std::string id;
        bool valid;
    };
    const Case cases[] = {
        {"", false},
        {std::string(96, 'k'), true},
        {std::string(97, 'k'), false},
        {".", false},
        {".lead", false},
        {"trail.", false},
        {"a..b", true},
        {"-", true},
        {"_a_", true},
        {"0.1.2", true},
        {"Upper", false},
        {"with space", false},
        {"a/b", false},
        {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) EXPECT_EQ(mods::valid_id(c.id), c.valid) << c.id;

    // Every byte in the middle of an id: only a-z, 0-9, '-', '.' and '_' pass,
    // nothing of 0x80 and above.
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        EXPECT_EQ(mods::valid_id(std::string{'a', c, 'a'}), allowed) << byte;
    }
}

TEST(ModCatalog, FreshRecordsAndTextOrder) {
    const mods::Runtime fresh;
    for (const mods::Validation* v : {&fresh.validation, &fresh.committed}) {
        EXPECT_TRUE(v->ok);
        EXPECT_TRUE(v->diagnostics.empty());
        EXPECT_TRUE(v->plugins.empty());
    }
    EXPECT_FALSE(fresh.initialized);
    EXPECT_FALSE(fresh.adaptive_view);
    EXPECT_EQ(fresh.diagnostic_replay, -1);
    EXPECT_EQ(fresh.internal_resolution, 0);
    EXPECT_EQ(fresh.view_width, 0);
    EXPECT_EQ(&mods::state(), &mods::state());

    // Versions sort as text; keys compare as unsigned bytes, shorter first.
    mods::Runtime runtime;
    for (const char* version : {"9", "10", "1.9.0", "1.10.0"}) runtime.packages["demo"][version].version = version;
    runtime.packages["\xc3\xa9"];
    runtime.packages["demo-"];
    std::string versions;
    for (const auto& [version, package] : runtime.packages["demo"]) versions += version + " ";
    EXPECT_EQ(versions, "1.10.0 1.9.0 10 9 ");
    std::string ids;
    for (const auto& entry : runtime.packages) ids += entry.first + " ";
    EXPECT_EQ(ids, "demo demo- \xc3\xa9 ");

    const mods::Option option;
    EXPECT_EQ(option.type, mods::OptionType::boolean);
    EXPECT_EQ(option.default_value, "false");
    EXPECT_EQ(option.min, 0);
    EXPECT_EQ(option.max, 1);
    EXPECT_EQ(option.step, 1);
    const mods::Feature feature;
    EXPECT_EQ(feature.group, "General");
    EXPECT_FALSE(feature.default_enabled);
}

mods::Option option_of(mods::OptionType type, i64 min = 0, i64 max = 1, i64 step = 1) {
    mods::Option option;
    option.label = "Speed";
    option.type = type;
    option.min = min;
    option.max = max;
    option.step = step;
    return option;
}

TEST(ModOptionValues, EachKindAcceptsItsTexts) {
    constexpr i64 kMin = std::numeric_limits<i64>::min();
    constexpr i64 kMax = std::numeric_limits<i64>::max();
    mods::Option choice = option_of(mods::OptionType::choice);
    choice.choices = {{"a", "First"}, {"b", "Second"}};
    const mods::Option boolean = option_of(mods::OptionType::boolean);
    const mods::Option no_choices = option_of(mods::OptionType::choice);
    const mods::Option grid = option_of(mods::OptionType::integer, 0, 10, 3);
    const mods::Option plain = option_of(mods::OptionType::integer);
    const mods::Option whole_range = option_of(mods::OptionType::integer, kMin, kMax, 3);
    const mods::Option whole_range_even = option_of(mods::OptionType::integer, kMin, kMax, 2);

    const std::string bad_bool = "Speed must be true or false";
    const std::string bad_choice = "Speed has an unknown choice";
    const std::string bad_int = "Speed is outside its allowed range";
    struct Case {
        const mods::Option* option;
        std::string value;
        std::string error;  // empty: valid
    };
    const Case cases[] = {
        {&boolean, "true", ""},
        {&boolean, "false", ""},
        {&boolean, "True", bad_bool},
        {&boolean, "TRUE", bad_bool},
        {&boolean, "1", bad_bool},
        {&boolean, "yes", bad_bool},
        {&boolean, " true", bad_bool},
        {&choice, "a", ""},
        {&choice, "b", ""},
        {&choice, "A", bad_choice},
        {&choice, "c", bad_choice},
        {&choice, "First", bad_choice},
        {&no_choices, "", bad_choice},
        {&no_choices, "false", bad_choice},
        {&grid, "0", ""},
        {&grid, "3", ""},
        {&grid, "6", ""},
        {&grid, "+9", ""},
        {&grid, "10", bad_int},
        {&grid, "-3", bad_int},
        {&grid, "4", bad_int},
        {&grid, "", bad_int},
        {&plain, "0", ""},
        {&plain, "1", ""},
        {&plain, " 1 ", ""},
        {&plain, "2", bad_int},
        {&plain, "0x1", bad_int},
        {&plain, "1.0", bad_int},
        {&plain, "99999999999999999999", bad_int},
        // The distance from min spans the whole signed range: 2^64 - 1 is a
        // multiple of 3 but not of 2.
        {&whole_range, "9223372036854775807", ""},
        {&whole_range, "9223372036854775806", bad_int},
        {&whole_range, "-9223372036854775808", ""},
        {&whole_range_even, "9223372036854775807", bad_int},
        {&whole_range_even, "9223372036854775806", ""},
    };
    for (const Case& c : cases) {
        std::string error = "kept";
        EXPECT_EQ(mods::validate_option_value(*c.option, c.value, &error), c.error.empty()) << c.value;
        EXPECT_EQ(error, c.error.empty() ? "kept" : c.error) << c.value;
        EXPECT_EQ(mods::validate_option_value(*c.option, c.value, nullptr), c.error.empty()) << c.value;
    }

    // A grid no value can be on.
    for (const mods::Option& broken :
         {option_of(mods::OptionType::integer, 0, 10, 0), option_of(mods::OptionType::integer, 0, 10, -1),
          option_of(mods::OptionType::integer, 5, 4, 1)}) {
        for (const char* value : {"0", "4", "5", "10"}) {
            EXPECT_FALSE(mods::validate_option_value(broken, value, nullptr))
                << broken.min << ".." << broken.max << "/" << broken.step << " " << value;
        }
    }
}

TEST(ModOptionValues, CurrentValueIsTheStoredTextElseTheDefault) {
    mods::Runtime runtime;
    mods::Package package;
    package.id = "demo";
    package.version = "2.0";
    mods::Feature feature;
    feature.id = "speed";
    mods::Option level = option_of(mods::OptionType::choice);
    level.id = "level";
    level.default_value = "a";
    level.choices = {{"a", "A"}};
    const mods::Option flag = option_of(mods::OptionType::boolean);  // no default in its manifest

    // Nothing stored: the defaults, and the entries are made on the way.
    EXPECT_EQ(mods::option_value(runtime, package, feature, level), "a");
    EXPECT_EQ(mods::option_value(runtime, package, feature, flag), "false");
    ASSERT_EQ(runtime.selections.count("demo"), 1u);
    EXPECT_EQ(runtime.selections["demo"].version, "2.0");
    const mods::FeatureSelection& made = runtime.selections["demo"].features["speed"];
    EXPECT_FALSE(made.enabled);
    EXPECT_FALSE(made.enabled_set);
    EXPECT_TRUE(made.values.empty());

    // A stored choice the package no longer has is still the value; a chosen
    // version stays chosen.
    runtime.selections["demo"].version = "1.0";
    runtime.selections["demo"].features["speed"].values["level"] = "gone";
    EXPECT_EQ(mods::option_value(runtime, package, feature, level), "gone");
    EXPECT_EQ(runtime.selections["demo"].version, "1.0");
}

}  // namespace
