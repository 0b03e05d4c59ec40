// Emoji sequences found in UTF-8 text, their colour pictures from the
// packaged colour font, and country flags from synthetic flag sheets.
#include "launcher/core/recomp_emoji.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/recomp_emoji_flags.h"
#include "tests/launcher/emoji_font_dir.h"
#include "tests/launcher/launcher_png.h"
#include "tests/support/test_support.h"

namespace {

// UTF-8 of the code points.
std::string u8cp(std::initializer_list<std::uint32_t> cps) {
    std::string s;
    for (std::uint32_t c : cps) {
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

TEST(EmojiScan, SequencesInText) {
    const std::uint32_t man = 0x1F468, woman = 0x1F469, girl = 0x1F467, zwj = 0x200D, vs = 0xFE0F, heart = 0x2764;
    const std::uint32_t thumbs = 0x1F44D, tone = 0x1F3FD, black_flag = 0x1F3F4, cancel = 0xE007F;
    const std::uint32_t ri_u = 0x1F1FA, ri_s = 0x1F1F8, ri_f = 0x1F1EB;
    const struct {
        const char* name;
        std::string text;
        bool found;
        size_t start, len;
    } cases[] = {
        {"family after a letter", u8cp({'a', man, zwj, woman, zwj, girl, 'c', 'd'}), true, 1, 18},
        {"joiner before a letter", u8cp({man, zwj, 'a'}), true, 0, 4},
        {"trailing joiner", u8cp({man, zwj}), true, 0, 4},
        {"heart alone", u8cp({heart}), false, 0, 0},
        {"heart with selector", u8cp({heart, vs}), true, 0, 6},
        {"couple", u8cp({man, zwj, heart, vs, zwj, man}), true, 0, 20},
        {"couple without selector", u8cp({man, zwj, heart, zwj, man}), true, 0, 4},
        {"keycap", u8cp({'1', 0x20E3}), true, 0, 4},
        {"digit and selector", u8cp({'1', vs}), false, 0, 0},
        {"keycap with selector", u8cp({'#', vs, 0x20E3}), true, 0, 7},
        {"selector then tone", u8cp({thumbs, vs, tone}), true, 0, 11},
        {"tone then selector", u8cp({thumbs, tone, vs}), true, 0, 8},
        {"two tones", u8cp({tone, tone}), true, 0, 4},
        {"tag sequence", u8cp({black_flag, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, cancel}), true, 0, 28},
        {"tags without cancel", u8cp({black_flag, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067}), true, 0, 4},
        {"cancel without tags", u8cp({black_flag, cancel}), true, 0, 4},
        {"lone indicator", u8cp({ri_u, 'x'}), true, 0, 4},
        {"three indicators", u8cp({ri_u, ri_s, ri_f}), true, 0, 8},
        {"invalid byte first", "\xFF" + u8cp({0x1F600}), true, 1, 4},
        {"stray continuation and short lead", "\x80\xE2\x9D" + u8cp({0x1F600}), true, 3, 4},
        {"text-presentation with tone", u8cp({0x261D, vs, tone}), true, 0, 10},
        {"plain text", "hello, world", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t start = 99, len = 99;
        EXPECT_EQ(recomp_emoji_scan(c.text.data(), c.text.size(), 0, &start, &len), c.found ? 1 : 0);
        if (c.found) {
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(len, c.len);
        } else {
            EXPECT_EQ(start, 99u);
            EXPECT_EQ(len, 99u);
        }
    }
}

TEST(EmojiScan, StartLengthAndNullArguments) {
    const std::string three = u8cp({0x1F1FA, 0x1F1F8, 0x1F1EB});
    size_t start = 0, len = 0;
    ASSERT_EQ(recomp_emoji_scan(three.data(), three.size(), 8, &start, &len), 1);
    EXPECT_EQ(start, 8u);
    EXPECT_EQ(len, 4u);

    // The text goes on past `len`; nothing of it is read or found.
    const std::string grin = "ab" + u8cp({0x1F600});
    for (size_t cut = 2; cut < grin.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(recomp_emoji_scan(grin.data(), cut, 0, &start, &len), 0);
    }
    const std::string cut_family = u8cp({0x1F468, 0x200D, 0x1F469});
    ASSERT_EQ(recomp_emoji_scan(cut_family.data(), cut_family.size() - 1, 0, &start, &len), 1);
    EXPECT_EQ(len, 4u) << "the joiner is not followed by a whole element";

    start = len = 7;
    EXPECT_EQ(recomp_emoji_scan(nullptr, 4, 0, &start, &len), 0);
    EXPECT_EQ(recomp_emoji_scan(grin.data(), grin.size(), 0, nullptr, &len), 0);
    EXPECT_EQ(recomp_emoji_scan(grin.data(), grin.size(), 0, &start, nullptr), 0);
    EXPECT_EQ(start, 7u);
    EXPECT_EQ(len, 7u);
    EXPECT_EQ(recomp_emoji_scan(grin.data(), grin.size(), grin.size(), &start, &len), 0);
}

struct EmojiPicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// A bitmap taken over (and freed), or the failure with `out` as it was left.
EmojiPicture take_picture(RecompEmojiBitmap* bm) {
    EmojiPicture p{bm->width, bm->height, {}};
    if (bm->pixels != nullptr) p.rgba.assign(bm->pixels, bm->pixels + static_cast<size_t>(bm->width) * bm->height * 4);
    recomp_emoji_free(bm);
    return p;
}

// A record full of garbage, to see that a failure zeroes it.
RecompEmojiBitmap garbage_bitmap() {
    RecompEmojiBitmap bm;
    bm.width = 77;
    bm.height = 88;
    bm.pixels = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(0x1234));
    return bm;
}

TEST(EmojiFontRenderer, ColourPicturesFromThePackagedFont) {
    kvtest::EmojiProgramDir dir;
    ASSERT_STREQ(recomp_emoji_freetype_name(), "freetype");
    ASSERT_STREQ(recomp_emoji_backend_name(), "freetype");
    EXPECT_EQ(recomp_emoji_backend_available(), 1);

    const std::string grin = u8cp({0x1F600});
    RecompEmojiBitmap bm{};
    ASSERT_EQ(recomp_emoji_render(grin.data(), grin.size(), 32, &bm), 1);
    const EmojiPicture face = take_picture(&bm);
    EXPECT_EQ(face.height, 32);
    EXPECT_GE(face.width, 28);
    EXPECT_LE(face.width, 40);
    int saturated = 0, straight_edges = 0;
    for (size_t i = 0; i < face.rgba.size(); i += 4) {
        const std::uint8_t* p = &face.rgba[i];
        const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
        if (p[3] == 255 && hi - lo >= 120) ++saturated;
        // Premultiplied colour never exceeds its alpha; straight colour does
        // at the soft edges.
        if (p[3] > 0 && p[3] < 128 && hi > p[3] + 40) ++straight_edges;
    }
    EXPECT_GT(saturated, 200) << "the yellow face, not a grey mask";
    EXPECT_GT(straight_edges, 0);

    // A joined sequence is one glyph: about one emoji wide.
    const std::string family = u8cp({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467});
    ASSERT_EQ(family.size(), 18u);
    ASSERT_EQ(recomp_emoji_render_freetype(family.data(), family.size(), 32, &bm), 1);
    const EmojiPicture fam = take_picture(&bm);
    EXPECT_EQ(fam.height, 32);
    EXPECT_LE(fam.width, face.width * 3 / 2);

    // A chain the font does not join is drawn glyph by glyph, side by side.
    const std::string chain = grin + u8cp({0x200D}) + grin;
    ASSERT_EQ(recomp_emoji_render(chain.data(), chain.size(), 32, &bm), 1);
    const EmojiPicture pair = take_picture(&bm);
    EXPECT_EQ(pair.height, 32);
    EXPECT_GE(pair.width, face.width * 2 - 2);

    // Sizes follow the request; bad arguments, missing glyphs and pictures
    // wider than 1024 pixels give 0 with the record zeroed.
    ASSERT_EQ(recomp_emoji_render(grin.data(), grin.size(), 7, &bm), 1);
    EXPECT_EQ(take_picture(&bm).height, 7);
    const struct {
        const char* name;
        std::string text;
        int px;
    } failures[] = {
        {"unassigned code point", u8cp({0x1F6D8}), 32},
        {"no pixels", grin, 0},
        {"empty text", "", 32},
        {"too large", grin, 5000},
        {"too wide", chain + u8cp({0x200D}) + chain + u8cp({0x200D}) + chain, 200},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        bm = garbage_bitmap();
        EXPECT_EQ(recomp_emoji_render(f.text.data(), f.text.size(), f.px, &bm), 0);
        EXPECT_EQ(bm.pixels, nullptr);
        EXPECT_EQ(bm.width, 0);
        EXPECT_EQ(bm.height, 0);
    }
    EXPECT_EQ(recomp_emoji_render(grin.data(), grin.size(), 32, nullptr), 0);
    recomp_emoji_free(nullptr);
}

TEST(EmojiFontRenderer, MissingFontAnswersNone) {
    kvtest::TempDir empty;
    {
        kvtest::EmojiProgramDir dir(empty.path());
        const std::string grin = u8cp({0x1F600});
        RecompEmojiBitmap bm = garbage_bitmap();
        EXPECT_EQ(recomp_emoji_render(grin.data(), grin.size(), 32, &bm), 0);
        EXPECT_EQ(bm.pixels, nullptr);
        EXPECT_EQ(bm.width, 0);
        bm = garbage_bitmap();
        EXPECT_EQ(recomp_emoji_render_freetype(grin.data(), grin.size(), 32, &bm), 0);
        EXPECT_EQ(bm.pixels, nullptr);
        EXPECT_STREQ(recomp_emoji_backend_name(), "none");
        EXPECT_EQ(recomp_emoji_backend_available(), 0);
        EXPECT_STREQ(recomp_emoji_freetype_name(), "none");
    }
    // A file that is not a font is no better.
    kvtest::TempDir broken;
    std::filesystem::create_directories(broken.file("assets/fonts"));
    kvtest::write_text(broken.file("assets/fonts/NotoColorEmoji.ttf"), "not a font");
    kvtest::EmojiProgramDir dir(broken.path());
    EXPECT_STREQ(recomp_emoji_freetype_name(), "none");
    EXPECT_STREQ(recomp_emoji_backend_name(), "none");
}

// A sheet of 26 x 26 cells of cw x ch pixels, cleared, with cells painted.
struct EmojiSheet {
    int cw, ch;
    std::vector<std::uint8_t> rgba;
    EmojiSheet(int cell_w, int cell_h) : cw(cell_w), ch(cell_h), rgba(static_cast<size_t>(26 * cw) * 26 * ch * 4, 0) {}
    std::uint8_t* at(int x, int y) { return &rgba[(static_cast<size_t>(y) * 26 * cw + x) * 4]; }
    void paint(char first, char second, std::uint32_t rgba_value) {
        for (int y = 0; y < ch; ++y) {
            for (int x = 0; x < cw; ++x) {
                std::uint8_t* p = at((second - 'A') * cw + x, (first - 'A') * ch + y);
                for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(rgba_value >> (24 - 8 * k));
            }
        }
    }
    std::string write(const kvtest::TempDir& dir, const std::string& name) const {
        const std::string path = dir.file(name);
        kvtest::write_png(path, kvtest::png_rgba(static_cast<std::uint32_t>(26 * cw), static_cast<std::uint32_t>(26 * ch), rgba));
        return path;
    }
};

TEST(EmojiFlags, SheetsLoadedAndRefused) {
    kvtest::TempDir dir;
    EmojiSheet sheet(20, 15);  // 520 x 390
    sheet.paint('U', 'S', 0x2050A0FF);
    sheet.paint('F', 'R', 0xFFFFFFFF);
    ASSERT_EQ(recomp_emoji_flags_load(sheet.write(dir, "flags.png").c_str()), 1);
    EXPECT_EQ(recomp_emoji_flags_available(), 1);

    RecompEmojiBitmap bm{};
    ASSERT_EQ(recomp_emoji_flags_render('U', 'S', 30, &bm), 1);
    const EmojiPicture us = take_picture(&bm);
    EXPECT_EQ(us.width, 40);
    EXPECT_EQ(us.height, 30);
    EXPECT_EQ(std::vector<std::uint8_t>(us.rgba.begin(), us.rgba.begin() + 4), (std::vector<std::uint8_t>{0x20, 0x50, 0xA0, 0xFF}));

    // Sheets that are refused keep the one loaded.
    std::vector<std::uint8_t> png500 = kvtest::png_rgba(500, 500, std::vector<std::uint8_t>(500 * 500 * 4, 0xFF));
    kvtest::write_png(dir.file("square.png"), png500);
    std::vector<std::uint8_t> good = kvtest::png_rgba(26, 26, std::vector<std::uint8_t>(26 * 26 * 4, 0xFF));
    kvtest::write_bytes(dir.file("cut.png"), std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2));
    kvtest::TempDir other;
    kvtest::write_text(other.file("flags.png"), "flags, but not a picture\n");
    for (const std::string& path : {dir.file("square.png"), dir.file("cut.png"), other.file("flags.png"),
                                    dir.file("missing.png"), std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(recomp_emoji_flags_load(path.c_str()), 0);
        EXPECT_EQ(recomp_emoji_flags_available(), 1);
        EXPECT_EQ(recomp_emoji_flags_has('U', 'S'), 1);
        EXPECT_EQ(recomp_emoji_flags_has('A', 'A'), 0) << "the all-opaque sheets were not taken";
        ASSERT_EQ(recomp_emoji_flags_render('U', 'S', 30, &bm), 1);
        EXPECT_EQ(take_picture(&bm).rgba, us.rgba);
    }
    EXPECT_EQ(recomp_emoji_flags_load(nullptr), 0);

    // Letters of either case; anything else has no flag.
    const struct {
        int first, second, has;
    } letters[] = {{'U', 'S', 1}, {'u', 's', 1}, {'U', 's', 1}, {'F', 'R', 1},
                   {'S', 'U', 0}, {'U', '1', 0}, {'[', 'S', 0}, {'U' + 256, 'S', 0}};
    for (const auto& l : letters) {
        SCOPED_TRACE(std::to_string(l.first) + " " + std::to_string(l.second));
        EXPECT_EQ(recomp_emoji_flags_has(l.first, l.second), l.has);
        bm = garbage_bitmap();
        EXPECT_EQ(recomp_emoji_flags_render(l.first, l.second, 30, &bm), l.has);
        if (l.has == 0) {
            EXPECT_EQ(bm.pixels, nullptr);
        }
        recomp_emoji_free(&bm);
    }
    bm = garbage_bitmap();
    EXPECT_EQ(recomp_emoji_flags_render('U', 'S', 0, &bm), 0);
    EXPECT_EQ(bm.pixels, nullptr);
    EXPECT_EQ(recomp_emoji_flags_render('U', 'S', 30, nullptr), 0);
}

TEST(EmojiFlags, RegionalIndicatorPairs) {
    const struct {
        const char* name;
        std::string text;
        int ok;
        char first, second;
    } cases[] = {
        {"US", u8cp({0x1F1FA, 0x1F1F8}), 1, 'U', 'S'},
        {"AZ", u8cp({0x1F1E6, 0x1F1FF}), 1, 'A', 'Z'},
        {"one indicator", u8cp({0x1F1FA}), 0, 0, 0},
        {"three indicators", u8cp({0x1F1FA, 0x1F1F8, 0x1F1EB}), 0, 0, 0},
        {"indicator and emoji", u8cp({0x1F1FA, 0x1F600}), 0, 0, 0},
        {"letters", "USUSUSUS", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char first = '?', second = '?';
        EXPECT_EQ(recomp_emoji_flags_code(c.text.data(), c.text.size(), &first, &second), c.ok);
        EXPECT_EQ(first, c.ok ? c.first : '?');
        EXPECT_EQ(second, c.ok ? c.second : '?');
    }
    const std::string us = u8cp({0x1F1FA, 0x1F1F8});
    char second = 0;
    EXPECT_EQ(recomp_emoji_flags_code(us.data(), us.size(), nullptr, &second), 1);
    EXPECT_EQ(second, 'S');
    EXPECT_EQ(recomp_emoji_flags_code(nullptr, 8, nullptr, nullptr), 0);
}

TEST(EmojiFlags, BoxFilterWeighsColourByAlpha) {
    kvtest::TempDir dir;
    // Cell A B of 2 x 2: the left column opaque red, the right one blue at a
    // third of full alpha. One output pixel averages the four.
    EmojiSheet sheet(2, 2);
    for (int y = 0; y < 2; ++y) {
        std::uint8_t* left = sheet.at(2, y);
        std::uint8_t* right = sheet.at(3, y);
        left[0] = 255, left[3] = 255;
        right[2] = 255, right[3] = 85;
    }
    ASSERT_EQ(recomp_emoji_flags_load(sheet.write(dir, "two.png").c_str()), 1);
    RecompEmojiBitmap bm{};
    ASSERT_EQ(recomp_emoji_flags_render('A', 'B', 1, &bm), 1);
    const EmojiPicture one = take_picture(&bm);
    ASSERT_EQ(one.width, 1);
    EXPECT_EQ(one.rgba, (std::vector<std::uint8_t>{191, 0, 64, 170}));
    // At the cell's own size every pixel is the source's.
    ASSERT_EQ(recomp_emoji_flags_render('a', 'b', 2, &bm), 1);
    const EmojiPicture same = take_picture(&bm);
    EXPECT_EQ(same.rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 85, 255, 0, 0, 255, 0, 0, 255, 85}));
}

TEST(EmojiFlags, RenderTakesTheSheetThenTheFont) {
    kvtest::EmojiProgramDir font;
    kvtest::TempDir dir;
    const std::string us = u8cp({0x1F1FA, 0x1F1F8});
    EmojiSheet sheet(10, 10);
    sheet.paint('U', 'S', 0x00FF00FF);
    ASSERT_EQ(recomp_emoji_flags_load(sheet.write(dir, "with.png").c_str()), 1);
    RecompEmojiBitmap bm{};
    ASSERT_EQ(recomp_emoji_render(us.data(), us.size(), 24, &bm), 1);
    const EmojiPicture from_sheet = take_picture(&bm);
    EXPECT_EQ(from_sheet.width, 24);
    std::vector<std::uint8_t> green;
    for (int i = 0; i < 24 * 24; ++i) green.insert(green.end(), {0, 0xFF, 0, 0xFF});
    EXPECT_EQ(from_sheet.rgba, green);

    EmojiSheet without(10, 10);
    without.paint('F', 'R', 0x0000FFFF);
    ASSERT_EQ(recomp_emoji_flags_load(without.write(dir, "without.png").c_str()), 1);
    ASSERT_EQ(recomp_emoji_flags_has('U', 'S'), 0);
    ASSERT_EQ(recomp_emoji_render(us.data(), us.size(), 24, &bm), 1);
    const EmojiPicture from_font = take_picture(&bm);
    EXPECT_EQ(from_font.height, 24);
    EXPECT_NE(from_font.rgba, from_sheet.rgba);
    int red = 0;  // the font's flag has its red stripes
    for (size_t i = 0; i < from_font.rgba.size(); i += 4) {
        if (from_font.rgba[i] > 150 && from_font.rgba[i + 1] < 90 && from_font.rgba[i + 3] == 255) ++red;
    }
    EXPECT_GT(red, 20);
}

}  // namespace
