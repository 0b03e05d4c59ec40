// An image that is still arriving: work on it begins while it is read.
#pragma once

#include <functional>

#include "src/platform/types.h"

namespace gba {

// Waits until the first `bytes` bytes of the image are in. False when they
// never will be (the read failed): the work stops, and what it found is
// dropped. An empty function stands for an image that is all in.
using ImageArrival = std::function<bool(u64 bytes)>;

inline bool image_has(const ImageArrival& arrival, u64 bytes) { return !arrival || arrival(bytes); }

}  // namespace gba
