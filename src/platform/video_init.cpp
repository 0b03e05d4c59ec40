#include "src/platform/video_init.h"

#include <SDL.h>

#include <clocale>
#include <cstring>
#include <string>

#if defined(__unix__)
#include <langinfo.h>
#endif

#include "src/platform/clock.h"
#include "src/platform/env.h"

namespace korvane::platform {

namespace {

bool display_named() {
    if (env_raw("SDL_VIDEODRIVER", EnvEmpty::kIsUnset) != nullptr) return false;
    return env_raw("DISPLAY", EnvEmpty::kIsUnset) != nullptr ||
           env_raw("WAYLAND_DISPLAY", EnvEmpty::kIsUnset) != nullptr;
}

bool shows_nothing(const char* driver) {
    return driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

#if defined(__unix__)
bool utf8_ctype() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}
#endif

// Window titles and typed text are UTF-8, and SDL's X11 driver hands a title
// to the X server through the C library's character set: in the "C" locale a
// program starts in, the window manager gets the title's UTF-8 bytes as
// Latin-1 (an em dash shows as an a with a circumflex and two control
// characters). The character-type category becomes a UTF-8 one first: the
// environment's when it is UTF-8, else C.UTF-8. The other categories (number
// formats among them) stay as they are.
void use_utf8_ctype() {
#if defined(__unix__)
    if (utf8_ctype()) return;
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string before = current != nullptr ? current : "C";
    if (std::setlocale(LC_CTYPE, "") != nullptr && utf8_ctype()) return;
    if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && utf8_ctype()) return;
    std::setlocale(LC_CTYPE, before.c_str());
#endif
}

}  // namespace

bool init_video(u32 flags) {
    use_utf8_ctype();
    if (SDL_InitSubSystem(flags) != 0) return false;
    if (!display_named()) return true;
    constexpr int kAttempts = 50;
    constexpr i64 kPauseNs = 20'000'000;
    for (int attempt = 1; attempt < kAttempts && shows_nothing(SDL_GetCurrentVideoDriver()); ++attempt) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        sleep_ns(kPauseNs);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    }
    return true;
}

}  // namespace korvane::platform
