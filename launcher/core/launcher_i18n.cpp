// Stand-in until the translation tables land: English only.
#include "launcher/core/launcher_i18n.h"

extern "C" const char* launcher_i18n_text(const char* english) { return english != nullptr ? english : ""; }
