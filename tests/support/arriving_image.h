// An image handed over piece by piece as the work on it asks for it, as a
// file read beside the work delivers it: a byte the work reads before it has
// asked for it is still zero, so reading ahead shows as a wrong result.
#pragma once

#include <mutex>
#include <vector>

#include "machine/core/image_arrival.h"
#include "src/platform/types.h"

namespace kvtest {

class ArrivingImage {
public:
    // The read fails at `fails_at` bytes: what lies past it never arrives.
    explicit ArrivingImage(std::vector<u8> whole, u64 fails_at = ~u64{0});

    // The buffer the work reads: the image's size from the start, its bytes
    // as they arrive.
    const std::vector<u8>& bytes() const { return arrived_; }
    // Hands over the bytes asked for (from any thread).
    gba::ImageArrival arrival();

private:
    std::vector<u8> whole_;
    std::vector<u8> arrived_;
    u64 fails_at_;
    std::mutex mutex_;
    u64 delivered_ = 0;
};

}  // namespace kvtest
