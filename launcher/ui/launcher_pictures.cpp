#include "launcher/ui/launcher_pictures.h"

#include <cstdio>

#include "launcher/core/launcher_media_settings.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_panels.h"
#include "src/runtime/mods/text_cells.h"
#include "src/platform/files.h"

LauncherTexture g_boxart{};
LauncherTexture g_pad{};
LauncherTexture g_pad_analog{};
LauncherTexture g_pad_digital{};
LauncherTexture g_verdict_ok{};
LauncherTexture g_verdict_warn{};
LauncherTexture g_verdict_bad{};
LauncherTexture g_verdict_none{};
LauncherTexture g_memcard{};
LauncherTexture g_tpak{};
const char* const kCartFiles[kCartCount] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                            "cart_green.tga"};
LauncherTexture g_cart[kCartCount] = {};

namespace {

std::string img(const char* name) { return asset((std::string("assets/img/") + name).c_str()); }


void load(LauncherTexture* texture, const std::string& path) { launcher_texture_load(texture, path.c_str()); }

bool readable(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// Every texture the loop loads, so that one pass frees them all.
LauncherTexture* const kAll[] = {&g_boxart,     &g_backdrop,     &g_pad,          &g_pad_analog,  &g_pad_digital,
                                 &g_brand,      &g_wordmark,     &g_verdict_ok,   &g_verdict_warn,
                                 &g_verdict_bad, &g_verdict_none, &g_memcard,      &g_tpak,
                                 &g_cart[0],    &g_cart[1],      &g_cart[2],      &g_cart[3],     &g_cart[4]};

}  // namespace

bool pad_picture_has_alpha(const char* path) {
    unsigned char header[18];
    korvane::platform::ReadResult result;
    std::FILE* f = path != nullptr ? korvane::platform::open_regular_stream(path, &result, nullptr) : nullptr;
    if (f == nullptr) return false;
    const bool whole = std::fread(header, 1, sizeof header, f) == sizeof header;
    std::fclose(f);
    return whole && header[16] == 32;
}

void launcher_pictures_load(const LauncherModel* model) {
    for (LauncherTexture* t : kAll) *t = LauncherTexture{};
    const LauncherSystemProfile* profile = model != nullptr ? model->profile : nullptr;

    const char* boxart = model != nullptr ? model->boxart_path : nullptr;
    load(&g_boxart, is_set(boxart) ? asset(boxart) : img("boxart.tga"));
    load(&g_backdrop, img("backdrop.tga"));

    // The profile names its pad picture; none named means the generic one,
    // an empty name no picture at all.
    const char* pad = profile != nullptr && profile->pad_image != nullptr ? profile->pad_image : "pad.tga";
    if (pad[0] != '\0') {
        const std::string path = img(pad);
        if (pad_picture_has_alpha(path.c_str())) {
            load(&g_pad, path);
        } else {
            launcher_texture_load_colorkey(&g_pad, path.c_str(), kPadColorKeyTolerance);
        }
    }
    if (profile != nullptr && is_set(profile->pad_image_analog)) load(&g_pad_analog, img(profile->pad_image_analog));
    if (profile != nullptr && is_set(profile->pad_image_digital)) load(&g_pad_digital, img(profile->pad_image_digital));

    load(&g_brand, img("brand_game.tga"));
    if (g_brand.id == 0) {
        const char* mark = profile != nullptr ? profile->brand_image : nullptr;
        if (mark == nullptr) {
            load(&g_brand, img("brand_mark.tga"));
        } else if (mark[0] != '\0') {
            load(&g_brand, img(mark));
        }
    }
    if (profile != nullptr && is_set(profile->wordmark_image)) load(&g_wordmark, img(profile->wordmark_image));

    if (launcher_model_pak_ports(model) > 0) {
        for (int i = 0; i < kCartCount; ++i) load(&g_cart[i], img(kCartFiles[i]));
        load(&g_tpak, img("tpak_empty.tga"));
    }
    load(&g_verdict_ok, img("verdict_ok.tga"));
    load(&g_verdict_warn, img("verdict_warn.tga"));
    load(&g_verdict_bad, img("verdict_bad.tga"));
    load(&g_verdict_none, img("verdict_none.tga"));
    load(&g_memcard, img("memcard.tga"));
}

void launcher_pictures_free() {
    for (LauncherTexture* t : kAll) {
        if (t->id != 0) launcher_texture_free(t);
    }
}

LauncherFontFiles launcher_resolve_fonts() {
    LauncherFontFiles files;
    const std::string body = asset("assets/fonts/ui_body.ttf");
    files.body = readable(body) ? body : asset("assets/fonts/LatoLatin-Regular.ttf");
    const std::string bold = asset("assets/fonts/ui_bold.ttf");
    g_font_bold_path = readable(bold) ? bold : asset("assets/fonts/LatoLatin-Bold.ttf");
    const std::string title = asset("assets/fonts/ui_title.ttf");
    g_font_title_path = readable(title) ? title : g_font_bold_path;
    files.japanese = asset("assets/fonts/NotoSansJP-Subset.ttf");
    files.symbols = asset("assets/fonts/NotoSansSymbols2-Regular.ttf");
    files.emoji = asset("assets/fonts/OpenMoji-black-glyf.ttf");
    return files;
}
