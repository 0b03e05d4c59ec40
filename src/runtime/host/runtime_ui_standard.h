// The standard settings items every hosted game shares (window, view,
// picture filters, sound, and the system actions), built from a mask of
// wanted items, followed by the host's own items.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/runtime/host/runtime_ui.h"

// Bit numbers of RecompRuntimeUiStandardSpec::flags.
enum RecompRuntimeUiStandardBit {
    RECOMP_RUNTIME_UI_STD_FULLSCREEN = 0,
    RECOMP_RUNTIME_UI_STD_WINDOW_SCALE = 1,
    RECOMP_RUNTIME_UI_STD_VIEW_MODE = 2,
    RECOMP_RUNTIME_UI_STD_WIDESCREEN_HUD = 3,
    RECOMP_RUNTIME_UI_STD_INTEGER_SCALE = 4,
    RECOMP_RUNTIME_UI_STD_LINEAR_FILTER = 5,
    RECOMP_RUNTIME_UI_STD_TEXTURE_FILTER = 6,
    RECOMP_RUNTIME_UI_STD_RESOLUTION_SCALE = 7,
    RECOMP_RUNTIME_UI_STD_COLOR_CORRECTION = 8,
    RECOMP_RUNTIME_UI_STD_LCD_GHOSTING = 9,
    RECOMP_RUNTIME_UI_STD_AUDIO_ENABLED = 10,
    RECOMP_RUNTIME_UI_STD_VOLUME = 11,
    RECOMP_RUNTIME_UI_STD_RESUME = 12,
    RECOMP_RUNTIME_UI_STD_SAVE_STATE = 13,
    RECOMP_RUNTIME_UI_STD_LOAD_STATE = 14,
    RECOMP_RUNTIME_UI_STD_RESET = 15,
    RECOMP_RUNTIME_UI_STD_FMV_FILTER = 16,
    RECOMP_RUNTIME_UI_STD_RETURN_TO_LAUNCHER = 17,
    RECOMP_RUNTIME_UI_STD_QUIT = 18,
    RECOMP_RUNTIME_UI_STD_MENU_BACKDROP = 19,  // "Game dimming" and "Menu opacity"
    RECOMP_RUNTIME_UI_STD_PAUSE_IN_MENU = 20,
    RECOMP_RUNTIME_UI_STD_STATE_SLOT = 21,
};

struct RecompRuntimeUiStandardSpec {
    RecompRuntimeUiSpec base;  // title, callbacks, theme, glyphs, flags; its items are replaced
    std::uint64_t flags;       // one bit per standard item; bit 19 adds two
    std::uint32_t view_modes;  // bit 1 offers "16:9 fixed", bit 2 "Adaptive"; "Native" always
    const char* native_label;  // null: "Native"
    const char* fixed_label;   // null: "16:9 fixed"
    const char* adaptive_label;  // null: "Adaptive"
    int window_scale_max;        // 0 or less: 8
    int resolution_scale_max;    // 0 or less: 8
    const RecompRuntimeUiItem* extra_items;  // copied after the standard items; their texts must outlive the menu
    std::size_t extra_count;
    int state_slot_max;  // 0 or less: 10
};

extern "C" {

// A new closed menu over the standard items of `spec->flags` and the extra
// items, or null (null spec, no items at all, no memory).
RecompRuntimeUi* recomp_runtime_ui_create_standard(const RecompRuntimeUiStandardSpec* spec);

}  // extern "C"
