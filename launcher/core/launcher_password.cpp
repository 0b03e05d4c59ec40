#include "launcher/core/launcher_password.h"

extern "C" void launcher_model_password_reload(LauncherModel* m) {
    if (m != nullptr) m->password_text[0] = '\0';
}
