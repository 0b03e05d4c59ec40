// The run-time translation overlay service, as dispatch sees it.
#pragma once

#include "src/platform/types.h"

extern "C" {

// Runs the compiled overlay for (pc, thumb) and answers 1, or answers 0 when
// there is none or the service is off.
int overlay_try_dispatch(u32 pc, int thumb);

}  // extern "C"
