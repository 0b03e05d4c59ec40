// The game card, until it is built: its bordered region, empty.
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/standin_calls.h"

#include <algorithm>

void panel_game_draw(LauncherModel*, const LauncherTheme*) {
    standin_record("panel_game_draw");
    korvane_launcher_ui::begin_child_bordered("game", ImVec2(0, 0));
    ImGui::EndChild();
}

void image_fit(const LauncherTexture& texture, float max_w, float max_h) {
    if (texture.id == 0 || texture.width <= 0 || texture.height <= 0) {
        ImGui::Dummy(ImVec2(max_w, max_h));
        return;
    }
    const float s = std::min(max_w / static_cast<float>(texture.width), max_h / static_cast<float>(texture.height));
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture.id)),
                 ImVec2(static_cast<float>(texture.width) * s, static_cast<float>(texture.height) * s));
}
