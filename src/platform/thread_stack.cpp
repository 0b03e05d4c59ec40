#include "src/platform/thread_stack.h"

#include <pthread.h>

namespace korvane::platform {

namespace {

// Asks the threads library; for the first thread it reads the process's
// memory map, about a millisecond with the libraries a session loads.
bool ask_thread_stack(StackBounds* out) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* base = nullptr;
    size_t size = 0;
    const bool ok = pthread_attr_getstack(&attr, &base, &size) == 0 && base != nullptr && size != 0;
    pthread_attr_destroy(&attr);
    if (!ok) return false;
    const auto low = reinterpret_cast<std::uintptr_t>(base);
    *out = StackBounds{low, low + size};
    return true;
}

}  // namespace

bool current_thread_stack(StackBounds* out) {
    // A thread's stack stays where it is for the thread's life: asked once.
    struct Known {
        bool ok;
        StackBounds bounds;
    };
    thread_local const Known known = [] {
        Known k{false, {0, 0}};
        k.ok = ask_thread_stack(&k.bounds);
        return k;
    }();
    if (!known.ok) return false;
    *out = known.bounds;
    return true;
}

}  // namespace korvane::platform
