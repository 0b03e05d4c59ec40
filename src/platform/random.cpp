#include "src/platform/random.h"

#include <exception>
#include <random>

namespace korvane::platform {

bool random_words(u32* out, size_t count) {
    if (out == nullptr) return false;
    try {
        std::random_device device;
        for (size_t i = 0; i < count; ++i) out[i] = static_cast<u32>(device());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace korvane::platform
