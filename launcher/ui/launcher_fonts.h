// The services every launcher screen relies on: asset paths, the font atlas
// and style rebuilt from the theme at the interface scale (with colour emoji
// as custom glyphs), and the backdrop painted behind every window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "launcher/core/launcher_image.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/ui/imgui_compat.h"

// The theme of the running loop and the backdrop picture; set by the window
// loop (tests set them directly).
extern const LauncherTheme* g_th;
extern LauncherTexture g_backdrop;

// The bold and title fonts of the current atlas (null when their file is
// missing); the body font is the atlas's default font.
extern ImFont* g_font_bold;
extern ImFont* g_font_title;
// The bold font, else the current one.
inline ImFont* bold_font() { return g_font_bold != nullptr ? g_font_bold : ImGui::GetFont(); }
// The bold and title font files, resolved by the window loop.
extern std::string g_font_bold_path;
extern std::string g_font_title_path;

// One colour emoji sequence shown so far, drawn as a custom glyph.
struct EmojiSprite {
    std::string text;            // the sequence, UTF-8
    std::uint32_t code_point = 0;  // kEmojiGlyphBase + index
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // width x height x 4, RGBA
    bool ok = false;              // pixels present
    int atlas_glyph = -1;         // the atlas's custom rectangle, -1 none
};
extern std::vector<EmojiSprite> g_emoji_sprites;
// Looked up by the sequence's bytes without making a string of them.
struct EmojiKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};
using EmojiLookup = std::unordered_map<std::string, int, EmojiKeyHash, std::equal_to<>>;
extern EmojiLookup g_emoji_lookup;
extern int g_emoji_px;                     // pixel size the sprites were drawn at
extern std::uint64_t g_emoji_sprite_bytes; // no more are drawn past kEmojiSpriteBudget
extern bool g_emoji_atlas_dirty;           // a sprite was added since the last rebuild
inline constexpr std::uint64_t kEmojiSpriteBudget = 0x7FFFFF;

// A relative asset name joined to the launcher's program folder with one
// slash; absolute names ("/x", "\x", "C:/x", "C:\x") kept. Backslashes
// become slashes.
std::string asset(const char* relative);

// Rebuilds the atlas and the style for `scale` (0 or less: 1). Fonts are
// rasterised at their size x scale and drawn at 1 / scale, so sizes stay in
// logical pixels; files that do not open are skipped (the built-in font
// stands in for the body). The emoji outline font cannot be used with 16-bit
// characters and is not merged.
void apply_scale(const LauncherTheme& theme, float scale, const char* body_path, const char* japanese_path,
                 const char* symbols_path, const char* emoji_path);

// The backdrop behind every window: two gradients, the backdrop picture
// covering the rectangle, a top glow and, with the theme's scanlines, lines
// over everything. Needs g_th.
void draw_crt_background(ImVec2 pos, ImVec2 size);

// ImGui's packed colour of a theme colour, its alpha multiplied by `alpha`.
ImU32 theme_color(const LauncherColor& c, float alpha = 1.0f);
