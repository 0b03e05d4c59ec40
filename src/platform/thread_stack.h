// The extent of the calling thread's stack, for code that must bound how deep
// it lets a host call chain grow.
#pragma once

#include <cstdint>

namespace korvane::platform {

struct StackBounds {
    std::uintptr_t low;   // lowest usable address (the stack grows down towards it)
    std::uintptr_t high;  // one past the highest address
};

// The calling thread's stack. False when the host cannot tell; `out` is then
// left as it was. For the process's first thread the extent is the one the
// stack may grow to under its size limit. Asked of the system once per thread.
bool current_thread_stack(StackBounds* out);

}  // namespace korvane::platform
