// The speed-run timer: frame counts as times, and the box drawn through a
// recording overlay in the game picture's bottom-right corner.
#include "game/layer/speedrun_timer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/layer/game_policy.h"
#include "game/layer/game_settings.h"
#include "launcher/core/launcher_i18n.h"
#include "src/runtime/host/host_overlay.h"

namespace {

using korvane::OverlayAlign;
using korvane::OverlayColor;
using korvane::OverlayPoint;
using korvane::OverlaySpace;

// Records what is drawn; a text is 0.5 x size wide per byte.
struct RecordingOverlay : korvane::HostOverlay {
    struct Fill {
        float x, y, w, h, rounding;
        u32 color;
        OverlaySpace space;
    };
    struct Text {
        float x, y, size;
        u32 color;
        std::string text;
        OverlayAlign align;
        OverlaySpace space;
    };
    korvane::OverlayRect rect{100, 50, 720, 480, 3};
    bool can_text = true;
    mutable int queries = 0;  // every call of any kind
    std::vector<Fill> fills;
    std::vector<Text> texts;

    static u32 packed(OverlayColor c) { return u32{c.r} | u32{c.g} << 8 | u32{c.b} << 16 | u32{c.a} << 24; }

    int drawable_width() const override { return ++queries, 1280; }
    int drawable_height() const override { return ++queries, 720; }
    korvane::OverlayRect game_rect() const override { return ++queries, rect; }
    int view_width() const override { return ++queries, 240; }
    int view_height() const override { return ++queries, 160; }
    float drawable_px_per_mm() const override { return ++queries, 4.0f; }
    korvane::OverlayInsets safe_insets() const override { return ++queries, korvane::OverlayInsets{}; }
    u32 host_ms() const override { return ++queries, 0u; }
    void to_drawable(float x, float y, OverlaySpace, float* ox, float* oy) const override {
        ++queries;
        *ox = x;
        *oy = y;
    }
    void line(float, float, float, float, float, OverlayColor, OverlaySpace) override { ++queries; }
    void polyline(const OverlayPoint*, u64, float, OverlayColor, OverlaySpace) override { ++queries; }
    void fill_rect(float x, float y, float w, float h, float rounding, OverlayColor color,
                   OverlaySpace space) override {
        ++queries;
        fills.push_back({x, y, w, h, rounding, packed(color), space});
    }
    void stroke_rect(float, float, float, float, float, float, OverlayColor, OverlaySpace) override { ++queries; }
    void fill_circle(float, float, float, OverlayColor, OverlaySpace) override { ++queries; }
    void stroke_circle(float, float, float, float, OverlayColor, OverlaySpace) override { ++queries; }
    void arc(float, float, float, float, float, float, OverlayColor, OverlaySpace) override { ++queries; }
    bool text_supported() const override { return ++queries, can_text; }
    void text(float x, float y, float size, OverlayColor color, const char* utf8, OverlayAlign align,
              OverlaySpace space) override {
        ++queries;
        texts.push_back({x, y, size, packed(color), utf8, align, space});
    }
    float text_width(const char* utf8, float size, OverlaySpace) const override {
        ++queries;
        return static_cast<float>(std::strlen(utf8)) * size * 0.5f;
    }
};

class SpeedrunTimer : public ::testing::Test {
protected:
    void SetUp() override {
        sunvault::g_run = {};
        sunvault::g_timer = 1;
        launcher_i18n_set_language("en");
    }
    void TearDown() override {
        sunvault::g_run = {};
        sunvault::g_timer = 0;
        launcher_i18n_set_language("");
    }
};

TEST(SpeedrunTimeText, FramesAsMinutesOrHours) {
    struct Case {
        u64 frames;
        const char* text;
    };
    const Case cases[] = {
        {0, "0:00.00"},           {1, "0:00.01"},          {2, "0:00.03"},          {60, "0:01.00"},
        {3600, "1:00.27"},        {35836, "9:59.99"},      {215040, "1:00:00.35"},  {214999, "59:59.66"},
        {1000000, "4:39:02.70"},  {2150400, "10:00:03.51"}, {~0ull, "51240955760304:18:36.15"},
    };
    for (const Case& c : cases) {
        char out[32];
        sunvault::format_run_time(c.frames, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.frames;
    }
    char small[5];
    sunvault::format_run_time(3600, small, sizeof small);
    EXPECT_STREQ(small, "1:00");
}

TEST_F(SpeedrunTimer, BoxSitsInTheBottomRightCornerWithTextSizedByThePictureHeight) {
    struct Case {
        int height;
        float size;
    };
    const Case cases[] = {{300, 14.0f}, {420, 14.0f}, {480, 16.0f}, {960, 32.0f}};
    sunvault::g_run.level_frames = 3600;
    sunvault::g_run.total_frames = 215040;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        RecordingOverlay overlay;
        overlay.rect = {100, 50, c.height * 3 / 2, c.height, 2};
        sunvault::draw_timer(&overlay);
        ASSERT_EQ(overlay.fills.size(), 1u);
        ASSERT_EQ(overlay.texts.size(), 2u) << "no last level yet";

        const float s = c.size, p = 0.4f * s;
        const float content = static_cast<float>(std::strlen("Total 1:00:00.35")) * s * 0.5f;
        const RecordingOverlay::Fill& box = overlay.fills[0];
        EXPECT_FLOAT_EQ(box.w, content + 2 * p);
        EXPECT_FLOAT_EQ(box.h, 2 * s * 1.15f + 2 * p);
        EXPECT_FLOAT_EQ(box.x + box.w, static_cast<float>(100 + overlay.rect.w) - p);
        EXPECT_FLOAT_EQ(box.y + box.h, static_cast<float>(50 + c.height) - p);
        EXPECT_FLOAT_EQ(box.rounding, 0.3f * s);
        EXPECT_EQ(box.color, 0xC0101020u);
        EXPECT_EQ(box.space, OverlaySpace::Drawable);

        const std::string rows[] = {"Level 1:00.27", "Total 1:00:00.35"};
        const u32 colors[] = {0xFF10E0A0u, 0xFFC0F0F0u};
        for (int i = 0; i < 2; ++i) {
            const RecordingOverlay::Text& t = overlay.texts[i];
            EXPECT_EQ(t.text, rows[i]);
            EXPECT_EQ(t.color, colors[i]);
            EXPECT_FLOAT_EQ(t.size, s);
            EXPECT_FLOAT_EQ(t.x, box.x + p);
            EXPECT_FLOAT_EQ(t.y, box.y + p + static_cast<float>(i) * 1.15f * s);
            EXPECT_EQ(t.align, OverlayAlign::Left);
            EXPECT_EQ(t.space, OverlaySpace::Drawable);
        }
    }
}

TEST_F(SpeedrunTimer, LastLevelRowOnceALevelWasLeftInTheLauncherLanguage) {
    sunvault::g_run.level_frames = 60;
    sunvault::g_run.total_frames = 1000000;
    sunvault::g_run.last_level_frames = 1;
    sunvault::g_run.levels_done = 1;
    struct Case {
        const char* language;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"en", {"Level 0:01.00", "Total 4:39:02.70", "Last 0:00.01"}},
        {"fr", {"Niveau 0:01.00", "Total 4:39:02.70", "Dernier 0:00.01"}},
        {"de", {"Level 0:01.00", "Gesamt 4:39:02.70", "Letzter 0:00.01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        launcher_i18n_set_language(c.language);
        RecordingOverlay overlay;
        sunvault::draw_timer(&overlay);
        ASSERT_EQ(overlay.fills.size(), 1u);
        ASSERT_EQ(overlay.texts.size(), 3u);
        std::vector<std::string> rows;
        for (const auto& t : overlay.texts) rows.push_back(t.text);
        EXPECT_EQ(rows, c.rows);
        const float s = 16.0f;
        EXPECT_FLOAT_EQ(overlay.fills[0].h, 3 * s * 1.15f + 2 * 0.4f * s);
        EXPECT_FLOAT_EQ(overlay.texts[2].y, overlay.fills[0].y + 0.4f * s + 2 * 1.15f * s);
        EXPECT_EQ(overlay.texts[2].color, 0xFFC0F0F0u);
    }
}

TEST_F(SpeedrunTimer, NothingDrawnWhenOffOrWithoutText) {
    sunvault::draw_timer(nullptr);

    sunvault::g_timer = 0;
    RecordingOverlay off;
    sunvault::draw_timer(&off);
    EXPECT_EQ(off.queries, 0);

    sunvault::g_timer = 1;
    RecordingOverlay no_text;
    no_text.can_text = false;
    sunvault::draw_timer(&no_text);
    EXPECT_EQ(no_text.queries, 1) << "only asked whether it draws text";
    EXPECT_TRUE(no_text.fills.empty());
    EXPECT_TRUE(no_text.texts.empty());
}

}  // namespace
