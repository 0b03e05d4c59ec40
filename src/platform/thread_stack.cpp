#include "src/platform/thread_stack.h"

#include <pthread.h>

namespace korvane::platform {

bool current_thread_stack(StackBounds* out) {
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

}  // namespace korvane::platform
