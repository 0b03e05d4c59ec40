#include "launcher/binds/nes_binds.h"

#include <string>
#include <string_view>

#include "launcher/core/ini_key_writer.h"
#include "launcher/binds/key_store_file.h"

namespace {

constexpr const char* kNesKbKeyName[LYX_NES_BUTTONS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
constexpr int kNesDefaultsP1[LYX_NES_BUTTONS] = {82, 81, 80, 79, 29, 27, 40, 49};
constexpr int kNesDefaultsP2[LYX_NES_BUTTONS] = {26, 22, 4, 7, 14, 15, 49, 229};
constexpr const char* kNesCameraKeyName[LYX_NES_CAMERA_KEYS] = {
    "look_up", "look_down", "look_left", "look_right", "roll_left", "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset", "toggle",
};
constexpr int kNesCameraDefaults[LYX_NES_CAMERA_KEYS] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

int s_nes_keys[LYX_NES_PLAYERS][LYX_NES_BUTTONS];
int s_nes_camera[LYX_NES_CAMERA_KEYS];
bool s_nes_camera_seen[LYX_NES_CAMERA_KEYS];
bool s_nes_zapper_mouse = true;
bool s_nes_zapper_crosshair = true;
bool s_nes_loaded = false;

const char* nes_path(const char* path) { return path != nullptr && path[0] != '\0' ? path : "keybinds.ini"; }

void nes_player_defaults(int player) {
    for (int b = 0; b < LYX_NES_BUTTONS; ++b) {
        s_nes_keys[player][b] = player == 0 ? kNesDefaultsP1[b] : player == 1 ? kNesDefaultsP2[b] : 0;
    }
}

int nes_kb_name_to_scancode(std::string_view name) { return lyx_key_store::scancode_of(name); }

bool nes_switch_on(std::string_view value) {
    const std::string_view v = value.substr(0, 15);
    return lyx_key_store::same_name(v, "true") || v == "1" || lyx_key_store::same_name(v, "yes");
}

std::string nes_player_section(int player) { return "player" + std::to_string(player + 1); }

bool nes_write_default_file(const char* path) {
    std::string text =
        "# NES Controller Keybinds\n"
        "# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n\n";
    static constexpr int kFileOrder[LYX_NES_BUTTONS] = {4, 5, 7, 6, 0, 1, 2, 3};
    for (int p = 0; p < 2; ++p) {
        text += "[" + nes_player_section(p) + "]\n";
        for (int b : kFileOrder) text += std::string(kNesKbKeyName[b]) + " = " + lyx_key_store::name_of(s_nes_keys[p][b]) + "\n";
        text += "\n";
    }
    text += "[zapper]\n"
            "# Mouse as the Zapper light gun (default on for Zapper games):\n"
            "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    text += std::string("mouse = ") + (s_nes_zapper_mouse ? "true" : "false") + "\n";
    text += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    text += std::string("crosshair = ") + (s_nes_zapper_crosshair ? "true" : "false") + "\n\n";
    text += "[camera]\n# Optional 3D camera keys; gamepad look defaults to the right stick.\n";
    for (int i = 0; i < LYX_NES_CAMERA_KEYS; ++i) {
        text += std::string(kNesCameraKeyName[i]) + " = " + lyx_key_store::name_of(s_nes_camera[i]) + "\n";
    }
    text += "\n"
            "# Gamepad bindings (SDL game-controller button names).\n"
            "# Values may list several buttons separated by commas.\n"
            "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
            "# leftstick rightstick dpup dpdown dpleft dpright, or none to unbind.\n"
            "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
            "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n\n";
    for (int g = 1; g <= 2; ++g) {
        text += "[gamepad" + std::to_string(g) +
                "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
                "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
    }
    return lyx_key_store::publish("nes_binds", path, text);
}

void nes_kb_load_ini(const std::string& text) {
    enum class Section { kNone, kPlayer, kZapper, kCamera };
    Section section = Section::kNone;
    int player = 0;
    for (std::string_view raw : lyx_key_store::lines(text)) {
        if (raw.size() > lyx_key_store::kMaxLine) continue;
        const std::string_view line = lyx_key_store::trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            const std::string_view name =
                close == std::string_view::npos ? std::string_view() : lyx_key_store::trim(line.substr(1, close - 1));
            section = Section::kNone;
            for (int p = 0; p < LYX_NES_PLAYERS; ++p) {
                if (lyx_key_store::same_name(name, nes_player_section(p))) section = Section::kPlayer, player = p;
            }
            if (lyx_key_store::same_name(name, "zapper")) section = Section::kZapper;
            if (lyx_key_store::same_name(name, "camera")) section = Section::kCamera;
            continue;
        }
        const size_t eq = line.find('=');
        if (section == Section::kNone || eq == std::string_view::npos) continue;
        const std::string_view key = lyx_key_store::trim(line.substr(0, eq));
        const std::string_view value = lyx_key_store::trim(line.substr(eq + 1));
        if (section == Section::kPlayer) {
            for (int b = 0; b < LYX_NES_BUTTONS; ++b) {
                if (lyx_key_store::same_name(key, kNesKbKeyName[b])) s_nes_keys[player][b] = nes_kb_name_to_scancode(value);
            }
        } else if (section == Section::kZapper) {
            if (lyx_key_store::same_name(key, "mouse")) s_nes_zapper_mouse = nes_switch_on(value);
            if (lyx_key_store::same_name(key, "crosshair")) s_nes_zapper_crosshair = nes_switch_on(value);
        } else {
            for (int i = 0; i < LYX_NES_CAMERA_KEYS; ++i) {
                if (!lyx_key_store::same_name(key, kNesCameraKeyName[i])) continue;
                s_nes_camera[i] = nes_kb_name_to_scancode(value);
                s_nes_camera_seen[i] = true;
            }
        }
    }
}

void nes_load(const char* path) {
    s_nes_loaded = true;
    for (int p = 0; p < LYX_NES_PLAYERS; ++p) nes_player_defaults(p);
    for (int i = 0; i < LYX_NES_CAMERA_KEYS; ++i) {
        s_nes_camera[i] = kNesCameraDefaults[i];
        s_nes_camera_seen[i] = false;
    }
    s_nes_zapper_mouse = true;
    s_nes_zapper_crosshair = true;
    std::string text;
    bool exists = false;
    if (!lyx_key_store::read(path, &text, &exists)) return;  // unreadable: defaults, the file kept
    if (!exists) {
        nes_write_default_file(path);
        return;
    }
    nes_kb_load_ini(text);
    for (int i = 0; i < LYX_NES_CAMERA_KEYS; ++i) {
        if (s_nes_camera_seen[i]) continue;
        if (!launcher_ini_kv_write(path, "camera", kNesCameraKeyName[i], lyx_key_store::name_of(s_nes_camera[i]).c_str())) {
            break;
        }
    }
}

void nes_ensure(const char* path) {
    if (!s_nes_loaded) nes_load(path);
}

bool nes_write_key(const char* path, const std::string& section, const char* key, int code) {
    return launcher_ini_kv_write(path, section.c_str(), key, lyx_key_store::name_of(code).c_str());
}

}  // namespace

extern "C" {

void lyx_nes_binds_init(const char* path) { nes_load(nes_path(path)); }

int lyx_nes_binds_get(const char* path, int player, int button) {
    nes_ensure(nes_path(path));
    if (player < 0 || player >= LYX_NES_PLAYERS || button < 0 || button >= LYX_NES_BUTTONS) return 0;
    return s_nes_keys[player][button];
}

bool lyx_nes_binds_set(const char* path, int player, int button, int code) {
    nes_ensure(nes_path(path));
    if (player < 0 || player >= LYX_NES_PLAYERS || button < 0 || button >= LYX_NES_BUTTONS) return false;
    s_nes_keys[player][button] = code;
    return nes_write_key(nes_path(path), nes_player_section(player), kNesKbKeyName[button], code);
}

bool lyx_nes_binds_reset(const char* path, int player) {
    nes_ensure(nes_path(path));
    if (player < 0 || player >= LYX_NES_PLAYERS) return false;
    nes_player_defaults(player);
    bool ok = true;
    for (int b = 0; b < LYX_NES_BUTTONS && ok; ++b) {
        ok = nes_write_key(nes_path(path), nes_player_section(player), kNesKbKeyName[b], s_nes_keys[player][b]);
    }
    return ok;
}

void lyx_nes_zapper_get(const char* path, int* mouse, int* crosshair) {
    nes_ensure(nes_path(path));
    if (mouse != nullptr) *mouse = s_nes_zapper_mouse ? 1 : 0;
    if (crosshair != nullptr) *crosshair = s_nes_zapper_crosshair ? 1 : 0;
}

bool lyx_nes_zapper_set(const char* path, int mouse, int crosshair) {
    s_nes_zapper_mouse = mouse != 0;
    s_nes_zapper_crosshair = crosshair != 0;
    const char* p = nes_path(path);
    return launcher_ini_kv_write(p, "zapper", "mouse", s_nes_zapper_mouse ? "true" : "false") &&
           launcher_ini_kv_write(p, "zapper", "crosshair", s_nes_zapper_crosshair ? "true" : "false");
}

int lyx_nes_camera_bind_get(const char* path, int index) {
    nes_ensure(nes_path(path));
    return index >= 0 && index < LYX_NES_CAMERA_KEYS ? s_nes_camera[index] : 0;
}

bool lyx_nes_camera_bind_set(const char* path, int index, int code) {
    nes_ensure(nes_path(path));
    if (index < 0 || index >= LYX_NES_CAMERA_KEYS) return false;
    s_nes_camera[index] = code;
    return nes_write_key(nes_path(path), "camera", kNesCameraKeyName[index], code);
}

bool lyx_nes_camera_bind_reset(const char* path) {
    nes_ensure(nes_path(path));
    for (int i = 0; i < LYX_NES_CAMERA_KEYS; ++i) s_nes_camera[i] = kNesCameraDefaults[i];
    bool ok = true;
    for (int i = 0; i < LYX_NES_CAMERA_KEYS && ok; ++i) {
        ok = nes_write_key(nes_path(path), "camera", kNesCameraKeyName[i], s_nes_camera[i]);
    }
    return ok;
}

}  // extern "C"
