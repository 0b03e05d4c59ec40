// Colour correction of the presentation: models of several GBA screens as
// one table over every 15-bit colour, and an optional second table of the
// same colours already packed as 32-bit texture pixels, so that correcting
// and packing a frame is one look-up per pixel.
#pragma once

#include <memory>
#include <string_view>

#include "src/platform/types.h"

namespace korvane::runtime {

// The screen a frame is shown as; the names are those written in settings.
enum class ScreenKind : i32 {
    Raw = 0,       // "raw": no correction
    Unlit = 1,     // "unlit": GBA screen without a light
    Frontlit = 2,  // "frontlit": front-lit GBA screen
    Backlit = 3,   // "backlit": back-lit screen
    Classic = 4,   // "classic": a fixed mixing formula with gamma 4
};

struct ColorSettings {
    ScreenKind kind = ScreenKind::Raw;
    // Darkness of "unlit" and "frontlit", 0..1; negative selects the model's default.
    double strength = -1.0;
    // Output colour space: 1 Display-P3, anything else sRGB.
    i32 target = 0;
};

// Byte order of the packed 32-bit pixels; None: no packed table.
enum class UploadPixelOrder : i32 { None = 0, Argb8888 = 1, Abgr8888 = 2 };

// The tables of one screen model. Built when the window opens and again at
// each change of screen kind, never per frame. Tables are indexed by the
// BGR555 value of a pixel (red in bits 0..4, green 5..9, blue 10..14).
class ColorLut {
public:
    ColorLut(const ColorSettings& settings, UploadPixelOrder order);
    ColorLut(const ColorLut&) = delete;
    ColorLut& operator=(const ColorLut&) = delete;

    static constexpr int kEntries = 32768;

    // (Re)builds `packed_table` in `order`; nothing for "raw" or order None.
    void build_upload_table(UploadPixelOrder order);

    // Corrects w x h RGB pixels (3 bytes each) from `src` into `dst`; "raw"
    // copies (nothing when `src` is `dst`).
    void map_rgb888(const u8* src, u8* dst, i32 w, i32 h) const;

    // Corrects and packs w x h RGB pixels into 32-bit pixels with alpha 255:
    // ABGR8888 when `bgr`, else ARGB8888.
    void map_packed8888(const u8* src, u32* dst, i32 w, i32 h, bool bgr) const;

    // The upload path, as the session's start-up report names it.
    static const char* upload_implementation();

    std::unique_ptr<u8[]> rgb_table;     // 32768 x R, G, B; null for "raw"
    bool identity = false;               // "raw": pixels pass unchanged
    std::unique_ptr<u32[]> packed_table; // 32768 packed pixels in `packed_order`, or null
    UploadPixelOrder packed_order = UploadPixelOrder::None;
};

// True and sets `kind` when `name` is exactly one of "raw", "unlit",
// "frontlit", "backlit", "classic"; otherwise false and `kind` unchanged.
bool screen_kind_from_name(std::string_view name, ScreenKind& kind);

// {raw, -1.0, sRGB} with the kind named by `name` (may be null) when it
// parses; KORVANE_SCREEN, when set and it parses, overrides the kind.
ColorSettings resolve_color_settings(const char* name);

}  // namespace korvane::runtime
