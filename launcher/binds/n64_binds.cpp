#include "launcher/binds/n64_binds.h"

#include <SDL.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "launcher/binds/key_store_file.h"
#include "src/runtime/mods/text_cells.h"

namespace {

struct N64Slot {
    int kind;
    int code;
};

constexpr const char* kN64InputKey[LYX_N64_INPUTS] = {
    "A",       "B", "Z", "START", "DPAD_UP", "DPAD_DOWN", "DPAD_LEFT", "DPAD_RIGHT", "L", "R",
    "C_UP", "C_DOWN", "C_LEFT", "C_RIGHT", "STICK_UP", "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT",
};
constexpr N64Slot kN64Unbound = {0, -1};
constexpr N64Slot kN64DefaultsKb[LYX_N64_INPUTS][2] = {
    {{1, 27}, kN64Unbound}, {{1, 29}, kN64Unbound}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}},
    {{1, 82}, kN64Unbound}, {{1, 81}, kN64Unbound}, {{1, 80}, kN64Unbound}, {{1, 79}, kN64Unbound},
    {{1, 20}, kN64Unbound}, {{1, 8}, kN64Unbound},  {{1, 12}, kN64Unbound}, {{1, 14}, kN64Unbound},
    {{1, 13}, kN64Unbound}, {{1, 15}, kN64Unbound}, {{1, 26}, kN64Unbound}, {{1, 22}, kN64Unbound},
    {{1, 4}, kN64Unbound},  {{1, 7}, kN64Unbound},
};
constexpr N64Slot kN64DefaultsPad[LYX_N64_INPUTS][2] = {
    {{2, 0}, kN64Unbound},  {{2, 1}, kN64Unbound},  {{3, 4}, {3, 5}},       {{2, 6}, kN64Unbound},
    {{2, 11}, kN64Unbound}, {{2, 12}, kN64Unbound}, {{2, 13}, kN64Unbound}, {{2, 14}, kN64Unbound},
    {{2, 9}, kN64Unbound},  {{2, 10}, kN64Unbound}, {{4, 3}, kN64Unbound},  {{3, 3}, kN64Unbound},
    {{4, 2}, kN64Unbound},  {{3, 2}, kN64Unbound},  {{4, 1}, kN64Unbound},  {{3, 1}, kN64Unbound},
    {{4, 0}, kN64Unbound},  {{3, 0}, kN64Unbound},
};
constexpr const char* kN64DeviceName[LYX_N64_DEVICES] = {"kb", "pad"};
// The file's kind words, by kind (0 has none: it is written "none").
constexpr const char* kN64KindWord[8] = {nullptr, "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

N64Slot s_n64[LYX_N64_DEVICES][LYX_N64_INPUTS][2];
bool s_n64_loaded = false;

const char* n64_path(const char* path) { return path != nullptr && path[0] != '\0' ? path : "input.cfg"; }

void n64_device_defaults(int device) {
    for (int i = 0; i < LYX_N64_INPUTS; ++i) {
        for (int s = 0; s < 2; ++s) s_n64[device][i][s] = device == 0 ? kN64DefaultsKb[i][s] : kN64DefaultsPad[i][s];
    }
}

bool n64_parse_value(std::string_view value, N64Slot* out) {
    if (value == "none") return *out = kN64Unbound, true;
    const size_t colon = value.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view word = value.substr(0, colon);
    std::string_view number = value.substr(colon + 1);
    const bool negative = !number.empty() && number[0] == '-';
    if (negative) number.remove_prefix(1);
    if (number.empty() || number.size() > 9) return false;
    int v = 0;
    for (char c : number) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    for (int kind = 1; kind < 8; ++kind) {
        if (word == kN64KindWord[kind]) return *out = N64Slot{kind, negative ? -v : v}, true;
    }
    return false;
}

void n64_load_file(const char* path) {
    s_n64_loaded = true;
    for (int d = 0; d < LYX_N64_DEVICES; ++d) n64_device_defaults(d);
    std::string text;
    bool exists = false;
    if (!lyx_key_store::read(path, &text, &exists) || !exists) return;
    for (std::string_view line : lyx_key_store::lines(text)) {
        if (line.size() > lyx_key_store::kMaxLine || line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, eq);
        const size_t first = name.find('.');
        const size_t last = name.rfind('.');
        if (first == std::string_view::npos || first == last) continue;
        int device = -1;
        for (int d = 0; d < LYX_N64_DEVICES; ++d) {
            if (name.substr(0, first) == kN64DeviceName[d]) device = d;
        }
        int input = -1;
        for (int i = 0; i < LYX_N64_INPUTS; ++i) {
            if (name.substr(first + 1, last - first - 1) == kN64InputKey[i]) input = i;
        }
        const std::string_view slot_text = name.substr(last + 1);
        if (device < 0 || input < 0 || (slot_text != "0" && slot_text != "1")) continue;
        N64Slot value{};
        if (!n64_parse_value(line.substr(eq + 1), &value)) continue;
        const int slot = slot_text[0] - '0';
        s_n64[device][input][slot] = value;
        // Slot 0's line stands for the whole input: a slot 1 line may follow.
        if (slot == 0) s_n64[device][input][1] = kN64Unbound;
    }
}

void n64_ensure(const char* path) {
    if (!s_n64_loaded) n64_load_file(path);
}

bool n64_save_file(const char* path) {
    std::string text =
        "# Quarrystone input bindings - managed by the launcher's\n"
        "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
        "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
        "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
    for (int d = 0; d < LYX_N64_DEVICES; ++d) {
        for (int i = 0; i < LYX_N64_INPUTS; ++i) {
            for (int s = 0; s < 2; ++s) {
                const N64Slot& slot = s_n64[d][i][s];
                if (slot.kind == 0) continue;
                text += std::string(kN64DeviceName[d]) + "." + kN64InputKey[i] + "." + std::to_string(s) + "=";
                text += slot.kind >= 1 && slot.kind <= 7
                            ? std::string(kN64KindWord[slot.kind]) + ":" + std::to_string(slot.code)
                            : std::string("none");
                text += "\n";
            }
        }
    }
    return lyx_key_store::publish("n64_binds", path, text);
}

bool n64_in_range(int device, int input, int slot) {
    return device >= 0 && device < LYX_N64_DEVICES && input >= 0 && input < LYX_N64_INPUTS && slot >= 0 && slot < 2;
}

}  // namespace

extern "C" {

void lyx_n64_binds_init(const char* path) { n64_load_file(n64_path(path)); }

void lyx_n64_binds_get(const char* path, int device, int input, int slot, int* kind, int* code) {
    n64_ensure(n64_path(path));
    const N64Slot value = n64_in_range(device, input, slot) ? s_n64[device][input][slot] : kN64Unbound;
    if (kind != nullptr) *kind = value.kind;
    if (code != nullptr) *code = value.code;
}

bool lyx_n64_binds_set(const char* path, int device, int input, int slot, int kind, int code) {
    n64_ensure(n64_path(path));
    if (!n64_in_range(device, input, slot)) return false;
    s_n64[device][input][slot] = kind == 0 ? kN64Unbound : N64Slot{kind, code};
    return n64_save_file(n64_path(path));
}

bool lyx_n64_binds_reset_device(const char* path, int device) {
    n64_ensure(n64_path(path));
    if (device < 0 || device >= LYX_N64_DEVICES) return false;
    n64_device_defaults(device);
    return n64_save_file(n64_path(path));
}

void lyx_n64_binds_label(int kind, int code, char* out, int size) {
    if (out == nullptr || size <= 0) return;
    static constexpr const char* kButtons[] = {"A",  "B",  "X",        "Y",          "Back",
                                               "Guide", "Start", "L3", "R3",  "LB",
                                               "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    static constexpr const char* kAxisPlus[] = {"L-Stick Right", "L-Stick Down", "R-Stick Right",
                                                "R-Stick Down",  "LT",           "RT"};
    static constexpr const char* kAxisMinus[] = {"L-Stick Left", "L-Stick Up", "R-Stick Left",
                                                 "R-Stick Up",   "LT",         "RT"};
    char text[64];
    const auto pick = [&](const char* const* names, int count, const char* other) {
        return code >= 0 && code < count ? names[code] : other;
    };
    switch (kind) {
        case 1: {
            const char* name =
                code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : nullptr;
            if (name != nullptr && name[0] != '\0') {
                safe_copy(out, static_cast<size_t>(size), name);
            } else {
                std::snprintf(text, sizeof text, "Key %d", code);
                safe_copy(out, static_cast<size_t>(size), text);
            }
            return;
        }
        case 2: safe_copy(out, static_cast<size_t>(size), pick(kButtons, 15, "Button")); return;
        case 3: safe_copy(out, static_cast<size_t>(size), pick(kAxisPlus, 6, "Axis+")); return;
        case 4: safe_copy(out, static_cast<size_t>(size), pick(kAxisMinus, 6, "Axis-")); return;
        case 5: std::snprintf(text, sizeof text, "Btn %d", code); break;
        case 6: std::snprintf(text, sizeof text, "Axis %d+", code); break;
        case 7: std::snprintf(text, sizeof text, "Axis %d-", code); break;
        default: safe_copy(out, static_cast<size_t>(size), "\xE2\x80\x94"); return;
    }
    safe_copy(out, static_cast<size_t>(size), text);
}

}  // extern "C"
