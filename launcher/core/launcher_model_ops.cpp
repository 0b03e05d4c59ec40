#include "launcher/core/launcher_model_ops.h"

#include <algorithm>
#include <cstring>

extern "C" {

int launcher_model_visible_player_count(const LauncherModel* model) {
    if (model == nullptr) return 1;
    const int players = std::clamp<int>(model->players, 1, 8);
    const bool psx = model->profile != nullptr && model->profile->id != nullptr && std::strcmp(model->profile->id, "psx") == 0;
    return players > 2 && psx && model->settings.multitap == 0 ? 2 : players;
}

}  // extern "C"
