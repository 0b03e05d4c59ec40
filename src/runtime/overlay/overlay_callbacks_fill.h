// Filling the overlay table from the runtime's own globals and functions.
#pragma once

#include "src/runtime/overlay/overlay_callbacks.h"

extern "C" {

// runtime_should_yield as a C-friendly integer: exactly 1 or 0.
int ovl_should_yield(void);

// A straight run's context, read from the record's links and table (what a
// library was handed): the switches of its in-line transfers, the running
// RAM code's span and the cartridge image a load in line reads.
void ovl_run_context_fill(const GbaOverlayRuntime* record, GbaOverlayRunContext* context);

}  // extern "C"

namespace korvane {

// Fills every slot of the record's table (the version, the addresses of the
// runtime's variables, the thread-local native RAM base as this thread's
// instance, and its functions) and every link after it. Call it on the thread
// that starts the overlay service.
void fill_overlay_callbacks(GbaOverlayRuntime* record);

}  // namespace korvane
