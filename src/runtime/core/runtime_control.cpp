// Stand-in until the runtime-control unit lands (yield check, idle-loop
// elision, PC sampler): a yield check that never yields, nothing learned to
// forget, no sampler to start.
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_timing.h"

extern "C" bool runtime_should_yield() { return false; }

namespace korvane::runtime_timing {

void idle_elision_forget() {}

void sampler_start_if_requested() {}

}  // namespace korvane::runtime_timing
