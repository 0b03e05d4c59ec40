// Measures and hint-bar buttons of the Dear ImGui settings menu, apart from
// the drawing so they can be checked on their own.
#pragma once

#include <cstddef>
#include <string>

#include "src/runtime/host/runtime_ui.h"

namespace korvane::menu_imgui {

// The layout of one frame: scale, font sizes and the panel's main lines, in
// ImGui display units.
struct MenuLayout {
    float s;  // scale, 0.42..3
    float title_size, body_size, small_size, badge_size;
    float row_height;
    float min_x, min_y, max_x, max_y;  // the panel
    float tab_y;                       // text top of the tabs
    float divider_y;                   // line under the tabs
    float content_top;                 // breadcrumb or first row
    float rows_bottom;
    float left, split;  // rows run from left to split
};

// The layout inside the menu's viewport (the whole display while it has no
// area) with the panel `appear` of the way in (0..1).
MenuLayout menu_layout(const RecompRuntimeUi& ui, float display_w, float display_h, float appear);

// The hint bar's button texts: accept, back, previous tab, next tab, menu. A
// text that starts with byte 0x01 names a drawn shape by its second letter.
struct HintPrompts {
    const char* text[5];
};
HintPrompts hint_prompts(const RecompRuntimeUi& ui);

// The value column of an item row, translated: "On"/"Off", the choice's
// label, the number ("%.2fx" of value / 100 for the gyro sensitivity), the
// text or "(not set)", "Unavailable" when the value cannot be read or has no
// label; empty for actions.
std::string row_value_text(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item);

// `text` in upper case into `out` (ASCII and the two-byte Latin-1 letters),
// cut before the first UTF-8 character that does not fit in `size` - 1
// bytes, NUL-terminated; null reads as "".
void upper(const char* text, char* out, std::size_t size);

}  // namespace korvane::menu_imgui
