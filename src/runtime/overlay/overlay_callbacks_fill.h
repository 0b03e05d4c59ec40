// Filling the overlay table from the runtime's own globals and functions.
#pragma once

#include "src/runtime/overlay/overlay_callbacks.h"

extern "C" {

// runtime_should_yield as a C-friendly integer: exactly 1 or 0.
int ovl_should_yield(void);

}  // extern "C"

namespace korvane {

// Fills every slot of the record's table (the version, the addresses of the
// runtime's variables, the thread-local native RAM base as this thread's
// instance, and its functions) and every link after it. Call it on the thread
// that starts the overlay service.
void fill_overlay_callbacks(GbaOverlayRuntime* record);

}  // namespace korvane
