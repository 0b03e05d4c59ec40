// Colour emoji sprites in the font atlas, over a renderer that draws plain
// squares: custom glyphs of the body font (the built-in one too), drawn
// again only when the body's pixel size changes, and the 8 MiB budget.
#include <gtest/gtest.h>

#include <string>

#include "launcher/ui/launcher_fonts.h"
#include "tests/launcher/ui/emoji_renderer_fake.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"

namespace {

void add_sprites(int count) {
    g_emoji_sprites.clear();
    g_emoji_lookup.clear();
    for (int i = 0; i < count; ++i) {
        EmojiSprite s;
        s.text = std::string(1, static_cast<char>('a' + i));
        s.code_point = korvane_launcher_ui::kEmojiGlyphBase + static_cast<std::uint32_t>(i);
        g_emoji_lookup[s.text] = i;
        g_emoji_sprites.push_back(s);
    }
    g_emoji_px = 0;
    g_emoji_atlas_dirty = true;
}

TEST(LauncherEmojiSprites, CustomGlyphsOfTheBuiltInBodyFont) {
    kvtest::LauncherUi ui(800, 600);
    kvtest::emoji_fake_side = 0;
    add_sprites(2);
    kvtest::emoji_fake_renders = 0;
    apply_scale(ui.theme, 1.0f, "", nullptr, nullptr, nullptr);
    const int px = static_cast<int>(ui.theme.font_body + 0.5f);
    EXPECT_EQ(g_emoji_px, px);
    EXPECT_EQ(kvtest::emoji_fake_renders, 2);
    EXPECT_FALSE(g_emoji_atlas_dirty);

    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ImFont* body = ImGui::GetIO().FontDefault;
    unsigned char* pixels = nullptr;
    int tw = 0, th = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &tw, &th);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const EmojiSprite& s = g_emoji_sprites[static_cast<size_t>(i)];
        ASSERT_TRUE(s.ok);
        ASSERT_GE(s.atlas_glyph, 0);
        const ImFontGlyph* glyph = body->FindGlyphNoFallback(static_cast<ImWchar>(0xE000 + i));
        ASSERT_NE(glyph, nullptr);
        EXPECT_FLOAT_EQ(glyph->AdvanceX, static_cast<float>(px + 1));
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(s.atlas_glyph);
        // The sprite's colour is in the atlas where its rectangle was packed.
        const unsigned char* p = pixels + (static_cast<size_t>(r->Y + px / 2) * tw + r->X + px / 2) * 4;
        EXPECT_EQ(p[0], static_cast<unsigned char>('a' + i));
        EXPECT_EQ(p[1], 0x40);
        EXPECT_EQ(p[3], 0xFF);
    }

    // The same body size draws nothing again; a new scale does.
    apply_scale(ui.theme, 1.0f, "", nullptr, nullptr, nullptr);
    EXPECT_EQ(kvtest::emoji_fake_renders, 2);
    apply_scale(ui.theme, 2.0f, "", nullptr, nullptr, nullptr);
    EXPECT_EQ(kvtest::emoji_fake_renders, 4);
    EXPECT_EQ(g_emoji_px, static_cast<int>(ui.theme.font_body * 2.0f + 0.5f));
    g_emoji_sprites.clear();
    g_emoji_lookup.clear();
    g_emoji_px = 0;
}

TEST(LauncherEmojiSprites, BudgetStopsRenderingPastItsLimit) {
    kvtest::LauncherUi ui(800, 600);
    kvtest::emoji_fake_side = 600;  // 1,440,000 bytes a picture
    add_sprites(8);
    kvtest::emoji_fake_renders = 0;
    kvtest::emoji_fake_bytes = 0;
    apply_scale(ui.theme, 1.0f, "", nullptr, nullptr, nullptr);
    // Five pictures leave 7,200,000 bytes, within 0x7FFFFF, so a sixth is
    // drawn (8,640,000); after it no more.
    EXPECT_EQ(kvtest::emoji_fake_renders, 6);
    EXPECT_EQ(g_emoji_sprite_bytes, 6u * 1440000u);
    for (size_t i = 0; i < g_emoji_sprites.size(); ++i) {
        EXPECT_EQ(g_emoji_sprites[i].ok, i < 6) << i;
        EXPECT_EQ(g_emoji_sprites[i].atlas_glyph >= 0, i < 6) << i;
    }

    // A picture wider than any atlas keeps its pixels but gets no glyph
    // (ImGui would stop the program on a rectangle it cannot pack).
    kvtest::emoji_fake_side = 4100;
    add_sprites(1);
    apply_scale(ui.theme, 1.0f, "", nullptr, nullptr, nullptr);
    EXPECT_TRUE(g_emoji_sprites[0].ok);
    EXPECT_EQ(g_emoji_sprites[0].atlas_glyph, -1);
    EXPECT_EQ(ImGui::GetIO().FontDefault->FindGlyphNoFallback(0xE000), nullptr);

    kvtest::emoji_fake_side = 0;
    g_emoji_sprites.clear();
    g_emoji_lookup.clear();
    g_emoji_px = 0;
    apply_scale(ui.theme, 1.0f, "", nullptr, nullptr, nullptr);
}

}  // namespace
