// Stand-in until run-time translation lands: no overlay exists.
#include "src/runtime/overlay/overlay_loader.h"

extern "C" int overlay_try_dispatch(u32, int) { return 0; }
