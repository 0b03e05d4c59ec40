// Host memory advice for large buffers.
#pragma once

#include <cstddef>

namespace korvane::platform {

// Asks the host to back the untouched buffer [begin, begin + size) with
// large pages, so that filling it faults a few times rather than once every
// 4 KiB. Advice only: nothing changes where the host has no such pages or
// declines.
void advise_large_pages(void* begin, std::size_t size);

}  // namespace korvane::platform
