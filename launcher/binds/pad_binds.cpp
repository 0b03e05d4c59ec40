// Stand-in until the binding store lands: input.ini is not read yet, so every
// controller gets the pad record's default mapping and deadzone.
#include "launcher/binds/pad_binds.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr i32 kMaxActions = 24;

void copy_cut(char* out, i32 size, const char* text) {
    const size_t length = std::min(std::strlen(text), static_cast<size_t>(size - 1));
    std::memcpy(out, text, length);
    out[length] = '\0';
}

}  // namespace

extern "C" {

void lyx_pad_binds_init(const LyxPadBindsSpec*, const char*) {}

i32 lyx_pad_binds_deadzone(const LyxPadBindsSpec* spec, const char*, const char*) {
    return spec != nullptr ? spec->default_deadzone : 0;
}

void lyx_pad_binds_label(const LyxPadBindsSpec* spec, const char*, const char*, i32 action, char* out, i32 size) {
    if (out == nullptr || size <= 0) return;
    const char* label = "(unbound)";
    const i32 count = spec != nullptr ? std::min(spec->count, kMaxActions) : 0;
    if (action >= 0 && action < count && spec->defaults != nullptr) {
        const char* token = spec->defaults[action];
        if (token != nullptr && *token != '\0') label = token;
    }
    copy_cut(out, size, label);
}

}  // extern "C"
