// The settings menu drawn with Dear ImGui inside the window's overlay pass.
#include "src/runtime/host/runtime_ui.h"

// Not drawn yet: the open menu leaves the picture as it is.
extern "C" void recomp_runtime_ui_render_imgui(RecompRuntimeUi*) {}
