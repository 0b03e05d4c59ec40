// Stand-in until the settings menu lands: no menu can be created, so none is
// ever open.
#include "src/runtime/host/runtime_ui.h"

extern "C" int recomp_runtime_ui_is_open(RecompRuntimeUi*) { return 0; }
