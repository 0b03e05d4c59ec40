// The dashboard's player cards and the input-source list they and the
// controller page share: the connected controllers as the player can choose
// them, rebuilt every frame from the pad list.
#pragma once

#include <cstdint>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"

// The player whose card the dashboard shows when there is more than one.
extern int s_player_tab;

// One entry of a player's controller list.
struct PadSourceEntry {
    char guid[40];
    char name[64];  // as listed: "Controller", "Controller (2)", ...
    std::int32_t instance_id;
    bool connected;
    bool disabled;  // another visible player has it
    bool selected;  // the player's controller
};
inline constexpr int kPadSourceMax = 32;

// The controller entries of `player`'s source list, in the order they are
// listed; returns how many were written (at most `max`).
int pad_source_entries(const LauncherModel* model, int player, PadSourceEntry* out, int max);

// One player card of `width`.
void draw_player_panel(LauncherModel* model, const LauncherTheme* theme, int player, float width);
// The items of an open source combo.
void draw_source_selectables(LauncherModel* model, int player);
// The N64 profile's pak combo of one port.
void pak_kind_picker(LauncherModel* model, int player, float width);
