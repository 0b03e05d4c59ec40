// The settings menu for hosts that only have a pixel buffer, and the game
// picture's rectangle that the window hands the menu's renderers.
#include "src/runtime/host/runtime_ui.h"

extern "C" void recomp_runtime_ui_set_viewport(RecompRuntimeUi* ui, float x, float y, float w, float h) {
    if (ui == nullptr) return;
    ui->viewport_x = x;
    ui->viewport_y = y;
    ui->viewport_w = w;
    ui->viewport_h = h;
}
