// The launcher's pictures and font files, as the window loop finds them
// beside the program at start-up: each picture loaded into a texture (id 0
// when its file is missing or does not decode; drawing skips those), and
// the interface fonts with their fallbacks.
#pragma once

#include <string>

#include "launcher/core/launcher_image.h"
#include "launcher/core/launcher_model.h"

// The pictures the pages draw (the backdrop, the brand mark and the
// wordmark are declared with the parts that draw them).
extern LauncherTexture g_boxart;
extern LauncherTexture g_pad;
extern LauncherTexture g_pad_analog;
extern LauncherTexture g_pad_digital;
extern LauncherTexture g_verdict_ok;
extern LauncherTexture g_verdict_warn;
extern LauncherTexture g_verdict_bad;
extern LauncherTexture g_verdict_none;
extern LauncherTexture g_memcard;
extern LauncherTexture g_tpak;
inline constexpr int kCartCount = 5;
extern const char* const kCartFiles[kCartCount];
extern LauncherTexture g_cart[kCartCount];

// Loads every picture for the model's profile and box art; needs the
// window's GL context current.
void launcher_pictures_load(const LauncherModel* model);
// Frees every picture launcher_pictures_load loaded.
void launcher_pictures_free();

// A pad picture keeps its own alpha only when it is a 32-bit TGA (a whole
// 18-byte header whose bits-per-pixel byte is 32); any other file is loaded
// with its top-left colour keyed out within 24.
bool pad_picture_has_alpha(const char* path);
inline constexpr int kPadColorKeyTolerance = 24;

// The body, Japanese, symbol and emoji outline font files; resolving them
// also sets g_font_bold_path and g_font_title_path.
struct LauncherFontFiles {
    std::string body, japanese, symbols, emoji;
};
LauncherFontFiles launcher_resolve_fonts();
