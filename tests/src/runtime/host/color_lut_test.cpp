// Colour correction: the screen models' golden colours, how strength and
// target change a table, the raw identity, the packed tables in both pixel
// orders, and how a screen name and KORVANE_SCREEN pick the model.
#include "src/runtime/host/color_lut.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "src/platform/env.h"

namespace {

using korvane::runtime::ColorLut;
using korvane::runtime::ColorSettings;
using korvane::runtime::ScreenKind;
using korvane::runtime::UploadPixelOrder;
using Rgb = std::array<u8, 3>;

// The index is a 15-bit colour: red in the low five bits, green in the next five, blue in the top
// five. Each entry takes three consecutive bytes, so index 31, pure red, reads bytes 93, 94 and
// 95. The table must exist, and the raw model has none.
Rgb entry(const ColorLut& lut, u32 index) {
    return {lut.rgb_table[index * 3], lut.rgb_table[index * 3 + 1], lut.rgb_table[index * 3 + 2]};
}

// Compares all kEntries * 3 bytes, so one channel that differs by one makes the tables unequal.
// Both tables must be non-null.
bool same_rgb_table(const ColorLut& a, const ColorLut& b) {
    return std::memcmp(a.rgb_table.get(), b.rgb_table.get(), ColorLut::kEntries * 3) == 0;
}

// Each byte is widened to u32 before its shift, and alpha is fully opaque. {1, 2, 3} gives
// 0xFF010203 here and 0xFF030201 from abgr.
u32 argb(Rgb c) { return 0xFF000000u | u32{c[0]} << 16 | u32{c[1]} << 8 | c[2]; }
u32 abgr(Rgb c) { return 0xFF000000u | u32{c[2]} << 16 | u32{c[1]} << 8 | c[0]; }

// A frame of four pixels: black, white, and two colours whose low three bits
// the table index drops (pure red and pure blue).
const std::vector<u8> kFrame = {0, 0, 0, 255, 255, 255, 250, 3, 1, 7, 0, 252};
// The expected index of each pixel in kFrame, made from the top five bits of each channel. 250, 3,
// 1 become 31, 0, 0, which is index 31; 7, 0, 252 become 0, 0, 31, which is 31 << 10.
const u32 kFrameIndex[] = {0, 0x7FFF, 31, 31u << 10};

TEST(ColorLut, ScreenModelsGiveTheirBlackAndWhiteInEveryPath) {
    struct Case {
        ScreenKind kind;
        Rgb black, white;
    };
    // Classic is the one model here whose white is not grey, so exchanged channels would already
    // show in its white entry.
    const Case cases[] = {
        {ScreenKind::Unlit, {66, 66, 66}, {245, 245, 245}},
        {ScreenKind::Frontlit, {48, 48, 48}, {245, 245, 245}},
        {ScreenKind::Backlit, {7, 7, 7}, {248, 248, 248}},
        {ScreenKind::Classic, {0, 0, 0}, {252, 238, 242}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // Strength -1.0 picks the model's default, so the golden colours hold for that strength.
        // The packed table is built as ARGB, which makes the call with true below ask for the
        // order the table was not built in.
        const ColorLut lut({c.kind, -1.0, 0}, UploadPixelOrder::Argb8888);
        // An assertion rather than an expectation, because entry would read through a null table
        // on the next lines.
        ASSERT_TRUE(lut.rgb_table);
        EXPECT_FALSE(lut.identity);
        EXPECT_EQ(entry(lut, 0), c.black);
        EXPECT_EQ(entry(lut, 0x7FFF), c.white);

        // The RGB path and both packed paths agree with the table, pixel by
        // pixel, for the table's own order and the other one.
        std::vector<u8> rgb(kFrame.size());
        // The same four pixels are passed as 2x2, 4x1 and 1x4. Rows follow each other without
        // padding, so the shape must not change which output belongs to which pixel.
        lut.map_rgb888(kFrame.data(), rgb.data(), 2, 2);
        u32 packed[4], swapped[4];
        lut.map_packed8888(kFrame.data(), packed, 4, 1, false);
        lut.map_packed8888(kFrame.data(), swapped, 1, 4, true);
        for (int p = 0; p < 4; ++p) {
            const Rgb want = entry(lut, kFrameIndex[p]);
            EXPECT_EQ((Rgb{rgb[p * 3], rgb[p * 3 + 1], rgb[p * 3 + 2]}), want) << p;
            EXPECT_EQ(packed[p], argb(want)) << p;
            EXPECT_EQ(swapped[p], abgr(want)) << p;
        }
    }
}

TEST(ColorLut, StrengthAndTargetShapeTheTable) {
    // The tables are returned by pointer so that a temporary one can be used directly in an
    // expectation. It lives until the end of the full expression, and entry hands back a copy of
    // the colour.
    auto lut = [](ScreenKind kind, double strength, int target = 0) {
        return std::make_unique<ColorLut>(ColorSettings{kind, strength, target}, UploadPixelOrder::None);
    };
    // Strength above 1 counts as 1; a negative one picks the model's default.
    EXPECT_TRUE(same_rgb_table(*lut(ScreenKind::Unlit, 5.0), *lut(ScreenKind::Unlit, 1.0)));
    EXPECT_FALSE(same_rgb_table(*lut(ScreenKind::Unlit, 1.0), *lut(ScreenKind::Unlit, 0.7)));
    // The defaults are 0.7 for Unlit and 0.15 for Frontlit. The -0.5 on the next line shows that
    // any negative value means the default, not just -1.
    EXPECT_TRUE(same_rgb_table(*lut(ScreenKind::Unlit, -1.0), *lut(ScreenKind::Unlit, 0.7)));
    EXPECT_TRUE(same_rgb_table(*lut(ScreenKind::Frontlit, -0.5), *lut(ScreenKind::Frontlit, 0.15)));
    // Strength has no effect on Backlit and Classic: both ends of its range give the same bytes.
    EXPECT_TRUE(same_rgb_table(*lut(ScreenKind::Backlit, 0.0), *lut(ScreenKind::Backlit, 1.0)));
    EXPECT_TRUE(same_rgb_table(*lut(ScreenKind::Classic, 0.0), *lut(ScreenKind::Classic, 1.0)));

    // A darker screen shows a mid grey darker.
    const u32 mid_grey = 16 | 16 << 5 | 16 << 10;
    // Level 16 of 31 in each channel gives index 16 + 512 + 16384 = 16912. Strength 0 is a real
    // setting here, distinct from the negative default.
    EXPECT_LT(entry(*lut(ScreenKind::Unlit, 1.0), mid_grey)[0], entry(*lut(ScreenKind::Unlit, 0.0), mid_grey)[0]);

    // Both targets share the white point, so greys keep their value while
    // the wider Display-P3 gamut needs less of its primaries for the screen's red.
    const auto srgb = lut(ScreenKind::Backlit, -1.0, 0);
    const auto p3 = lut(ScreenKind::Backlit, -1.0, 1);
    EXPECT_EQ(entry(*srgb, mid_grey), entry(*p3, mid_grey));
    EXPECT_EQ(entry(*srgb, 0x7FFF), entry(*p3, 0x7FFF));
    // Index 31 is full red without green or blue. The strict comparisons need the target to change
    // both channels, in opposite directions.
    EXPECT_LT(entry(*p3, 31)[0], entry(*srgb, 31)[0]);
    EXPECT_GT(entry(*p3, 31)[1], entry(*srgb, 31)[1]);
}

TEST(ColorLut, RawPassesPixelsUnchanged) {
    for (UploadPixelOrder order : {UploadPixelOrder::None, UploadPixelOrder::Argb8888, UploadPixelOrder::Abgr8888}) {
        // Strength 0.5 and target 1 are set on purpose: the raw model has to ignore both, along
        // with the requested order.
        ColorLut lut({ScreenKind::Raw, 0.5, 1}, order);
        EXPECT_TRUE(lut.identity);
        EXPECT_FALSE(lut.rgb_table);
        EXPECT_FALSE(lut.packed_table);
        EXPECT_EQ(lut.packed_order, UploadPixelOrder::None);
        // Asking for a packed table later must not create one either, or an identity table would
        // start to hold upload data.
        lut.build_upload_table(UploadPixelOrder::Abgr8888);
        EXPECT_FALSE(lut.packed_table);

        std::vector<u8> rgb(kFrame.size());
        lut.map_rgb888(kFrame.data(), rgb.data(), 4, 1);
        EXPECT_EQ(rgb, kFrame);
        // Source and destination are the same buffer here, so the identity path has to work in
        // place.
        lut.map_rgb888(rgb.data(), rgb.data(), 4, 1);
        EXPECT_EQ(rgb, kFrame);
        u32 packed[4], swapped[4];
        lut.map_packed8888(kFrame.data(), packed, 2, 2, false);
        lut.map_packed8888(kFrame.data(), swapped, 2, 2, true);
        for (int p = 0; p < 4; ++p) {
            // Raw keeps all eight bits of a channel, where the table index keeps five. 250, 3, 1
            // therefore packs to 0xFFFA0301, or 0xFF0103FA when swapped.
            const Rgb source{kFrame[p * 3], kFrame[p * 3 + 1], kFrame[p * 3 + 2]};
            EXPECT_EQ(packed[p], argb(source));
            EXPECT_EQ(swapped[p], abgr(source));
        }
    }
}

TEST(ColorLut, PackedTableFollowsTheLastOrderAndEmptySizesWriteNothing) {
    ColorLut lut({ScreenKind::Frontlit, -1.0, 0}, UploadPixelOrder::Abgr8888);
    ASSERT_TRUE(lut.packed_table);
    EXPECT_EQ(lut.packed_order, UploadPixelOrder::Abgr8888);
    EXPECT_EQ(lut.packed_table[31], abgr(entry(lut, 31)));
    // A request for None is not a request to drop the table: the earlier order stays. The request
    // after it replaces the table with one in the new order.
    lut.build_upload_table(UploadPixelOrder::None);
    EXPECT_EQ(lut.packed_order, UploadPixelOrder::Abgr8888);
    lut.build_upload_table(UploadPixelOrder::Argb8888);
    EXPECT_EQ(lut.packed_order, UploadPixelOrder::Argb8888);
    EXPECT_EQ(lut.packed_table[31], argb(entry(lut, 31)));

    // The 7s and 9s are sentinels, with room for two pixels in each buffer. Any write by the calls
    // below would replace them.
    u32 out[2] = {7, 7};
    std::vector<u8> rgb(6, 9);
    // Each size has a side that is zero or negative. For {-2, -1} the product is +2, so a check of
    // the area alone would let two pixels through.
    for (auto [w, h] : {std::pair{0, 2}, {2, 0}, {-1, 2}, {-2, -1}}) {
        lut.map_packed8888(kFrame.data(), out, w, h, false);
        lut.map_rgb888(kFrame.data(), rgb.data(), w, h);
    }
    EXPECT_EQ(out[0], 7u);
    EXPECT_EQ(rgb, std::vector<u8>(6, 9));
}

TEST(ColorLut, ScreenNamesAndTheScreenSwitch) {
    struct NameCase {
        const char* name;
        std::optional<ScreenKind> kind;
    };
    const NameCase names[] = {
        {"raw", ScreenKind::Raw},          {"unlit", ScreenKind::Unlit},     {"frontlit", ScreenKind::Frontlit},
        {"backlit", ScreenKind::Backlit},  {"classic", ScreenKind::Classic}, {"Frontlit", std::nullopt},
        {"front", std::nullopt},           {"", std::nullopt},               {"unlit ", std::nullopt},
    };
    for (const NameCase& c : names) {
        // Starts as Classic so that a refused name can be seen to leave the output untouched.
        // Matching is exact: capitals, a prefix, a trailing space and the empty string are all
        // refused.
        ScreenKind kind = ScreenKind::Classic;
        EXPECT_EQ(korvane::runtime::screen_kind_from_name(c.name, kind), c.kind.has_value()) << c.name;
        EXPECT_EQ(kind, c.kind.value_or(ScreenKind::Classic)) << c.name;
    }

    struct ResolveCase {
        const char* name;
        const char* screen;  // KORVANE_SCREEN, null when unset
        ScreenKind kind;
    };
    // KORVANE_SCREEN wins over the argument when it holds a known name. An unknown or empty value
    // falls back to the argument, and a null or unknown argument gives Raw.
    const ResolveCase resolves[] = {
        {nullptr, nullptr, ScreenKind::Raw},        {"unlit", nullptr, ScreenKind::Unlit},
        {"bogus", nullptr, ScreenKind::Raw},        {nullptr, "backlit", ScreenKind::Backlit},
        {"classic", "backlit", ScreenKind::Backlit}, {"frontlit", "Backlit", ScreenKind::Frontlit},
        {"frontlit", "", ScreenKind::Frontlit},
    };
    // The variable belongs to the whole process, so its value is kept and put back at the end,
    // with unset kept apart from empty.
    const std::optional<std::string> saved = korvane::platform::env_get("KORVANE_SCREEN");
    for (const ResolveCase& c : resolves) {
        // Every case sets or clears the variable, since the value from the case before would
        // otherwise still apply.
        if (c.screen) korvane::platform::env_set("KORVANE_SCREEN", c.screen);
        else korvane::platform::env_unset("KORVANE_SCREEN");
        const ColorSettings s = korvane::runtime::resolve_color_settings(c.name);
        EXPECT_EQ(s.kind, c.kind) << (c.name ? c.name : "null") << " / " << (c.screen ? c.screen : "unset");
        // Resolving picks only the model: strength stays at the negative value that means the
        // model's own default, and the target stays 0.
        EXPECT_EQ(s.strength, -1.0);
        EXPECT_EQ(s.target, 0);
    }
    if (saved) korvane::platform::env_set("KORVANE_SCREEN", *saved);
    else korvane::platform::env_unset("KORVANE_SCREEN");
}

}  // namespace
