#include "launcher/binds/snes_pad_map.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

#include "launcher/core/ini_key_writer.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_pads.h"
#include "launcher/core/launcher_input_sources.h"
#include "src/runtime/mods/text_cells.h"
#include "src/platform/files.h"

extern "C" {
const char* const kSnesGamepadDefaultControls[SNES_PAD_SLOTS] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb",
};
const int kSnesUiToGamepadConfig[SNES_PAD_SLOTS] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
}

namespace {

constexpr const char* kSnesButtonNames[15] = {"A",  "B",  "X",      "Y",        "Back",     "Guide",    "Start",
                                              "L3", "R3", "Lb",     "Rb",       "DpadUp",   "DpadDown", "DpadLeft",
                                              "DpadRight"};
constexpr size_t kSnesValueLength = 767;

using SnesNames = char[SNES_PAD_SLOTS][SNES_PAD_NAME_SIZE];

std::string snes_settings_text() {
    std::string text;
    std::FILE* f = korvane::platform::open_regular_stream(launcher_binds_settings_path(), nullptr, nullptr);
    if (f == nullptr) return text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    std::fclose(f);
    return text;
}

std::string_view snes_trim(std::string_view s, const char* lead, const char* trail) {
    const size_t a = s.find_first_not_of(lead);
    if (a == std::string_view::npos) return {};
    s.remove_prefix(a);
    const size_t b = s.find_last_not_of(trail);
    return s.substr(0, b + 1);
}

bool snes_same(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The first value of `key` in the section named `section` (both without regard to case).
bool snes_find(const std::string& text, std::string_view section, std::string_view key, bool semicolon_comments,
               std::string* value) {
    bool inside = false;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = snes_trim(std::string_view(text).substr(start, end - start), " \t", "\t\r ");
        start = end + 1;
        if (line.empty() || line[0] == '#' || (semicolon_comments && line[0] == ';')) continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            inside = close != std::string_view::npos && snes_same(line.substr(1, close - 1), section);
            continue;
        }
        const size_t eq = line.find('=');
        if (!inside || eq == std::string_view::npos) continue;
        if (!snes_same(snes_trim(line.substr(0, eq), " \t", " \t"), key)) continue;
        *value = std::string(snes_trim(line.substr(eq + 1), " \t", " \t\r"));
        return true;
    }
    return false;
}

std::string snes_player_key(int index) {
    return index >= 1 && index <= 7 ? "ControlsP" + std::to_string(index + 1) : "Controls";
}

bool snes_model(const LauncherModel* m) {
    return m != nullptr && m->profile != nullptr && m->profile->id != nullptr && std::strcmp(m->profile->id, "snes") == 0;
}

const char* snes_identity(const LauncherModel* m, int player) {
    if (!snes_model(m) || player < 1 || player > LAUNCHER_MAX_PLAYERS) return nullptr;
    const char* id = m->settings.player_guid[player - 1];
    return id[0] != '\0' ? id : nullptr;
}

std::string snes_section(const char* identity) { return std::string("Controller.") + std::string(identity).substr(0, 95 - 11); }

std::string snes_join(const SnesNames names) {
    std::string out;
    for (int i = 0; i < SNES_PAD_SLOTS; ++i) out += (i ? ", " : "") + std::string(names[i]);
    return out.substr(0, kSnesValueLength);
}

}  // namespace

extern "C" {

void snes_gamepad_read_config_order(int index, SnesNames names) {
    for (int i = 0; i < SNES_PAD_SLOTS; ++i) safe_copy(names[i], SNES_PAD_NAME_SIZE, kSnesGamepadDefaultControls[i]);
    std::string value;
    if (!snes_find(snes_settings_text(), "GamepadMap", snes_player_key(index), false, &value)) return;
    value = value.substr(0, value.find('#'));
    int slot = 0;
    for (size_t start = 0; slot < SNES_PAD_SLOTS && start <= value.size(); ++slot) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        const std::string part(snes_trim(std::string_view(value).substr(start, comma - start), " \t", " \t\r"));
        safe_copy(names[slot], SNES_PAD_NAME_SIZE, part.c_str());
        start = comma + 1;
    }
}

bool snes_gamepad_write_config_order(int index, const SnesNames names) {
    return launcher_ini_kv_write(launcher_binds_settings_path(), "GamepadMap", snes_player_key(index).c_str(),
                                 snes_join(names).c_str());
}

bool snes_gamepad_reset_player(int index) {
    SnesNames names;
    for (int i = 0; i < SNES_PAD_SLOTS; ++i) safe_copy(names[i], SNES_PAD_NAME_SIZE, kSnesGamepadDefaultControls[i]);
    return snes_gamepad_write_config_order(index, names);
}

void snes_gamepad_label(const char* name, char* out) {
    static constexpr struct {
        const char* from;
        const char* to;
    } kLabels[] = {{"L1", "L1"},     {"LB", "L1"},       {"R1", "R1"},       {"RB", "R1"},       {"L2", "L2"},
                   {"R2", "R2"},     {"L3", "L3"},       {"R3", "R3"},       {"Back", "Back"},   {"Guide", "Guide"},
                   {"Start", "Start"}, {"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                   {"DpadRight", "D-Pad Right"}};
    const char* text = name != nullptr ? name : "";
    for (const auto& l : kLabels) {
        if (strcasecmp(text, l.from) == 0) {
            safe_copy(out, LAUNCHER_BINDING_TEXT, l.to);
            return;
        }
    }
    safe_copy(out, LAUNCHER_BINDING_TEXT, *text != '\0' ? text : "(unbound)");
}

void snes_gamepad_player_labels(LauncherModel* m, int index) {
    if (m == nullptr || index < 0 || index >= LAUNCHER_MAX_PLAYERS) return;
    SnesNames names;
    snes_gamepad_read_config_order(index, names);
    for (int b = 0; b < SNES_PAD_SLOTS; ++b) snes_gamepad_label(names[kSnesUiToGamepadConfig[b]], m->pad_text[index][b]);
}

void snes_gamepad_set_button(LauncherModel* m, int index, int button, int kind, int code, int direction) {
    if (m == nullptr || index < 0 || index >= LAUNCHER_MAX_PLAYERS || button < 0 || button >= SNES_PAD_SLOTS) return;
    const char* name = nullptr;
    if (kind == 0) {
        name = "";
    } else if (kind == 1) {
        if (code >= 0 && code < 15) name = kSnesButtonNames[code];
    } else if (kind == 2 && direction >= 0) {
        name = code == 4 ? "L2" : code == 5 ? "R2" : nullptr;
    }
    if (name == nullptr) return;
    SnesNames names;
    snes_gamepad_read_config_order(index, names);
    safe_copy(names[kSnesUiToGamepadConfig[button]], SNES_PAD_NAME_SIZE, name);
    launcher_binds_note_write(m, snes_gamepad_write_config_order(index, names));
    snes_gamepad_label(name, m->pad_text[index][button]);
}

int snes_profile_get(const char* identity, const char* key, char* out, size_t size) {
    if (out != nullptr && size > 0) out[0] = '\0';
    if (identity == nullptr || *identity == '\0' || key == nullptr || out == nullptr || size == 0) return 0;
    std::string value;
    if (!snes_find(snes_settings_text(), snes_section(identity), key, true, &value)) return 0;
    safe_copy(out, size, value.c_str());
    return out[0] != '\0' ? 1 : 0;
}

int launcher_binds_snes_profile_exists(LauncherModel* m, int player) {
    const char* id = snes_identity(m, player);
    char value[8];
    return id != nullptr && (snes_profile_get(id, "Controls", value, sizeof value) ||
                             snes_profile_get(id, "Name", value, sizeof value));
}

void launcher_binds_save_snes_gamepad(LauncherModel* m, int player) {
    const char* id = snes_identity(m, player);
    if (id == nullptr) return;
    const std::string section = snes_section(id);
    const char* path = launcher_binds_settings_path();
    SnesNames names;
    snes_gamepad_read_config_order(player - 1, names);
    bool ok = launcher_ini_kv_write(path, section.c_str(), "Controls", snes_join(names).c_str());
    const std::string deadzone = std::to_string(std::clamp(m->settings.deadzone[player - 1], 0, 100));
    ok = launcher_ini_kv_write(path, section.c_str(), "Deadzone", deadzone.c_str()) && ok;
    if (m->pad_name[player - 1][0] != '\0') {
        char name[64];
        launcher_binds_clean_pad_name(m->pad_name[player - 1], name, sizeof name);
        ok = launcher_ini_kv_write(path, section.c_str(), "Name", name) && ok;
    }
    launcher_binds_note_write(m, ok);
}

void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* new_name) {
    const char* id = snes_identity(m, player);
    if (id == nullptr || new_name == nullptr || *new_name == '\0') return;
    char name[64];
    launcher_binds_clean_pad_name(new_name, name, sizeof name);
    const std::string section = snes_section(id);
    const char* path = launcher_binds_settings_path();
    const bool ok = launcher_ini_kv_write(path, section.c_str(), "Name", name) &&
                    launcher_ini_kv_write(path, section.c_str(), "NameCustom", "1");
    launcher_binds_note_write(m, ok);
    safe_copy(m->pad_name[player - 1], sizeof m->pad_name[player - 1], name);
}

void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player) {
    const char* id = snes_identity(m, player);
    if (id == nullptr) return;
    const std::string section = snes_section(id);
    const char* path = launcher_binds_settings_path();
    bool ok = true;
    for (const char* key : {"Controls", "Name", "Deadzone"}) ok = launcher_ini_kv_write(path, section.c_str(), key, "") && ok;
    ok = launcher_ini_kv_write(path, section.c_str(), "NameCustom", "0") && ok;
    launcher_binds_note_write(m, ok);
}

void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player) {
    const char* id = snes_identity(m, player);
    if (id == nullptr) return;
    char controls[kSnesValueLength + 1];
    if (snes_profile_get(id, "Controls", controls, sizeof controls)) {
        launcher_binds_note_write(m, launcher_ini_kv_write(launcher_binds_settings_path(), "GamepadMap",
                                                           snes_player_key(player - 1).c_str(), controls));
    }
    char value[64];
    m->settings.deadzone[player - 1] =
        snes_profile_get(id, "Deadzone", value, sizeof value) ? std::clamp(std::atoi(value), 0, 100) : 10;
    if (snes_profile_get(id, "Name", value, sizeof value)) {
        launcher_binds_clean_pad_name(value, m->pad_name[player - 1], sizeof m->pad_name[player - 1]);
    }
    reload_player_display(m, player);
}

}  // extern "C"
