#include "launcher/binds/genesis_binds.h"

#include <SDL.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/binds/key_store_file.h"

namespace {

constexpr const char* kGenKeyName[LYX_GENESIS_BUTTONS] = {"Up", "Down", "Left", "Right", "A", "B",
                                                           "C",  "Start", "X",  "Y",     "Z", "Mode"};
constexpr int kGenDefaultKeyP1[LYX_GENESIS_BUTTONS] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
constexpr int kGenDefaultKeyP2[LYX_GENESIS_BUTTONS] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
constexpr int kGenDefaultPad[LYX_GENESIS_BUTTONS] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};
constexpr size_t kGenLineLimit = 511;

struct GenPad {
    int kind;  // 0 unbound, 1 button, 2 axis
    int code;
    int direction;  // +1 or -1 for an axis, else 0
};

int s_gen_keys[LYX_GENESIS_PLAYERS][LYX_GENESIS_BUTTONS];
GenPad s_gen_pads[LYX_GENESIS_PLAYERS][LYX_GENESIS_BUTTONS];
bool s_gen_loaded = false;

const char* gen_path(const char* path) { return path != nullptr && path[0] != '\0' ? path : "settings.ini"; }

bool gen_in_range(int player, int button) {
    return player >= 0 && player < LYX_GENESIS_PLAYERS && button >= 0 && button < LYX_GENESIS_BUTTONS;
}

void gen_key_defaults(int player) {
    for (int b = 0; b < LYX_GENESIS_BUTTONS; ++b) {
        s_gen_keys[player][b] = player == 0 ? kGenDefaultKeyP1[b] : player == 1 ? kGenDefaultKeyP2[b] : 0;
    }
}

void gen_pad_defaults(int player) {
    for (int b = 0; b < LYX_GENESIS_BUTTONS; ++b) s_gen_pads[player][b] = GenPad{1, kGenDefaultPad[b], 0};
}

std::string gen_header(int player) { return "[input.p" + std::to_string(player + 1) + "]"; }

// A decimal number, with an optional sign; false for anything else.
bool gen_number(std::string_view s, int* out) {
    const bool negative = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    if (s.empty() || s.size() > 9) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *out = negative ? -v : v;
    return true;
}

GenPad gen_parse_pad(std::string_view value) {
    GenPad pad{0, 0, 0};
    int code = 0;
    if (value.substr(0, 7) == "button:" && gen_number(value.substr(7), &code)) {
        pad = GenPad{1, code, 0};
    } else if (value.substr(0, 5) == "axis:") {
        std::string_view rest = value.substr(5);
        const size_t colon = rest.find(':');
        if (gen_number(rest.substr(0, colon), &code)) {
            const size_t last = value.rfind(':');
            const bool minus = last + 1 < value.size() && value[last + 1] == '-';
            pad = GenPad{2, code, minus ? -1 : 1};
        }
    }
    return pad;
}

void gen_load_ini(const char* path) {
    s_gen_loaded = true;
    for (int p = 0; p < LYX_GENESIS_PLAYERS; ++p) {
        gen_key_defaults(p);
        gen_pad_defaults(p);
    }
    std::string text;
    bool exists = false;
    if (!lyx_key_store::read(path, &text, &exists) || !exists) return;
    int player = -1;
    for (std::string_view raw : lyx_key_store::lines(text)) {
        if (raw.size() > kGenLineLimit) continue;
        const std::string_view line = lyx_key_store::trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            player = -1;
            for (int p = 0; p < LYX_GENESIS_PLAYERS; ++p) {
                if (lyx_key_store::same_name(line, gen_header(p))) player = p;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (player < 0 || eq == std::string_view::npos) continue;
        const std::string_view key = lyx_key_store::trim(line.substr(0, eq));
        const std::string_view value = lyx_key_store::trim(line.substr(eq + 1));
        for (int b = 0; b < LYX_GENESIS_BUTTONS; ++b) {
            const std::string name = kGenKeyName[b];
            int code = 0;
            if (lyx_key_store::same_name(key, "key." + name)) {
                if (gen_number(value, &code)) s_gen_keys[player][b] = code;
            } else if (lyx_key_store::same_name(key, "pad." + name)) {
                s_gen_pads[player][b] = gen_parse_pad(value);
            }
        }
    }
}

void gen_ensure(const char* path) {
    if (!s_gen_loaded) gen_load_ini(path);
}

std::string_view gen_lstrip(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// Whether `line` sets `key` (after leading blanks: the key, blanks, "=").
bool gen_line_sets(std::string_view line, std::string_view key) {
    line = gen_lstrip(line);
    const size_t eq = line.find('=');
    return eq != std::string_view::npos && lyx_key_store::same_name(lyx_key_store::trim(line.substr(0, eq)), key);
}

bool gen_write_player(const char* path, int player) {
    std::string text;
    bool exists = false;
    if (!lyx_key_store::read(path, &text, &exists)) return false;  // never replace a file we could not read
    std::vector<std::string> lines;
    for (std::string_view line : lyx_key_store::lines(text)) lines.emplace_back(line);

    std::vector<std::pair<std::string, std::string>> formed;  // key, whole line
    for (int b = 0; b < LYX_GENESIS_BUTTONS; ++b) {
        const std::string key = std::string("key.") + kGenKeyName[b];
        formed.emplace_back(key, key + " = " + std::to_string(s_gen_keys[player][b]));
    }
    for (int b = 0; b < LYX_GENESIS_BUTTONS; ++b) {
        const GenPad& pad = s_gen_pads[player][b];
        const std::string key = std::string("pad.") + kGenKeyName[b];
        std::string value = "none";
        if (pad.kind == 1) value = "button:" + std::to_string(pad.code);
        if (pad.kind == 2) value = "axis:" + std::to_string(pad.code) + (pad.direction < 0 ? ":-" : ":+");
        formed.emplace_back(key, key + " = " + value);
    }

    const std::string header = gen_header(player);
    size_t start = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lyx_key_store::same_name(lyx_key_store::trim(lines[i]), header)) {
            start = i;
            break;
        }
    }
    if (start == lines.size()) {
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(header);
        for (const auto& f : formed) lines.push_back(f.second);
    } else {
        for (const auto& f : formed) {
            size_t end = start + 1;
            while (end < lines.size() && gen_lstrip(lines[end]).substr(0, 1) != "[") ++end;
            bool replaced = false;
            for (size_t i = start + 1; i < end; ++i) {
                if (gen_line_sets(lines[i], f.first)) {
                    lines[i] = f.second;
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
            size_t last = start;
            for (size_t i = start + 1; i < end; ++i) {
                if (!lyx_key_store::trim(lines[i]).empty()) last = i;
            }
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1), f.second);
        }
    }
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return lyx_key_store::publish("genesis_binds", path, out);
}

}  // namespace

extern "C" {

void lyx_genesis_binds_init(const char* path) { gen_load_ini(gen_path(path)); }

int lyx_genesis_binds_get_key(const char* path, int player, int button) {
    gen_ensure(gen_path(path));
    return gen_in_range(player, button) ? s_gen_keys[player][button] : 0;
}

int lyx_genesis_binds_get_pad(const char* path, int player, int button, int* kind, int* code, int* direction) {
    gen_ensure(gen_path(path));
    const GenPad pad = gen_in_range(player, button) ? s_gen_pads[player][button] : GenPad{0, 0, 0};
    if (kind != nullptr) *kind = pad.kind;
    if (code != nullptr) *code = pad.code;
    if (direction != nullptr) *direction = pad.direction;
    return pad.direction;
}

bool lyx_genesis_binds_set_key(const char* path, int player, int button, int code) {
    gen_ensure(gen_path(path));
    if (!gen_in_range(player, button)) return false;
    s_gen_keys[player][button] = code;
    return gen_write_player(gen_path(path), player);
}

bool lyx_genesis_binds_set_pad(const char* path, int player, int button, int kind, int code, int direction) {
    gen_ensure(gen_path(path));
    if (!gen_in_range(player, button)) return false;
    const int dir = kind == 2 ? (direction < 0 ? -1 : 1) : 0;
    s_gen_pads[player][button] = GenPad{kind, code, dir};
    return gen_write_player(gen_path(path), player);
}

bool lyx_genesis_binds_reset(const char* path, int player) {
    gen_ensure(gen_path(path));
    if (player < 0 || player >= LYX_GENESIS_PLAYERS) return false;
    gen_key_defaults(player);
    gen_pad_defaults(player);
    return gen_write_player(gen_path(path), player);
}

void genesis_pad_label(int kind, int code, int direction, char* out) {
    if (out == nullptr) return;
    constexpr size_t kCellSize = 32;
    const char* name = nullptr;
    if (kind == 1) {
        name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(code));
    } else if (kind == 2) {
        const char* axis = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(code));
        std::snprintf(out, kCellSize, "%s%c", axis != nullptr && axis[0] != '\0' ? axis : "axis",
                      direction < 0 ? '-' : '+');
        return;
    }
    std::snprintf(out, kCellSize, "%s", name != nullptr && name[0] != '\0' ? name : "(unbound)");
}

}  // extern "C"
