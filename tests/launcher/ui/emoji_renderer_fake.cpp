#include "tests/launcher/ui/emoji_renderer_fake.h"

#include <cstdlib>
#include <cstring>

#include "launcher/core/recomp_emoji.h"

namespace kvtest {
int emoji_fake_side = 0;
int emoji_fake_renders = 0;
std::uint64_t emoji_fake_bytes = 0;
}  // namespace kvtest

namespace {

int fake_emoji_render(const char* utf8, size_t len, int pixel_size, RecompEmojiBitmap* out) {
    if (out != nullptr) *out = RecompEmojiBitmap{};
    if (out == nullptr || utf8 == nullptr || len == 0 || kvtest::emoji_fake_side < 0) return 0;
    const int side = kvtest::emoji_fake_side > 0 ? kvtest::emoji_fake_side : pixel_size;
    const size_t bytes = static_cast<size_t>(side) * side * 4;
    auto* pixels = static_cast<std::uint8_t*>(std::malloc(bytes));
    for (size_t i = 0; i < bytes; i += 4) {
        pixels[i] = static_cast<std::uint8_t>(utf8[0]);
        pixels[i + 1] = 0x40;
        pixels[i + 2] = static_cast<std::uint8_t>(side);
        pixels[i + 3] = 0xFF;
    }
    *out = RecompEmojiBitmap{side, side, pixels};
    ++kvtest::emoji_fake_renders;
    kvtest::emoji_fake_bytes += bytes;
    return 1;
}

void fake_emoji_free(RecompEmojiBitmap* bitmap) {
    if (bitmap == nullptr) return;
    std::free(bitmap->pixels);
    *bitmap = RecompEmojiBitmap{};
}

const char* fake_emoji_backend_name() { return "fake"; }

int fake_emoji_backend_available() { return 1; }

// The font renderer is replaced whole: its other entries answer none.
int fake_emoji_render_freetype(const char*, size_t, int, RecompEmojiBitmap* out) {
    if (out != nullptr) *out = RecompEmojiBitmap{};
    return 0;
}

const char* fake_emoji_freetype_name() { return "none"; }

const RecompEmojiRenderer kFakeEmojiRenderer{fake_emoji_render,          fake_emoji_free,
                                             fake_emoji_backend_name,    fake_emoji_backend_available,
                                             fake_emoji_render_freetype, fake_emoji_freetype_name};
const bool fake_emoji_installed = (recomp_emoji_set_renderer(&kFakeEmojiRenderer), true);

}  // namespace
