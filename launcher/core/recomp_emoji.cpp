// Colour emoji drawn from the colour font beside the program: the sequence
// shaped by HarfBuzz into the font's glyphs (a joined sequence, a flag or a
// keycap becomes one), each glyph's colour bitmap loaded by FreeType at the
// font's largest strike, laid side by side on a premultiplied canvas, box
// filtered down to the asked height and turned into straight alpha.
#include "launcher/core/recomp_emoji.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_files.h"
#include "launcher/core/recomp_emoji_flags.h"

namespace {

constexpr const char* kEmojiFontFile = "assets/fonts/NotoColorEmoji.ttf";
constexpr int kEmojiMaxSide = 1024;  // pixels, either side of a picture
constexpr unsigned kEmojiMaxGlyphs = 64;

// The font, opened for one program folder; opened again when it changes.
struct EmojiFont {
    std::string path;
    bool opened = false;  // an attempt was made for `path`
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_blob_t* blob = nullptr;
    hb_face_t* hb_face = nullptr;
    hb_font_t* hb_font = nullptr;
    int strike_ppem = 0;   // pixels per em of the selected size
    int units_per_em = 0;  // HarfBuzz positions are in font units
    // The probe: U+1F600 drawn once.
    bool probed = false;
    bool drawable = false;
};

EmojiFont g_emoji_font;

void emoji_font_close(EmojiFont& f) {
    if (f.hb_font != nullptr) hb_font_destroy(f.hb_font);
    if (f.hb_face != nullptr) hb_face_destroy(f.hb_face);
    if (f.blob != nullptr) hb_blob_destroy(f.blob);
    if (f.face != nullptr) FT_Done_Face(f.face);
    f.hb_font = nullptr;
    f.hb_face = nullptr;
    f.blob = nullptr;
    f.face = nullptr;
    f.opened = f.probed = f.drawable = false;
    f.strike_ppem = f.units_per_em = 0;
}

std::string emoji_font_path() {
    std::string dir = launcher_program_dir() != nullptr ? launcher_program_dir() : "";
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + kEmojiFontFile;
}

// The font for the current program folder, null when it does not load or
// has no colour glyphs.
EmojiFont* emoji_font() {
    const std::string path = emoji_font_path();
    if (g_emoji_font.opened && g_emoji_font.path == path) return g_emoji_font.face != nullptr ? &g_emoji_font : nullptr;
    emoji_font_close(g_emoji_font);
    g_emoji_font.path = path;
    g_emoji_font.opened = true;
    if (g_emoji_font.library == nullptr && FT_Init_FreeType(&g_emoji_font.library) != 0) {
        g_emoji_font.library = nullptr;
        return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(g_emoji_font.library, path.c_str(), 0, &face) != 0) return nullptr;
    // A bitmap font is used at its largest strike (the pictures are box
    // filtered down); an outline colour font at 128 pixels.
    int ppem = 0;
    if (FT_HAS_COLOR(face)) {
        if (face->num_fixed_sizes > 0) {
            int best = 0;
            for (int i = 1; i < face->num_fixed_sizes; ++i) {
                if (face->available_sizes[i].height > face->available_sizes[best].height) best = i;
            }
            if (FT_Select_Size(face, best) == 0) {
                ppem = static_cast<int>((face->available_sizes[best].y_ppem + 32) >> 6);  // 26.6
            }
        } else if (FT_Set_Pixel_Sizes(face, 0, 128) == 0) {
            ppem = 128;
        }
    }
    if (ppem <= 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    g_emoji_font.face = face;
    g_emoji_font.strike_ppem = ppem;
    // HarfBuzz reads the same file; its positions are in font units (the
    // units per em of the font's head table, which FreeType does not report
    // for a font without outlines).
    g_emoji_font.blob = hb_blob_create_from_file(path.c_str());
    g_emoji_font.hb_face = hb_face_create(g_emoji_font.blob, 0);
    g_emoji_font.units_per_em = static_cast<int>(hb_face_get_upem(g_emoji_font.hb_face));
    g_emoji_font.hb_font = hb_font_create(g_emoji_font.hb_face);
    hb_font_set_scale(g_emoji_font.hb_font, g_emoji_font.units_per_em, g_emoji_font.units_per_em);
    if (hb_face_get_glyph_count(g_emoji_font.hb_face) == 0 || g_emoji_font.units_per_em <= 0) {
        emoji_font_close(g_emoji_font);
        g_emoji_font.path = path;
        g_emoji_font.opened = true;
        return nullptr;
    }
    return &g_emoji_font;
}

// One glyph's colour bitmap, premultiplied RGBA, placed on the canvas.
struct EmojiPiece {
    int left = 0, top = 0;  // canvas coordinates: x right, y up from the baseline
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

bool emoji_load_piece(FT_Face face, unsigned glyph, int pen_x, int offset_y, EmojiPiece* piece) {
    if (FT_Load_Glyph(face, glyph, FT_LOAD_COLOR) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& bm = slot->bitmap;
    piece->width = static_cast<int>(bm.width);
    piece->height = static_cast<int>(bm.rows);
    piece->left = pen_x + slot->bitmap_left;
    piece->top = offset_y + slot->bitmap_top;
    if (piece->width == 0 || piece->height == 0) return true;  // a blank glyph (joiner, tag)
    piece->rgba.resize(static_cast<std::size_t>(piece->width) * piece->height * 4);
    for (int y = 0; y < piece->height; ++y) {
        const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
        std::uint8_t* dst = piece->rgba.data() + static_cast<std::size_t>(y) * piece->width * 4;
        for (int x = 0; x < piece->width; ++x, dst += 4) {
            if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {  // premultiplied B, G, R, A
                dst[0] = src[x * 4 + 2];
                dst[1] = src[x * 4 + 1];
                dst[2] = src[x * 4 + 0];
                dst[3] = src[x * 4 + 3];
            } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {  // an outline glyph: white
                dst[0] = dst[1] = dst[2] = dst[3] = src[x];
            } else {
                return false;
            }
        }
    }
    return true;
}

// The pieces box-filtered from the canvas (premultiplied) into `out_h`
// rows of straight RGBA.
bool emoji_compose(const std::vector<EmojiPiece>& pieces, int pixel_size, RecompEmojiBitmap* out) {
    int x0 = 0, x1 = 0, top = 0, bottom = 0;
    bool any = false;
    for (const EmojiPiece& p : pieces) {
        if (p.rgba.empty()) continue;
        if (!any) {
            x0 = p.left;
            x1 = p.left + p.width;
            top = p.top;
            bottom = p.top - p.height;
            any = true;
        }
        x0 = std::min(x0, p.left);
        x1 = std::max(x1, p.left + p.width);
        top = std::max(top, p.top);
        bottom = std::min(bottom, p.top - p.height);
    }
    if (!any) return false;
    const int cw = x1 - x0, ch = top - bottom;
    const int h = pixel_size;
    const long long w_ll = (static_cast<long long>(cw) * h + ch / 2) / ch;
    if (w_ll < 1 || w_ll > kEmojiMaxSide) return false;
    const int w = static_cast<int>(w_ll);
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(cw) * ch * 4, 0);
    for (const EmojiPiece& p : pieces) {
        if (p.rgba.empty()) continue;
        const int ox = p.left - x0, oy = top - p.top;
        for (int y = 0; y < p.height; ++y) {
            const std::uint8_t* src = p.rgba.data() + static_cast<std::size_t>(y) * p.width * 4;
            std::uint8_t* dst = canvas.data() + (static_cast<std::size_t>(oy + y) * cw + ox) * 4;
            for (int i = 0; i < p.width * 4; i += 4) {  // source over
                const unsigned inv = 255u - src[i + 3];
                for (int k = 0; k < 4; ++k) {
                    dst[i + k] = static_cast<std::uint8_t>(std::min(255u, src[i + k] + (dst[i + k] * inv + 127) / 255));
                }
            }
        }
    }

    auto* pixels = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(w) * h, 4));
    if (pixels == nullptr) return false;
    for (int i = 0; i < h; ++i) {
        const int sy0 = static_cast<int>(static_cast<long long>(i) * ch / h);
        const int sy1 = std::max(sy0 + 1, static_cast<int>(static_cast<long long>(i + 1) * ch / h));
        for (int j = 0; j < w; ++j) {
            const int sx0 = static_cast<int>(static_cast<long long>(j) * cw / w);
            const int sx1 = std::max(sx0 + 1, static_cast<int>(static_cast<long long>(j + 1) * cw / w));
            unsigned sum[4] = {0, 0, 0, 0};
            for (int y = sy0; y < std::min(sy1, ch); ++y) {
                const std::uint8_t* s = canvas.data() + (static_cast<std::size_t>(y) * cw + sx0) * 4;
                for (int x = sx0; x < std::min(sx1, cw); ++x, s += 4) {
                    for (int k = 0; k < 4; ++k) sum[k] += s[k];
                }
            }
            const unsigned n = static_cast<unsigned>((std::min(sy1, ch) - sy0) * (std::min(sx1, cw) - sx0));
            std::uint8_t* o = pixels + (static_cast<std::size_t>(i) * w + j) * 4;
            const unsigned a = (sum[3] + n / 2) / n;
            if (a == 0) continue;
            for (int k = 0; k < 3; ++k) {  // straight alpha
                const unsigned c = (sum[k] + n / 2) / n;
                o[k] = static_cast<std::uint8_t>(std::min(255u, c * 255u / a));
            }
            o[3] = static_cast<std::uint8_t>(a);
        }
    }
    *out = RecompEmojiBitmap{w, h, pixels};
    return true;
}

bool emoji_probe() {
    if (emoji_font() == nullptr) return false;
    if (!g_emoji_font.probed) {
        RecompEmojiBitmap bm{};
        g_emoji_font.drawable = recomp_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &bm) != 0;
        recomp_emoji_free(&bm);
        g_emoji_font.probed = true;
    }
    return g_emoji_font.drawable;
}

int font_render_freetype(const char* utf8, size_t len, int pixel_size, RecompEmojiBitmap* out) {
    if (out == nullptr) return 0;
    *out = RecompEmojiBitmap{};
    if (utf8 == nullptr || len == 0 || len > 1024 || pixel_size <= 0 || pixel_size > kEmojiMaxSide) return 0;
    EmojiFont* font = emoji_font();
    if (font == nullptr) return 0;

    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, utf8, static_cast<int>(len), 0, static_cast<int>(len));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font->hb_font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    // A joined chain of any length is one sequence to the scanner; glyphs
    // the font does not join are drawn side by side, up to 64 of them.
    std::vector<EmojiPiece> pieces(count);
    bool ok = count > 0 && count <= kEmojiMaxGlyphs;
    long long pen = 0;  // font units
    const long long ppem = font->strike_ppem, upem = font->units_per_em;
    for (unsigned i = 0; ok && i < count; ++i) {
        if (info[i].codepoint == 0) {  // .notdef: the font has no glyph for it
            ok = false;
            break;
        }
        const int x = static_cast<int>((pen + pos[i].x_offset) * ppem / upem);
        const int y = static_cast<int>(static_cast<long long>(pos[i].y_offset) * ppem / upem);
        ok = emoji_load_piece(font->face, info[i].codepoint, x, y, &pieces[i]);
        pen += pos[i].x_advance;
    }
    hb_buffer_destroy(buffer);
    return ok && emoji_compose(pieces, pixel_size, out) ? 1 : 0;
}

const char* font_freetype_name() { return emoji_font() != nullptr ? "freetype" : "none"; }

int font_render(const char* utf8, size_t len, int pixel_size, RecompEmojiBitmap* out) {
    if (out != nullptr) *out = RecompEmojiBitmap{};
    if (utf8 == nullptr || len == 0 || pixel_size <= 0 || out == nullptr) return 0;
    char first = 0, second = 0;
    if (recomp_emoji_flags_code(utf8, len, &first, &second) != 0 && recomp_emoji_flags_has(first, second) != 0) {
        return recomp_emoji_flags_render(first, second, pixel_size, out);
    }
    if (!emoji_probe()) return 0;
    return recomp_emoji_render_freetype(utf8, len, pixel_size, out);
}

void font_free(RecompEmojiBitmap* bitmap) {
    if (bitmap == nullptr) return;
    std::free(bitmap->pixels);
    *bitmap = RecompEmojiBitmap{};
}

const char* font_backend_name() { return emoji_probe() ? "freetype" : "none"; }

int font_backend_available() { return emoji_probe() ? 1 : 0; }

const RecompEmojiRenderer kFontRenderer{font_render,          font_free,           font_backend_name,
                                        font_backend_available, font_render_freetype, font_freetype_name};
const RecompEmojiRenderer* g_emoji_renderer = &kFontRenderer;

}  // namespace

extern "C" {

void recomp_emoji_set_renderer(const RecompEmojiRenderer* renderer) {
    g_emoji_renderer = renderer != nullptr ? renderer : &kFontRenderer;
}

int recomp_emoji_render(const char* utf8, size_t len, int pixel_size, RecompEmojiBitmap* out) {
    return g_emoji_renderer->render(utf8, len, pixel_size, out);
}

void recomp_emoji_free(RecompEmojiBitmap* bitmap) { g_emoji_renderer->free_bitmap(bitmap); }

const char* recomp_emoji_backend_name(void) { return g_emoji_renderer->backend_name(); }

int recomp_emoji_backend_available(void) { return g_emoji_renderer->backend_available(); }

int recomp_emoji_render_freetype(const char* utf8, size_t len, int pixel_size, RecompEmojiBitmap* out) {
    return g_emoji_renderer->render_freetype(utf8, len, pixel_size, out);
}

const char* recomp_emoji_freetype_name(void) { return g_emoji_renderer->freetype_name(); }

}  // extern "C"
