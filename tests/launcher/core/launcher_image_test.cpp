// Image files decoded without GL: the RGBA buffer the window icon is made
// from, the colour key, and what a texture load does with no GL context.
// Loading into real textures is in tests/launcher/launcher_window_displaytest.cpp.
#include "launcher/core/launcher_image.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/launcher/launcher_png.h"
#include "tests/support/test_support.h"

namespace {

// 3 x 2 pixels, every byte different, alpha included.
std::vector<std::uint8_t> image_test_pixels() {
    std::vector<std::uint8_t> rgba(3 * 2 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(10 + i * 9);
    return rgba;
}

TEST(LauncherImage, RgbaBufferFromFiles) {
    kvtest::TempDir dir;
    const std::vector<std::uint8_t> pixels = image_test_pixels();
    const std::vector<std::uint8_t> png = kvtest::png_rgba(3, 2, pixels);
    kvtest::write_png(dir.file("good.png"), png);
    kvtest::write_text(dir.file("text.png"), "this is not a picture\n");
    kvtest::write_bytes(dir.file("cut.png"), std::vector<std::uint8_t>(png.begin(), png.begin() + png.size() / 2));
    kvtest::write_bytes(dir.file("empty.png"), {});
    kvtest::write_png(dir.file("header.png"), kvtest::png_header_only(3, 2));

    int w = 0, h = 0;
    unsigned char* got = launcher_image_load_rgba(dir.file("good.png").c_str(), &w, &h);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + pixels.size()), pixels);
    launcher_image_free(got);

    got = launcher_image_load_rgba(dir.file("good.png").c_str(), nullptr, nullptr);  // sizes not wanted
    EXPECT_NE(got, nullptr);
    launcher_image_free(got);
    launcher_image_free(nullptr);

    // A pipe with no writer is refused at once, never waited on.
    ASSERT_EQ(mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
    for (const std::string& bad : {dir.file("text.png"), dir.file("cut.png"), dir.file("empty.png"),
                                   dir.file("header.png"), dir.file("missing.png"), dir.path(), dir.file("pipe.png"),
                                   std::string()}) {
        SCOPED_TRACE(bad);
        w = h = 77;
        EXPECT_EQ(launcher_image_load_rgba(bad.c_str(), &w, &h), nullptr);
        EXPECT_EQ(w, 77) << "sizes are written only on success";
        EXPECT_EQ(h, 77);
    }
    EXPECT_EQ(launcher_image_load_rgba(nullptr, &w, &h), nullptr);
}

// An uncompressed TGA is refused when its pixels end before its header says;
// one that holds them all decodes, any bytes after them ignored.
TEST(LauncherImage, CutShortTgaIsRefused) {
    kvtest::TempDir dir;
    struct Case {
        const char* what;
        unsigned char type, bits, id_length;
        int body;  // bytes after the header and the id
        bool decodes;
    };
    const Case cases[] = {
        {"true colour, whole", 2, 24, 0, 4 * 3 * 3, true},
        {"true colour, one byte short", 2, 24, 0, 4 * 3 * 3 - 1, false},
        {"true colour with an id, whole", 2, 32, 5, 4 * 3 * 4, true},
        {"true colour with an id, the id counted as pixels", 2, 32, 5, 4 * 3 * 4 - 5, false},
        {"grey, half the rows", 3, 8, 0, 4 * 3 / 2, false},
        {"grey, a trailing byte", 3, 8, 0, 4 * 3 + 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> tga = {c.id_length, 0, c.type, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 3, 0, c.bits, 0x20};
        tga.insert(tga.end(), static_cast<size_t>(c.id_length + c.body), 0x80);
        kvtest::write_bytes(dir.file("p.tga"), tga);
        int w = 0, h = 0;
        unsigned char* got = launcher_image_load_rgba(dir.file("p.tga").c_str(), &w, &h);
        EXPECT_EQ(got != nullptr, c.decodes);
        if (got != nullptr) {
            EXPECT_EQ(w, 4);
            EXPECT_EQ(h, 3);
        }
        launcher_image_free(got);
    }
}

TEST(LauncherImage, ColourKeyClearsPixelsNearTheFirst) {
    // The key is the first pixel's colour, 100/150/200; every pixel has alpha 200.
    struct Case {
        int tolerance;
        std::uint8_t r, g, b;
        bool cleared;
    };
    const Case cases[] = {
        {0, 100, 150, 200, true},   {0, 101, 150, 200, false}, {16, 116, 150, 200, true},
        {16, 100, 134, 210, true},  {16, 117, 150, 200, false}, {16, 100, 150, 183, false},
        {16, 84, 166, 216, true},   {-5, 100, 150, 200, true},  {-5, 100, 150, 201, false},
        {255, 0, 255, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("tolerance " + std::to_string(c.tolerance) + " pixel " + std::to_string(c.r) + "/" +
                     std::to_string(c.g) + "/" + std::to_string(c.b));
        std::vector<std::uint8_t> rgba = {100, 150, 200, 200, c.r, c.g, c.b, 200};
        launcher_image_apply_colorkey(rgba.data(), 2, 1, c.tolerance);
        EXPECT_EQ(rgba[3], 0) << "the key pixel itself";
        EXPECT_EQ(rgba[7], c.cleared ? 0 : 200);
        EXPECT_EQ(std::vector<std::uint8_t>(rgba.begin() + 4, rgba.begin() + 7),
                  (std::vector<std::uint8_t>{c.r, c.g, c.b}))
            << "colours stay";
    }
}

TEST(LauncherImage, TextureWithoutGlContextIsEmpty) {
    kvtest::TempDir dir;
    kvtest::write_png(dir.file("good.png"), kvtest::png_rgba(3, 2, image_test_pixels()));
    LauncherTexture texture{99, 99, 99};
    EXPECT_EQ(launcher_texture_load(&texture, dir.file("good.png").c_str()), &texture);
    EXPECT_EQ(texture.id, 0u);
    EXPECT_EQ(texture.width, 0);
    EXPECT_EQ(texture.height, 0);
    texture = {99, 99, 99};
    launcher_texture_load_colorkey(&texture, dir.file("good.png").c_str(), 4);
    EXPECT_EQ(texture.id, 0u);
    EXPECT_EQ(launcher_texture_load(nullptr, dir.file("good.png").c_str()), nullptr);
    launcher_texture_free(nullptr);
}

}  // namespace
