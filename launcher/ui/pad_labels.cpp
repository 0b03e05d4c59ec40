// Controller names for the binding screens: the token table, the texts of
// the settings block's controller codes, the family rules and the assist
// shortcuts' labels.
#include "launcher/ui/pad_labels.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_input_sources.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/settings_rows.h"

namespace pad_token_name {
const Row kNames[38] = {
    {"a", "A", "Cross", "A"},
    {"b", "B", "Circle", "B"},
    {"x", "X", "Square", "X"},
    {"y", "Y", "Triangle", "Y"},
    {"back", "View", "Create", "-"},
    {"select", "View", "Create", "-"},
    {"guide", "Xbox", "PS", "Home"},
    {"start", "Menu", "Options", "+"},
    {"leftstick", "LS", "L3", "LS"},
    {"l3", "LS", "L3", "LS"},
    {"rightstick", "RS", "R3", "RS"},
    {"r3", "RS", "R3", "RS"},
    {"leftshoulder", "LB", "L1", "L"},
    {"l1", "LB", "L1", "L"},
    {"rightshoulder", "RB", "R1", "R"},
    {"r1", "RB", "R1", "R"},
    {"dpup", "D-Pad Up", "D-Pad Up", "D-Pad Up"},
    {"dpdown", "D-Pad Down", "D-Pad Down", "D-Pad Down"},
    {"dpleft", "D-Pad Left", "D-Pad Left", "D-Pad Left"},
    {"dpright", "D-Pad Right", "D-Pad Right", "D-Pad Right"},
    {"misc1", "Share", "Mic", "Capture"},
    {"touchpad", "Touchpad", "Touchpad", "Touchpad"},
    {"paddle1", "P1", "P1", "P1"},
    {"paddle2", "P2", "P2", "P2"},
    {"paddle3", "P3", "P3", "P3"},
    {"paddle4", "P4", "P4", "P4"},
    {"lefttrigger+", "LT", "L2", "ZL"},
    {"righttrigger+", "RT", "R2", "ZR"},
    {"lefttrigger", "LT", "L2", "ZL"},
    {"righttrigger", "RT", "R2", "ZR"},
    {"leftx+", "LS Right", "LS Right", "LS Right"},
    {"leftx-", "LS Left", "LS Left", "LS Left"},
    {"lefty+", "LS Down", "LS Down", "LS Down"},
    {"lefty-", "LS Up", "LS Up", "LS Up"},
    {"rightx+", "RS Right", "RS Right", "RS Right"},
    {"rightx-", "RS Left", "RS Left", "RS Left"},
    {"righty+", "RS Down", "RS Down", "RS Down"},
    {"righty-", "RS Up", "RS Up", "RS Up"},
};
}  // namespace pad_token_name

namespace {

constexpr int kPadAxisBase = 100;    // axis codes 100..999
constexpr int kPadChordBase = 1000;  // chord codes: 1000 + button mask
constexpr std::size_t kPadLabelWork = 96;

// The launcher's words for SDL's button names.
constexpr struct {
    const char* sdl;
    const char* shown;
} kButtonWords[] = {{"back", "select"},  {"leftstick", "l3"},      {"rightstick", "r3"},
                    {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};

// `n` bytes of `text` matching `token` ignoring ASCII case, the whole token.
bool token_is(const char* text, std::size_t n, const char* token) {
    if (std::strlen(token) != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(token[i]))) {
            return false;
        }
    }
    return true;
}

const char* family_label(const pad_token_name::Row& row, int family) {
    switch (family) {
        case kPadFamilyPlayStation: return row.playstation;
        case kPadFamilyNintendo: return row.nintendo;
        default: return row.xbox;
    }
}

// `add` appended to `out` (of `size` bytes, holding `*used`), as far as it fits.
void append_text(char* out, std::size_t size, std::size_t* used, const char* add) {
    const std::size_t n = std::strlen(add);
    const std::size_t room = size - 1 - *used;
    const std::size_t take = n < room ? n : room;
    std::memcpy(out + *used, add, take);
    *used += take;
    out[*used] = '\0';
}

bool labels_profile_is(const LauncherModel* model, const char* id) {
    return model != nullptr && model->profile != nullptr && model->profile->id != nullptr &&
           std::strcmp(model->profile->id, id) == 0;
}

}  // namespace

const char* settings_pad_button_label(int button) {
    const char* name = button >= 0 && button < SDL_CONTROLLER_BUTTON_MAX
                           ? SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button))
                           : nullptr;
    if (name == nullptr) return "button";
    for (const auto& word : kButtonWords) {
        if (std::strcmp(name, word.sdl) == 0) return word.shown;
    }
    return name;
}

void settings_pad_label(int code, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    char work[kPadLabelWork] = "(unbound)";
    if (code >= 1 && code < kPadAxisBase) {
        std::snprintf(work, sizeof work, "%s", settings_pad_button_label(code - 1));
    } else if (code >= kPadAxisBase && code < kPadChordBase) {
        const int axis = (code >> 1) - 50;
        const char* name = axis < SDL_CONTROLLER_AXIS_MAX
                               ? SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis))
                               : nullptr;
        std::snprintf(work, sizeof work, "%s%s", name != nullptr ? name : "axis", (code & 1) != 0 ? "+" : "-");
    } else if (code > kPadChordBase) {
        const auto mask = static_cast<unsigned>(code - kPadChordBase);
        std::size_t used = 0;
        work[0] = '\0';
        for (int bit = 0; bit < 31; ++bit) {
            if ((mask & (1u << bit)) == 0) continue;
            if (used > 0) append_text(work, sizeof work, &used, " + ");
            append_text(work, sizeof work, &used, settings_pad_button_label(bit));
        }
    }
    copy_whole_chars(out, size, work);
}

bool name_has(const char* text, const char* word) {
    if (text == nullptr || text[0] == '\0') return false;
    if (word == nullptr || word[0] == '\0') return true;
    const std::size_t n = std::strlen(word);
    for (const char* at = text; *at != '\0'; ++at) {
        if (token_is(at, ::strnlen(at, n), word)) return true;
    }
    return false;
}

int pad_family_from_name(const char* name) {
    static constexpr const char* kPlayStationWords[] = {"playstation", "dualshock", "dualsense", "ps3",
                                                        "ps4",         "ps5",       "sony",      "wireless controller"};
    static constexpr const char* kNintendoWords[] = {"nintendo", "switch", "joy-con", "pro controller"};
    for (const char* word : kPlayStationWords) {
        if (name_has(name, word)) return kPadFamilyPlayStation;
    }
    for (const char* word : kNintendoWords) {
        if (name_has(name, word)) return kPadFamilyNintendo;
    }
    return kPadFamilyXbox;
}

int launcher_pad_family(const LauncherModel* model) {
    const char* forced = std::getenv("RECOMP_UI_PAD_FAMILY");
    if (forced != nullptr && forced[0] != '\0') {
        if (name_has(forced, "ps") || name_has(forced, "play")) return kPadFamilyPlayStation;
        if (name_has(forced, "nin") || name_has(forced, "switch")) return kPadFamilyNintendo;
        return kPadFamilyXbox;
    }
    if (g_pad_count <= 0) return kPadFamilyXbox;
    const char* guid = model != nullptr ? model->settings.player_guid[0] : "";
    for (int i = 0; i < g_pad_count && i < kLauncherMaxPads; ++i) {
        if (guid[0] != '\0' && std::strcmp(g_pads[i].guid, guid) == 0) return pad_family_from_name(g_pads[i].name);
    }
    return pad_family_from_name(g_pads[0].name);
}

void pad_pretty(const char* text, int family, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    if (text == nullptr) text = "";
    if (text[0] == '\0' || text[0] == '(' || text[0] == '[') {
        copy_whole_chars(out, size, text);
        return;
    }
    char work[256];
    std::size_t used = 0;
    work[0] = '\0';
    const char* part = text;
    while (true) {
        const char* sep = std::strstr(part, " + ");
        const std::size_t n = sep != nullptr ? static_cast<std::size_t>(sep - part) : std::strlen(part);
        char piece[96];
        std::snprintf(piece, sizeof piece, "%.*s", static_cast<int>(n < sizeof piece ? n : sizeof piece - 1), part);
        const char* shown = piece;
        for (const pad_token_name::Row& row : pad_token_name::kNames) {
            if (token_is(part, n, row.token)) {
                shown = family_label(row, family);
                break;
            }
        }
        if (part != text) append_text(work, sizeof work, &used, " + ");
        append_text(work, sizeof work, &used, launcher_i18n_text(shown));
        if (sep == nullptr) break;
        part = sep + 3;
    }
    copy_whole_chars(out, size, work);
}

bool assist_pad_column_available(const LauncherModel* model) {
    if (model == nullptr || model->profile == nullptr || !labels_profile_is(model, "psx")) return true;
    if (model->settings.player_source[0] != LAUNCHER_SOURCE_CONTROLLER) return false;
    const char* guid = model->settings.player_guid[0];
    for (int i = 0; i < g_pad_count && i < kLauncherMaxPads; ++i) {
        if (guid[0] != '\0' ? std::strcmp(g_pads[i].guid, guid) == 0
                            : g_pads[i].instance_id == model->pad_device_index[0]) {
            return true;
        }
    }
    return false;
}

void assist_pad_label(const LauncherModel* model, int code, char* out) {
    if (out == nullptr) return;
    char label[kPadLabelWork];
    settings_pad_label(code, label, sizeof label);
    char held[kAssistPadLabelSize];
    if (labels_profile_is(model, "psx") && code >= 1 && code < kPadChordBase) {
        std::snprintf(held, sizeof held, "select + %s", label);
    } else {
        std::snprintf(held, sizeof held, "%s", label);
    }
    pad_pretty(held, launcher_pad_family(model), out, kAssistPadLabelSize);
}

void draw_assist_pad_chord_hint(const LauncherModel* model, const LauncherTheme* theme) {
    if (!labels_profile_is(model, "psx") || theme == nullptr || model->assist_bindings == nullptr) return;
    const int count = model->assist_count < 16 ? model->assist_count : 16;
    bool single = false;
    for (int i = 0; i < count; ++i) {
        const int code = model->settings.assist_pads[i];
        single = single || (code >= 1 && code < kPadChordBase);
    }
    if (!single) return;
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme->text_muted));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(launcher_i18n_text(
        "Single-button shortcuts fire with Select held; capture two buttons together for a chord without Select."));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}
