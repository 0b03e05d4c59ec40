// Emoji display form: sequences found by the launcher core's scanner become
// their sprites' private-use characters (three-byte UTF-8, U+E000..U+E3FF),
// the sprites drawn once on first sight at the atlas's emoji size.
#include "launcher/ui/emoji_text.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher/core/recomp_emoji.h"
#include "launcher/ui/launcher_fonts.h"

namespace {

using korvane_launcher_ui::kEmojiGlyphBase;
using korvane_launcher_ui::kEmojiGlyphMax;
using korvane_launcher_ui::kEmojiTextBuffer;

// Bytes appended to a NUL-terminated buffer of `cap` bytes. A piece that
// does not fit ends the text: what fits of it is kept up to a character
// boundary, and nothing more is appended.
struct EmojiTextOut {
    char* out;
    std::size_t cap;
    std::size_t n = 0;
    bool full = false;

    bool put(const char* p, std::size_t len) {
        if (full) return false;
        if (len <= cap - 1 - n) {
            std::memcpy(out + n, p, len);
            n += len;
            return true;
        }
        std::size_t fit = cap - 1 - n;
        while (fit > 0 && (static_cast<unsigned char>(p[fit]) & 0xC0) == 0x80) --fit;
        std::memcpy(out + n, p, fit);
        n += fit;
        full = true;
        return false;
    }
    // A sprite's character, whole or not at all.
    bool put_glyph(std::uint32_t cp) {
        if (full || cap - 1 - n < 3) {
            full = true;
            return false;
        }
        out[n++] = static_cast<char>(0xE0 | (cp >> 12));
        out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        return true;
    }
};

// The sprite of a sequence, made on first sight while the limits allow;
// -1 when the sequence keeps its own bytes.
int emoji_sprite_for(const char* seq, std::size_t len) {
    if (g_emoji_px <= 0) return -1;
    const auto found = g_emoji_lookup.find(std::string_view(seq, len));
    if (found != g_emoji_lookup.end()) {
        return g_emoji_sprites[static_cast<std::size_t>(found->second)].ok ? found->second : -1;
    }
    const bool room = g_emoji_sprites.size() < static_cast<std::size_t>(kEmojiGlyphMax);
    if (!room || g_emoji_sprite_bytes > kEmojiSpriteBudget) {
        return -1;
    }
    const int index = static_cast<int>(g_emoji_sprites.size());
    EmojiSprite sprite;
    sprite.text.assign(seq, len);
    sprite.code_point = kEmojiGlyphBase + static_cast<std::uint32_t>(index);
    RecompEmojiBitmap bitmap{};
    if (recomp_emoji_render(seq, len, g_emoji_px, &bitmap) != 0 && bitmap.pixels != nullptr && bitmap.width > 0 &&
        bitmap.height > 0) {
        const std::size_t bytes = static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height) * 4;
        sprite.width = bitmap.width;
        sprite.height = bitmap.height;
        sprite.pixels.assign(bitmap.pixels, bitmap.pixels + bytes);
        sprite.ok = true;
        g_emoji_atlas_dirty = true;
        g_emoji_sprite_bytes += bytes;
    }
    recomp_emoji_free(&bitmap);
    const bool ok = sprite.ok;
    g_emoji_lookup.emplace(sprite.text, index);
    g_emoji_sprites.push_back(std::move(sprite));
    return ok ? index : -1;
}

// The sprite index of the three-byte character at `p`, -1 for any other.
int emoji_sprite_of_glyph(const unsigned char* p) {
    if ((p[0] & 0xF0) != 0xE0 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return -1;
    const std::uint32_t cp = (static_cast<std::uint32_t>(p[0] & 0x0F) << 12) |
                             (static_cast<std::uint32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3Fu);
    if (cp < kEmojiGlyphBase || cp - kEmojiGlyphBase >= g_emoji_sprites.size()) return -1;
    return static_cast<int>(cp - kEmojiGlyphBase);
}

}  // namespace

void emoji_display(const char* text, char* out, std::size_t out_size) {
    if (out == nullptr || out_size == 0) return;
    out[0] = '\0';
    if (text == nullptr) return;
    const std::size_t len = std::strlen(text);
    EmojiTextOut w{out, out_size};
    std::size_t pos = 0;
    while (pos < len && !w.full) {
        std::size_t start = 0, seq_len = 0;
        if (recomp_emoji_scan(text, len, pos, &start, &seq_len) == 0) {
            w.put(text + pos, len - pos);
            break;
        }
        if (!w.put(text + pos, start - pos)) break;
        const int sprite = emoji_sprite_for(text + start, seq_len);
        if (sprite >= 0) {
            w.put_glyph(g_emoji_sprites[static_cast<std::size_t>(sprite)].code_point);
        } else {
            w.put(text + start, seq_len);
        }
        pos = start + seq_len;
    }
    out[w.n] = '\0';
}

void emoji_restore(const char* text, char* out) {
    if (out == nullptr) return;
    out[0] = '\0';
    if (text == nullptr) return;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const std::size_t len = std::strlen(text);
    EmojiTextOut w{out, kEmojiTextBuffer};
    for (std::size_t pos = 0; pos < len && !w.full;) {
        const unsigned char b = s[pos];
        std::size_t piece = 1;
        if (b >= 0xC0 && b < 0xF8) {
            const std::size_t want = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            bool whole = want <= len - pos;
            for (std::size_t i = 1; whole && i < want; ++i) whole = (s[pos + i] & 0xC0) == 0x80;
            if (whole) piece = want;
        }
        const int sprite = piece == 3 ? emoji_sprite_of_glyph(s + pos) : -1;
        if (sprite >= 0) {
            const std::string& plain = g_emoji_sprites[static_cast<std::size_t>(sprite)].text;
            // A sequence that does not fit whole is left out: no half emoji.
            if (plain.size() > kEmojiTextBuffer - 1 - w.n) break;
            w.put(plain.data(), plain.size());
        } else if (piece > kEmojiTextBuffer - 1 - w.n) {
            break;
        } else {
            w.put(text + pos, piece);
        }
        pos += piece;
    }
    out[w.n] = '\0';
}

int emoji_input_callback(ImGuiInputTextCallbackData* data) {
    if (data == nullptr || data->EventFlag != ImGuiInputTextFlags_CallbackEdit || data->Buf == nullptr) return 0;
    char plain[kEmojiTextBuffer];
    char shown[kEmojiTextBuffer];
    emoji_restore(data->Buf, plain);
    emoji_display(plain, shown, sizeof shown);
    if (std::strcmp(shown, data->Buf) == 0) return 0;
    const std::size_t shown_len = std::strlen(shown);
    if (shown_len >= static_cast<std::size_t>(data->BufSize)) return 0;

    // The cursor goes after the display form of the text before it.
    int cursor = data->CursorPos;
    if (cursor < 0) cursor = 0;
    if (cursor > data->BufTextLen) cursor = data->BufTextLen;
    if (cursor > static_cast<int>(kEmojiTextBuffer - 1)) cursor = static_cast<int>(kEmojiTextBuffer - 1);
    char before[kEmojiTextBuffer];
    std::memcpy(before, data->Buf, static_cast<std::size_t>(cursor));
    before[cursor] = '\0';
    char before_plain[kEmojiTextBuffer];
    char before_shown[kEmojiTextBuffer];
    emoji_restore(before, before_plain);
    emoji_display(before_plain, before_shown, sizeof before_shown);
    const int new_cursor = static_cast<int>(std::strlen(before_shown));

    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown);
    data->CursorPos = data->SelectionStart = data->SelectionEnd = new_cursor;
    return 0;
}
