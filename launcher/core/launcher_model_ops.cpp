#include "launcher/core/launcher_model_ops.h"

#include <algorithm>
#include <cstring>

extern "C" {

void launcher_model_set_view(LauncherModel* model, int view) {
    if (model == nullptr || view < 0 || view > 9) return;
    if (view == 0 && model->netplay_view_active != 0) {
        model->netplay_view_active = 0;
        if (model->netplay_view_fn != nullptr) model->netplay_view_fn(0, 0);
    }
    const bool netplay_page = view == 3 || view == 7 || view == 8 || view == 9;
    if (netplay_page && model->netplay_enabled != 0 && model->netplay_view_active == 0) {
        model->netplay_view_active = 1;
        if (model->netplay_view_fn != nullptr) model->netplay_view_fn(1, view);
    }
    if (model->view == 3 && view != 3) model->netplay_state.netplay_lobby_requested = 0;
    model->view = view;
}

int launcher_model_visible_player_count(const LauncherModel* model) {
    if (model == nullptr) return 1;
    const int players = std::clamp<int>(model->players, 1, 8);
    const bool psx = model->profile != nullptr && model->profile->id != nullptr && std::strcmp(model->profile->id, "psx") == 0;
    return players > 2 && psx && model->settings.multitap == 0 ? 2 : players;
}

}  // extern "C"
