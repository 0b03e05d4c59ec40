#include "src/runtime/mods/text_cells.h"

#include <cstring>

extern "C" size_t safe_copy(char* dest, size_t size, const char* src) {
    if (dest == nullptr || size == 0) return 0;
    const size_t length = src == nullptr ? 0 : ::strnlen(src, size - 1);
    std::memcpy(dest, src == nullptr ? "" : src, length);
    dest[length] = '\0';
    return length;
}
