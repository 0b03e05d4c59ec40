#include "src/platform/memory.h"

#include <cstdint>

#include <sys/mman.h>

namespace korvane::platform {

void advise_large_pages(void* begin, std::size_t size) {
#ifdef MADV_HUGEPAGE
    // Only whole large pages inside the buffer: the advice must not reach
    // memory the buffer does not own.
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (start + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t last = (start + size) & ~(kLarge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)size;
#endif
}

}  // namespace korvane::platform
