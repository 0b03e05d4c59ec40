// The memory-card manager's window: the modal "Memory Card Manager" with the
// two card panes side by side (state, block map, the saves table with
// animated icons, drag and drop between the cards), the notice line and the
// "Save details" popup. It draws from the module state of card_manager.h and
// changes it only through the actions declared there. UI thread only.
#pragma once

#include <cstddef>
#include <string>

#include "launcher/core/launcher_model.h"
#include "launcher/ui/card_view.h"
#include "launcher/ui/imgui_compat.h"

namespace card_manager_ui {

// The drag payload's type; its data is the first 24 bytes of cardview::Drag.
inline constexpr const char* kSavePayload = "PS1_CARD_SAVE";
inline constexpr int kSavePayloadBytes = 24;

// What a pane offers for its view. A card is editable when it is loaded,
// its structure is sound and the service reported no error; a selection
// counts only on an editable or at least shown card.
struct PaneControls {
    bool save_card = false;
    bool save_card_as = false;
    bool export_save = false;
    bool import_save = false;
    bool copy_save = false;
    bool delete_save = false;
    bool details = false;
    bool drag = false;  // rows are drag sources, the body a drop target
    // The saves' context menu ("Details" is always offered there).
    bool menu_copy = false;
    bool menu_export = false;
    bool menu_delete = false;
};
PaneControls pane_controls(const cardview::View& view);

// The icon frame shown at `seconds` of the UI clock: 0.32-second steps for
// two frames, 0.22-second steps otherwise; 0 for one frame or none.
std::size_t icon_frame(std::size_t frames, double seconds);

// The seconds the icons animate by; null restores Dear ImGui's clock.
using CardUiClock = double (*)();
void set_ui_clock(CardUiClock clock);

// `text` as it stands when it fits `width` in the current font, else its
// longest prefix of whole UTF-8 characters that fits with "..." after it
// ("..." alone when none does).
std::string fit(const std::string& text, float width);

// Takes a drop of `payload` on `slot`'s pane: a save payload of exactly 24
// bytes is copied into that card; anything else is ignored. True when a
// copy was asked of the service.
bool drop_save(const ImGuiPayload* payload, int slot);

// One card pane of `size` (the window draws both).
void pane(LauncherModel* model, int slot, ImVec2 size);

}  // namespace card_manager_ui
