#include "tests/support/arriving_image.h"

#include <algorithm>
#include <cstring>

namespace kvtest {

ArrivingImage::ArrivingImage(std::vector<u8> whole, u64 fails_at)
    : whole_(std::move(whole)), arrived_(whole_.size(), 0), fails_at_(fails_at) {}

gba::ImageArrival ArrivingImage::arrival() {
    return [this](u64 bytes) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const u64 wanted = std::min<u64>(bytes, whole_.size());
        const u64 until = std::min(wanted, fails_at_);
        if (until > delivered_) {
            std::memcpy(arrived_.data() + delivered_, whole_.data() + delivered_, until - delivered_);
            delivered_ = until;
        }
        return until == wanted && bytes <= whole_.size();
    };
}

}  // namespace kvtest
