#include "launcher/ui/mod_option_rules.h"

#include <SDL.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher_i18n.h"

namespace {

// The number after `prefix` in `token`, when the rest is 1..4 decimal digits
// inside [low, high]; -1 otherwise.
int token_number(const std::string& token, const char* prefix, int low, int high) {
    const std::size_t n = std::strlen(prefix);
    if (token.compare(0, n, prefix) != 0) return -1;
    const std::string digits = token.substr(n);
    if (digits.empty() || digits.size() > 4) return -1;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value >= low && value <= high ? value : -1;
}

}  // namespace

int64_t mod_option_clamp(int64_t value, int64_t min, int64_t max) {
    if (value > max) value = max;
    if (value < min) value = min;
    return value;
}

int64_t mod_option_integer(const char* text, int64_t min, int64_t max) {
    if (text == nullptr) return mod_option_clamp(min, min, max);
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    const int64_t value = errno != 0 || end == nullptr || *end != '\0' ? min : static_cast<int64_t>(parsed);
    return mod_option_clamp(value, min, max);
}

int64_t mod_option_snap(int64_t value, int64_t min, int64_t max, int64_t step) {
    const int64_t v = mod_option_clamp(value, min, max);
    const uint64_t grid = step > 0 ? static_cast<uint64_t>(step) : 1u;
    // v >= min after the clamp, so the distance fits in 64 unsigned bits, and
    // the remainder is never more than the distance.
    const uint64_t offset = (static_cast<uint64_t>(v) - static_cast<uint64_t>(min)) % grid;
    return static_cast<int64_t>(static_cast<uint64_t>(v) - offset);
}

int mod_option_scale_decimals(int64_t scale) {
    int divisions = 0;
    for (int64_t s = scale; s >= 20; s /= 10) ++divisions;
    return divisions + 1;
}

ModBindingSlots mod_binding_split(const char* value) {
    ModBindingSlots slots{"none", "none", "none"};
    const std::string text = value != nullptr ? value : "";
    std::size_t start = 0;
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        const std::size_t comma = text.find(',', start);
        slots[slot] = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return slots;
}

std::string mod_binding_join(const ModBindingSlots& slots) {
    std::size_t kept = slots.size();
    while (kept > 1 && slots[kept - 1] == "none") --kept;
    std::string text = slots[0];
    for (std::size_t i = 1; i < kept; ++i) text += "," + slots[i];
    return text;
}

std::string mod_binding_token_label(const std::string& token) {
    static const char* const kMouse[] = {"Left mouse", "Middle mouse", "Right mouse", "Mouse X1", "Mouse X2"};
    if (token.empty() || token == "none") return launcher_i18n_text("Add...");
    if (token == "wheel:up") return launcher_i18n_text("Wheel up");
    if (token == "wheel:down") return launcher_i18n_text("Wheel down");
    if (const int button = token_number(token, "mouse:", 1, 5); button > 0) {
        return launcher_i18n_text(kMouse[button - 1]);
    }
    if (const int code = token_number(token, "key:", 1, 511); code > 0) {
        const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
        if (name != nullptr && name[0] != '\0') return name;
    }
    return token;
}
