#include "tests/generated/translated_images.h"

// translated_images.inc, written by the build: one line
// KV_TRANSLATED_IMAGE(name, "path") per image.
extern "C" {
#define KV_TRANSLATED_IMAGE(name, path) extern const NativeProgram name##_native_program;
#include "translated_images.inc"
#undef KV_TRANSLATED_IMAGE
}

namespace kvtest {

const std::vector<TranslatedImage>& translated_images() {
    static const std::vector<TranslatedImage> images = {
#define KV_TRANSLATED_IMAGE(name, path) {#name, path, &name##_native_program},
#include "translated_images.inc"
#undef KV_TRANSLATED_IMAGE
    };
    return images;
}

}  // namespace kvtest
