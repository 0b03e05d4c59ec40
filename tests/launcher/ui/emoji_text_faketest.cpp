// The display form of texts over a renderer that draws plain squares:
// sprites made once and kept, the limits a peer's texts cannot pass, whole
// characters at a buffer's end, the way back to plain UTF-8, and the text
// field's edit hook in a headless Dear ImGui frame.
#include "launcher/ui/emoji_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/ui/launcher_fonts.h"
#include "tests/launcher/ui/emoji_renderer_fake.h"
#include "tests/support/imgui_frame.h"

namespace {

constexpr const char* kGrin = "\xF0\x9F\x98\x80";                  // U+1F600
constexpr const char* kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
constexpr const char* kSprite0 = "\xEE\x80\x80";                   // U+E000
constexpr const char* kSprite1 = "\xEE\x80\x81";                   // U+E001

// A clean sprite registry at `px` for the fake renderer.
struct EmojiTextState {
    explicit EmojiTextState(int px, int side = 2) {
        reset();
        g_emoji_px = px;
        kvtest::emoji_fake_side = side;
        kvtest::emoji_fake_renders = 0;
    }
    ~EmojiTextState() {
        reset();
        kvtest::emoji_fake_side = 0;
    }
    static void reset() {
        g_emoji_sprites.clear();
        g_emoji_lookup.clear();
        g_emoji_px = 0;
        g_emoji_sprite_bytes = 0;
        g_emoji_atlas_dirty = false;
    }
};

std::string shown(const std::string& text, size_t size = 256) {
    std::vector<char> out(size, '#');
    emoji_display(text.c_str(), out.data(), out.size());
    return out.data();
}

std::string restored(const std::string& text) {
    char out[korvane_launcher_ui::kEmojiTextBuffer];
    emoji_restore(text.c_str(), out);
    return out;
}

// The UTF-8 of code point `cp` (from U+10000).
std::string emoji_u8(std::uint32_t cp) {
    return {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
}

TEST(EmojiText, BeforeTheFontsAreBuiltTextPassesThrough) {
    EmojiTextState state(0);
    const std::string text = std::string("hi ") + kGrin + kFamily;
    EXPECT_EQ(shown(text), text);
    EXPECT_TRUE(g_emoji_sprites.empty());
    EXPECT_EQ(kvtest::emoji_fake_renders, 0);
    EXPECT_EQ(shown(""), "");
    char out[4] = "xyz";
    emoji_display(nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
    emoji_display("abc", out, 0);  // no room: untouched
    EXPECT_STREQ(out, "");
}

TEST(EmojiText, EachSequenceKeepsItsCharacterAcrossTexts) {
    EmojiTextState state(20, 5);
    const std::string first = std::string("a") + kGrin + "b" + kFamily + kGrin;
    EXPECT_EQ(shown(first), std::string("a") + kSprite0 + "b" + kSprite1 + kSprite0);
    EXPECT_TRUE(g_emoji_atlas_dirty);
    ASSERT_EQ(g_emoji_sprites.size(), 2u);
    EXPECT_EQ(g_emoji_sprites[1].text, kFamily);
    EXPECT_TRUE(g_emoji_sprites[1].ok);
    EXPECT_EQ(g_emoji_sprites[1].width, 5);
    EXPECT_EQ(g_emoji_sprite_bytes, 2u * 5 * 5 * 4);
    g_emoji_atlas_dirty = false;

    // Drawn again every frame: no new picture, the same characters.
    EXPECT_EQ(shown(std::string(kFamily) + " again"), std::string(kSprite1) + " again");
    EXPECT_EQ(kvtest::emoji_fake_renders, 2);
    EXPECT_FALSE(g_emoji_atlas_dirty);

    // Back to the bytes that came in; invalid UTF-8 is copied on both ways.
    for (const std::string& text : {first, std::string("\xFF") + kGrin + "\xE2\x9D", std::string("plain"),
                                    std::string("\xC3\xA9t\xC3\xA9 ") + kFamily}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(restored(shown(text)), text);
    }
}

TEST(EmojiText, LimitsKeepNewSequencesAsTheirBytes) {
    EmojiTextState state(4, 1);
    // 1024 different emoji from the emoji-presentation ranges.
    std::vector<std::string> emoji;
    for (std::uint32_t cp = 0x1F300; cp <= 0x1F64F; ++cp) emoji.push_back(emoji_u8(cp));
    for (std::uint32_t cp = 0x1F680; cp <= 0x1F6FF; ++cp) emoji.push_back(emoji_u8(cp));
    for (std::uint32_t cp = 0x1F900; emoji.size() < 1025; ++cp) emoji.push_back(emoji_u8(cp));
    for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(shown(emoji[i]).size(), 3u) << i;
    ASSERT_EQ(g_emoji_sprites.size(), 1024u);
    EXPECT_EQ(shown(emoji[1024]), emoji[1024]) << "no 1025th sprite";
    EXPECT_EQ(shown(emoji[1023]), "\xEE\x8F\xBF") << "U+E3FF, the last one";
    EXPECT_EQ(shown(emoji[0] + emoji[1024]), kSprite0 + emoji[1024]);
    EXPECT_EQ(g_emoji_sprites.size(), 1024u);
    EXPECT_EQ(restored("\xEE\x8F\xBF"), emoji[1023]);

    // Past the pixel budget a new sequence keeps its bytes too.
    EmojiTextState big(4, 1448);  // 8,386,816 bytes: within 0x7FFFFF, a second one passes it
    EXPECT_EQ(shown(kGrin), kSprite0);
    EXPECT_EQ(shown(kFamily), kSprite1);
    EXPECT_GT(g_emoji_sprite_bytes, kEmojiSpriteBudget);
    EXPECT_EQ(shown("\xE2\x9C\xA8"), "\xE2\x9C\xA8");  // U+2728
    EXPECT_EQ(g_emoji_sprites.size(), 2u);
    EXPECT_EQ(shown(kGrin), kSprite0);
}

TEST(EmojiText, AFailedPictureKeepsTheBytesAndIsNotDrawnAgain) {
    EmojiTextState state(20, -1);
    EXPECT_EQ(shown(std::string("x") + kGrin), std::string("x") + kGrin);
    EXPECT_EQ(shown(kGrin), kGrin);
    EXPECT_EQ(g_emoji_sprites.size(), 1u);
    EXPECT_FALSE(g_emoji_sprites[0].ok);
    EXPECT_FALSE(g_emoji_atlas_dirty);
    EXPECT_EQ(g_emoji_sprite_bytes, 0u);
    kvtest::emoji_fake_side = 3;
    EXPECT_EQ(shown(kGrin), kGrin);
    EXPECT_EQ(kvtest::emoji_fake_renders, 0);
    // Its character is still the sprite's: a text holding it restores.
    EXPECT_EQ(restored(kSprite0), kGrin);
}

TEST(EmojiText, ShortBuffersEndOnWholeCharacters) {
    EmojiTextState state(20);
    const std::string text = std::string("ab") + kGrin + "c\xC3\xA9" + kGrin;  // ab U+E000 c é U+E000
    const struct {
        size_t size;
        std::string want;
    } cases[] = {
        {1, ""},
        {3, "ab"},
        {5, "ab"},
        {6, std::string("ab") + kSprite0},
        {7, std::string("ab") + kSprite0 + "c"},
        {8, std::string("ab") + kSprite0 + "c"},
        {9, std::string("ab") + kSprite0 + "c\xC3\xA9"},
        {11, std::string("ab") + kSprite0 + "c\xC3\xA9"},
        {12, std::string("ab") + kSprite0 + "c\xC3\xA9" + kSprite0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(shown(text, c.size), c.want);
    }
    // Without a sprite the sequence's own bytes are cut whole as well.
    g_emoji_px = 0;
    EXPECT_EQ(shown(std::string("a") + kGrin, 5), "a");
}

TEST(EmojiText, RestoreMapsOnlyMadeSprites) {
    EmojiTextState state(20);
    ASSERT_EQ(shown(kGrin), kSprite0);
    const struct {
        const char* name;
        std::string text, want;
    } cases[] = {
        {"made sprite", std::string("<") + kSprite0 + ">", std::string("<") + kGrin + ">"},
        {"beyond the sprites", kSprite1, kSprite1},
        {"below the range", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        {"four-byte private use", "\xF3\xB0\x80\x80", "\xF3\xB0\x80\x80"},
        {"cut character", "a\xEE\x80", "a\xEE\x80"},
        {"bad continuation", "\xEE" "a\x80\x80", "\xEE" "a\x80\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(restored(c.text), c.want);
    }
    // The result holds 1023 bytes at most, never half of an emoji.
    std::string long_text(1020, 'x');
    EXPECT_EQ(restored(long_text + kSprite0), long_text);
    EXPECT_EQ(restored(std::string(1019, 'x') + kSprite0), std::string(1019, 'x') + kGrin);
    EXPECT_EQ(restored(std::string(1100, 'y')), std::string(1023, 'y'));
}

// The edit hook over a buffer, as Dear ImGui calls it after an edit.
struct EmojiEdit {
    std::string text;
    int cursor;
    bool changed;
};

EmojiEdit run_edit_hook(const std::string& text, int cursor, int buf_size = 256) {
    std::vector<char> buf(static_cast<size_t>(buf_size), '\0');
    std::memcpy(buf.data(), text.c_str(), text.size() + 1);
    ImGuiInputTextCallbackData data;
    data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    data.Buf = buf.data();
    data.BufSize = buf_size;
    data.BufTextLen = static_cast<int>(text.size());
    data.CursorPos = data.SelectionStart = data.SelectionEnd = cursor;
    EXPECT_EQ(emoji_input_callback(&data), 0);
    return {buf.data(), data.CursorPos, data.BufDirty};
}

TEST(EmojiText, EditHookKeepsTheFieldInDisplayForm) {
    EmojiTextState state(20);
    const std::string typed = std::string("ab") + kGrin + "cd";  // the emoji pasted between b and c
    const std::string display = std::string("ab") + kSprite0 + "cd";
    const struct {
        const char* name;
        std::string text;
        int cursor;
        std::string want;
        int want_cursor;
        bool changed;
    } cases[] = {
        {"cursor after the emoji", typed, 6, display, 5, true},
        {"cursor at the end", typed, 8, display, 7, true},
        {"cursor before it", typed, 1, display, 1, true},
        {"cursor past the end", typed, 99, display, 7, true},
        {"cursor before the start", typed, -3, display, 0, true},
        {"already in display form", display, 4, display, 4, false},
        {"plain text", "hello", 2, "hello", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EmojiEdit e = run_edit_hook(c.text, c.cursor);
        EXPECT_EQ(e.text, c.want);
        EXPECT_EQ(e.cursor, c.want_cursor);
        EXPECT_EQ(e.changed, c.changed);
    }

    // A display form that would not fit the field leaves it as it is: a
    // sprite whose picture went away shows its bytes again, which are longer.
    g_emoji_sprites[0].ok = false;
    const EmojiEdit full = run_edit_hook(display, 7, static_cast<int>(display.size()) + 1);
    EXPECT_EQ(full.text, display);
    EXPECT_FALSE(full.changed);
    const EmojiEdit roomy = run_edit_hook(display, 7);
    EXPECT_EQ(roomy.text, typed);
    EXPECT_EQ(roomy.cursor, 8);

    // Other events are not its business.
    ImGuiInputTextCallbackData other;
    other.EventFlag = ImGuiInputTextFlags_CallbackAlways;
    EXPECT_EQ(emoji_input_callback(&other), 0);
    EXPECT_EQ(emoji_input_callback(nullptr), 0);
}

// Dear ImGui 1.86 edits 16-bit characters: a character above U+FFFF in a
// field (typed, pasted or in its text) becomes U+FFFD on the first edit.
// A field holding the display form keeps its emoji as sprite characters.
TEST(EmojiText, AFieldInDisplayFormKeepsItsEmojiThroughEdits) {
    EmojiTextState state(20);
    kvtest::ImGuiFrame ui(640, 200);
    ImGuiIO& io = ui.context()->IO;
    io.KeyMap[ImGuiKey_Backspace] = 8;
    char buffer[256];
    emoji_display((std::string("hi ") + kGrin).c_str(), buffer, sizeof buffer);
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(640, 200));
        ImGui::Begin("chat", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetNextItemWidth(600.0f);
        ImGui::InputText("##chat_edit", buffer, sizeof buffer, ImGuiInputTextFlags_CallbackEdit, emoji_input_callback);
        ImGui::End();
    };
    ui.frame(draw);
    // A click right of the text puts the cursor at its end.
    ui.click(draw, ImVec2(500, ImGui::GetStyle().WindowPadding.y + ImGui::GetFrameHeight() * 0.5f));
    ASSERT_NE(ui.context()->InputTextState.ID, 0u) << "the field is active";
    for (const char* typed : {" ok", "!"}) {
        io.AddInputCharactersUTF8(typed);
        ui.frame(draw);
    }
    EXPECT_STREQ(buffer, (std::string("hi ") + kSprite0 + " ok!").c_str());
    ui.press_key(draw, 8);
    EXPECT_EQ(ui.context()->InputTextState.Stb.cursor, 7) << "after the sprite and \" ok\"";
    EXPECT_EQ(restored(buffer), std::string("hi ") + kGrin + " ok");
}

}  // namespace
