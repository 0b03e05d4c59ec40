// The display form of texts with the real colour emoji renderer and the
// packaged font: sprites with the font's pictures, sequences the font cannot
// draw kept as their bytes, and the sprites' glyphs in the rebuilt atlas.
#include "launcher/ui/emoji_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "launcher/ui/launcher_fonts.h"
#include "tests/launcher/emoji_font_dir.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"

namespace {

void clear_emoji_sprites() {
    g_emoji_sprites.clear();
    g_emoji_lookup.clear();
    g_emoji_px = 0;
    g_emoji_sprite_bytes = 0;
    g_emoji_atlas_dirty = false;
}

TEST(EmojiTextRenderer, SpritesFromTheColourFont) {
    kvtest::EmojiProgramDir font;
    kvtest::LauncherUi ui(800, 600);
    clear_emoji_sprites();
    apply_scale(ui.theme, 1.0f, "", nullptr, nullptr, nullptr);
    ASSERT_GT(g_emoji_px, 0);

    const std::string grin = "\xF0\x9F\x98\x80";
    const std::string flag = "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8";  // U S
    const std::string unknown = "\xF0\x9F\x9B\x98";                // U+1F6D8, not in the font
    const std::string text = "gg " + grin + " " + flag + " " + unknown;
    char out[128];
    emoji_display(text.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), "gg \xEE\x80\x80 \xEE\x80\x81 " + unknown);
    ASSERT_EQ(g_emoji_sprites.size(), 3u);
    EXPECT_TRUE(g_emoji_atlas_dirty);
    for (int i = 0; i < 2; ++i) {
        const EmojiSprite& s = g_emoji_sprites[static_cast<size_t>(i)];
        SCOPED_TRACE(s.text);
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(s.height, g_emoji_px);
        EXPECT_EQ(s.pixels.size(), static_cast<size_t>(s.width) * s.height * 4);
    }
    EXPECT_FALSE(g_emoji_sprites[2].ok);
    char back[korvane_launcher_ui::kEmojiTextBuffer];
    emoji_restore(out, back);
    EXPECT_EQ(std::string(back), text);

    // The next rebuild gives the two pictures their glyphs, in colour.
    apply_scale(ui.theme, 1.0f, "", nullptr, nullptr, nullptr);
    EXPECT_FALSE(g_emoji_atlas_dirty);
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int tw = 0, th = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &tw, &th);
    const EmojiSprite& face = g_emoji_sprites[0];
    ASSERT_GE(face.atlas_glyph, 0);
    ASSERT_NE(ImGui::GetIO().FontDefault->FindGlyphNoFallback(0xE000), nullptr);
    EXPECT_EQ(ImGui::GetIO().FontDefault->FindGlyphNoFallback(0xE002), nullptr);
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(face.atlas_glyph);
    const unsigned char* mid = pixels + (static_cast<size_t>(r->Y + face.height / 2) * tw + r->X + face.width / 4) * 4;
    EXPECT_GT(std::max({mid[0], mid[1], mid[2]}) - std::min({mid[0], mid[1], mid[2]}), 100) << "yellow, not grey";
    clear_emoji_sprites();
}

}  // namespace
