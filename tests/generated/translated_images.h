// The project's images translated at build time, each under a prefix of its
// own, and linked into the executable that includes this header's unit
// (tests.cmake beside it lists them).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "src/runtime/core/runtime_arm.h"

namespace kvtest {

struct TranslatedImage {
    std::string name;  // the image's name, also its symbol prefix less the final '_'
    std::string rom;   // path of the built image
    const NativeProgram* program = nullptr;
};

inline void PrintTo(const TranslatedImage& image, std::ostream* os) { *os << image.name; }

const std::vector<TranslatedImage>& translated_images();

}  // namespace kvtest
