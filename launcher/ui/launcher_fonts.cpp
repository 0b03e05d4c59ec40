#include "launcher/ui/launcher_fonts.h"

#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/recomp_emoji.h"
#include "launcher/core/recomp_emoji_flags.h"
#include "launcher/core/launcher_files.h"
#include "launcher/ui/widgets.h"
#include "src/platform/log.h"

const LauncherTheme* g_th = nullptr;
LauncherTexture g_backdrop{};
ImFont* g_font_bold = nullptr;
ImFont* g_font_title = nullptr;
std::string g_font_bold_path;
std::string g_font_title_path;
std::vector<EmojiSprite> g_emoji_sprites;
EmojiLookup g_emoji_lookup;
int g_emoji_px = 0;
std::uint64_t g_emoji_sprite_bytes = 0;
bool g_emoji_atlas_dirty = false;

namespace {

bool s_logged = false;

// Glyph ranges: pairs of code points, zero-terminated.
const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

bool readable(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

ImFont* add_font(const char* path, float size, const ImWchar* ranges, bool merge, bool snap) {
    if (!readable(path)) return nullptr;
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    cfg.MergeMode = merge;
    cfg.PixelSnapH = snap;
    return ImGui::GetIO().Fonts->AddFontFromFileTTF(path, size, &cfg, ranges);
}

bool absolute_name(const std::string& p) {
    if (p.empty()) return false;
    if (p[0] == '/') return true;  // backslashes are slashes by now
    const bool letter = (p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z');
    return p.size() > 2 && letter && p[1] == ':' && p[2] == '/';
}

// Draws every sprite again at `px` while the budget lasts.
void render_sprites(int px) {
    g_emoji_px = px;
    g_emoji_sprite_bytes = 0;
    for (EmojiSprite& s : g_emoji_sprites) {
        s.pixels.clear();
        s.pixels.shrink_to_fit();
        s.ok = false;
        if (g_emoji_sprite_bytes > kEmojiSpriteBudget) continue;
        RecompEmojiBitmap bitmap{};
        if (recomp_emoji_render(s.text.data(), s.text.size(), px, &bitmap) == 0 || bitmap.pixels == nullptr ||
            bitmap.width <= 0 || bitmap.height <= 0) {
            recomp_emoji_free(&bitmap);
            continue;
        }
        const size_t bytes = static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height) * 4;
        s.width = bitmap.width;
        s.height = bitmap.height;
        s.pixels.assign(bitmap.pixels, bitmap.pixels + bytes);
        s.ok = true;
        recomp_emoji_free(&bitmap);
        g_emoji_sprite_bytes += bytes;
    }
}

void copy_sprites_into_atlas() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int tw = 0, th = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &tw, &th);
    if (pixels == nullptr) return;
    for (const EmojiSprite& s : g_emoji_sprites) {
        if (!s.ok || s.atlas_glyph < 0) continue;
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(s.atlas_glyph);
        if (r == nullptr || r->X == 0xFFFF) continue;  // not packed
        const int rows = std::min<int>(s.height, r->Height);
        const int cols = std::min<int>(s.width, r->Width);
        for (int y = 0; y < rows; ++y) {
            std::memcpy(pixels + (static_cast<size_t>(r->Y + y) * tw + r->X) * 4,
                        s.pixels.data() + static_cast<size_t>(y) * s.width * 4, static_cast<size_t>(cols) * 4);
        }
    }
}


}  // namespace

ImU32 theme_color(const LauncherColor& c, float alpha) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha));
}

std::string asset(const char* relative) {
    std::string rel = relative != nullptr ? relative : "";
    std::replace(rel.begin(), rel.end(), '\\', '/');
    if (absolute_name(rel)) return rel;
    const char* dir = launcher_program_dir();
    std::string base = dir != nullptr ? dir : "";
    std::replace(base.begin(), base.end(), '\\', '/');
    if (!base.empty() && !rel.empty() && base.back() != '/') base += '/';
    return base + rel;
}

void apply_scale(const LauncherTheme& theme, float scale, const char* body_path, const char* japanese_path,
                 const char* symbols_path, const char* /*emoji_path: above U+FFFF, no glyphs*/) {
    if (!(scale > 0.0f)) scale = 1.0f;
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas* atlas = io.Fonts;
    const float body = theme.font_body * scale;
    const float title = theme.font_title * scale;

    atlas->Clear();
    ImFont* body_font = add_font(body_path, body, kRanges, false, false);
    if (body_font == nullptr) {
        ImFontConfig cfg;
        cfg.SizePixels = body;
        body_font = atlas->AddFontDefault(&cfg);
    }
    add_font(japanese_path, body, atlas->GetGlyphRangesJapanese(), true, false);
    add_font(symbols_path, body, kSymbolRanges, true, true);

    g_font_bold = add_font(g_font_bold_path.c_str(), body, kRanges, false, false);
    if (g_font_bold != nullptr) add_font(symbols_path, body, kSymbolRanges, true, true);
    g_font_title = add_font(g_font_title_path.c_str(), title, kRanges, false, false);
    if (g_font_title != nullptr) add_font(symbols_path, title, kSymbolRanges, true, true);
    io.FontDefault = body_font;
    io.FontGlobalScale = 1.0f / scale;

    // Sprites are drawn at the body font's pixel size on the drawable.
    const int px = static_cast<int>(body + 0.5f);
    if (px != g_emoji_px) render_sprites(px);
    // ImGui sizes the atlas for the fonts' glyphs alone and aborts on a
    // custom glyph it cannot pack: the atlas is made wide enough for the
    // widest sprite, and a sprite wider than the widest atlas gets no glyph.
    constexpr int kMaxAtlasWidth = 4096;
    const int pad = atlas->TexGlyphPadding + 1;
    int widest = 0;
    for (const EmojiSprite& s : g_emoji_sprites) {
        if (s.ok && s.width + pad <= kMaxAtlasWidth) widest = std::max(widest, s.width + pad);
    }
    atlas->TexDesiredWidth = 0;
    if (widest > 512) {
        int width = 1024;
        while (width < widest) width *= 2;
        atlas->TexDesiredWidth = width;
    }
    bool any_rect = false;
    for (size_t i = 0; i < g_emoji_sprites.size(); ++i) {
        EmojiSprite& s = g_emoji_sprites[i];
        s.atlas_glyph = -1;
        if (!s.ok || body_font == nullptr || i >= static_cast<size_t>(korvane_launcher_ui::kEmojiGlyphMax)) continue;
        if (s.width + pad > kMaxAtlasWidth) continue;
        s.atlas_glyph = atlas->AddCustomRectFontGlyph(body_font, static_cast<ImWchar>(s.code_point), s.width, s.height,
                                               static_cast<float>(s.width + 1),
                                               ImVec2(0.0f, (body - static_cast<float>(s.height)) * 0.5f));
        any_rect = true;
    }
    atlas->Build();
    if (any_rect) copy_sprites_into_atlas();
    g_emoji_atlas_dirty = false;
    if (!s_logged) {
        s_logged = true;
        korvane::platform::log_line(korvane::platform::LogCategory::kLyx, korvane::platform::LogLevel::kInfo,
                                    "color emoji backend: %s; flags: %s\n", recomp_emoji_backend_name(),
                                    recomp_emoji_flags_available() != 0 ? "bundled sheet" : "provider");
    }
    if (io.BackendRendererUserData != nullptr) {  // the OpenGL back-end is up: new font texture
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }

    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(theme.spacing_lg, theme.spacing_lg);
    style.WindowRounding = style.ChildRounding = theme.radius_lg;
    style.ChildBorderSize = style.FrameBorderSize = 1.0f;
    style.FramePadding = ImVec2(theme.spacing_md, theme.spacing_sm);
    style.ItemSpacing = ImVec2(theme.spacing_md, theme.spacing_sm);
    style.FrameRounding = style.GrabRounding = theme.radius_sm;
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = theme_vec4(theme.text);
    c[ImGuiCol_TextDisabled] = theme_vec4(theme.text_muted);
    c[ImGuiCol_WindowBg] = theme_vec4(theme.background);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = theme_vec4(theme.panel);
    c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = theme_vec4(theme.border);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = theme_vec4(theme.control);
    for (const ImGuiCol col : {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ScrollbarGrabHovered,
                               ImGuiCol_ButtonHovered, ImGuiCol_Header, ImGuiCol_HeaderHovered}) {
        c[col] = theme_vec4(theme.control_hovered);
    }
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = theme_vec4(theme.accent);
    c[korvane_launcher_ui::kColNavCursor] = theme_vec4(theme.focus_ring);
    ImGui::GetStyle() = style;
}

void draw_crt_background(ImVec2 pos, ImVec2 size) {
    if (g_th == nullptr) return;
    const LauncherTheme& th = *g_th;
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    const float w = size.x, h = size.y;
    const float split = pos.y + 0.42f * h;
    const ImU32 top = theme_color(th.background), mid = theme_color(th.background2);
    bg->AddRectFilledMultiColor(pos, ImVec2(pos.x + w, split), top, top, mid, mid);
    bg->AddRectFilledMultiColor(ImVec2(pos.x, split), ImVec2(pos.x + w, pos.y + h), mid, mid, top, top);

    if (g_backdrop.id != 0 && g_backdrop.width > 0 && g_backdrop.height > 0) {
        const float s = std::max(w / static_cast<float>(g_backdrop.width), h / static_cast<float>(g_backdrop.height));
        const float dw = static_cast<float>(g_backdrop.width) * s, dh = static_cast<float>(g_backdrop.height) * s;
        const ImVec2 p0(pos.x + (w - dw) * 0.5f, pos.y + (h - dh) * 0.5f);
        bg->PushClipRect(pos, ImVec2(pos.x + w, pos.y + h), true);  // the overflowing sides are cut
        bg->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(g_backdrop.id)), p0,
                     ImVec2(p0.x + dw, p0.y + dh), ImVec2(0, 0), ImVec2(1, 1), IM_COL32(255, 255, 255, 0x6E));
        bg->PopClipRect();
        const ImU32 left = theme_color(th.background, 0.9f), right = theme_color(th.background, 0.55f);
        bg->AddRectFilledMultiColor(pos, ImVec2(pos.x + w, pos.y + h), left, right, right, left);
    }

    const ImU32 glow = theme_color(th.accent, 0.1f), none = theme_color(th.accent, 0.0f);
    bg->AddRectFilledMultiColor(pos, ImVec2(pos.x + w, pos.y + 90.0f), glow, glow, none, none);

    if (th.scanlines != 0) {
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        const ImU32 line = theme_color(th.scanline);
        for (float y = pos.y; y < pos.y + h; y += 3.0f) fg->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + w, y), line);
    }
}
