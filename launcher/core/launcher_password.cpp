#include "launcher/core/launcher_password.h"

extern "C" void launcher_model_password_reload(LauncherModel* m) {
    if (m != nullptr) m->password_text[0] = '\0';
}

extern "C" void launcher_model_password_commit(LauncherModel* m, const char*) { launcher_model_password_reload(m); }

extern "C" void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
    if (m != nullptr) m->zapper_mouse = m->zapper_mouse != 0 ? 0 : 1;
}

extern "C" void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
    if (m != nullptr) m->zapper_crosshair = m->zapper_crosshair != 0 ? 0 : 1;
}
