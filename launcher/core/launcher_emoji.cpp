// No colour emoji renderer on this platform yet: no pictures, no flag sheet.
#include "launcher/core/launcher_emoji.h"

#include <cstdlib>

extern "C" {

int recomp_emoji_render(const char*, size_t, int, RecompEmojiBitmap* out) {
    if (out != nullptr) *out = RecompEmojiBitmap{};
    return 0;
}

void recomp_emoji_free(RecompEmojiBitmap* bitmap) {
    if (bitmap == nullptr) return;
    std::free(bitmap->pixels);
    *bitmap = RecompEmojiBitmap{};
}

const char* recomp_emoji_backend_name(void) { return "none"; }

int recomp_emoji_flags_available(void) { return 0; }

int recomp_emoji_flags_load(const char*) { return 0; }

}  // extern "C"
