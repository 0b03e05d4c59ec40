// Stand-in until run-time translation lands: nothing is ever compiled, so
// nothing becomes ready and no compile time is spent.
#include "src/runtime/overlay/overlay_ready.h"

namespace korvane {

void overlay_drain_ready() {}

u64 overlay_game_thread_compile_ns() { return 0; }

}  // namespace korvane
