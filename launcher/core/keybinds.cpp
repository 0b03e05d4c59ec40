#include "launcher/core/keybinds.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "src/platform/files.h"
#include "src/platform/log.h"
#include "src/runtime/host/key_names.h"

namespace {

constexpr int kPlayers = LATTICEUI_KEYBINDS_PLAYERS;
constexpr int kButtons = LATTICEUI_KEYBINDS_BUTTONS;
constexpr size_t kKeybindsPathSize = 512;
constexpr size_t kKeybindsLongestLine = 255;
constexpr char kFileName[] = "keybinds.ini";

constexpr const char* kButtonNames[kButtons] = {
    "a", "b", "x", "y", "l", "r", "start", "select", "up", "down", "left", "right", "l2", "r2", "l3", "r3",
};

constexpr std::int32_t kDefaultKeys[kButtons] = {
    SDL_SCANCODE_X,  SDL_SCANCODE_Z,    SDL_SCANCODE_S,    SDL_SCANCODE_A,     SDL_SCANCODE_C,    SDL_SCANCODE_V,
    SDL_SCANCODE_RETURN, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT,
    SDL_SCANCODE_RIGHT, SDL_SCANCODE_Q, SDL_SCANCODE_E, 0, 0,
};

// Mask bit of each button (-1: not in the mask).
constexpr int kMaskBits[kButtons] = {3, 11, 2, 10, 1, 0, 8, 9, 7, 6, 5, 4, -1, -1, -1, -1};

constexpr char kHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# A system reads only the buttons it has: the others (x/y, l2/r2, l3/r3\n"
    "# on a console without them) are kept but unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

LatticeKeybinds initial_table() {
    LatticeKeybinds table{};
    std::copy(std::begin(kDefaultKeys), std::end(kDefaultKeys), table.keys[0]);
    std::copy(std::begin(kDefaultKeys), std::end(kDefaultKeys), table.keys[1]);
    return table;
}

struct Store {
    std::string path;
    LatticeKeybinds table = initial_table();
    unsigned extra_sections = 0;  // bit p: [player(p + 1)] was in the file, for players 3..8
};
Store g_store;

int player_index(int player) { return (player >= 2 && player <= kPlayers) ? player - 1 : 0; }

std::string keybinds_path_for(const char* path) {
    if (path == nullptr) return kFileName;
    const std::string_view given(path);
    const size_t cut = given.find_last_of("/\\");
    if (cut == std::string_view::npos || cut + 1 + sizeof kFileName > kKeybindsPathSize) return kFileName;
    return std::string(given.substr(0, cut + 1)) + kFileName;
}

constexpr std::string_view kKeybindsWhite = " \t\n\v\f\r";

std::string_view trimmed(std::string_view s) {
    const size_t start = s.find_first_not_of(kKeybindsWhite);
    if (start == std::string_view::npos) return {};
    return s.substr(start, s.find_last_not_of(kKeybindsWhite) - start + 1);
}

bool name_is(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char c = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (c != b[i]) return false;
    }
    return true;
}

// The player a section header selects: 0..7, or -1 for any other section.
int section_player(std::string_view name) {
    for (int p = 0; p < kPlayers; ++p) {
        if (name_is(name, "player" + std::to_string(p + 1))) return p;
    }
    return -1;
}

void read_line(std::string_view raw, int* player) {
    if (raw.size() > kKeybindsLongestLine) return;  // never read in pieces
    const std::string_view line = trimmed(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') return;
    if (line.front() == '[') {
        const std::string_view rest = line.substr(1);
        *player = section_player(rest.substr(0, rest.find(']')));
        if (*player >= 2) g_store.extra_sections |= 1u << *player;
        return;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || *player < 0) return;
    const std::string_view button = trimmed(line.substr(0, eq));
    for (int b = 0; b < kButtons; ++b) {
        if (name_is(button, kButtonNames[b])) {
            g_store.table.keys[*player][b] = korvane::scancode_from_key_name(trimmed(line.substr(eq + 1)));
        }
    }
}

enum class ReadResult { kRead, kMissing, kFailed };

ReadResult read_whole(const std::string& path, std::string* text, std::string* reason) {
    // A folder, a pipe or a device is refused by what it is, never waited on.
    std::string why;
    switch (korvane::platform::read_regular_file(path, text, &why)) {
        case korvane::platform::ReadResult::kRead: return ReadResult::kRead;
        case korvane::platform::ReadResult::kMissing: return ReadResult::kMissing;
        default: break;
    }
    *reason = why.starts_with(path) ? why.substr(path.size() + 2) : why;
    return ReadResult::kFailed;
}

const char* key_name(std::int32_t scancode) {
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return "None";
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
    return (name == nullptr || *name == '\0') ? "None" : name;
}

void append_section(std::string* out, int player) {
    char line[96];
    std::snprintf(line, sizeof line, "[player%d]\n", player + 1);
    *out += line;
    for (int b = 0; b < kButtons; ++b) {
        std::snprintf(line, sizeof line, "%-7s = %s\n", kButtonNames[b], key_name(g_store.table.keys[player][b]));
        *out += line;
    }
    *out += '\n';
}

std::string file_text() {
    std::string out = kHeader;
    for (int p = 0; p < kPlayers; ++p) {
        const std::int32_t* keys = g_store.table.keys[p];
        const bool bound = std::any_of(keys, keys + kButtons, [](std::int32_t k) { return k != 0; });
        if (p < 2 || bound || (g_store.extra_sections & (1u << p)) != 0) append_section(&out, p);
    }
    return out;
}

}  // namespace

extern "C" {

void latticeui_keybinds_init(const char* path) {
    g_store.path = keybinds_path_for(path);
    g_store.extra_sections = 0;
    std::string text, reason;
    switch (read_whole(g_store.path, &text, &reason)) {
        case ReadResult::kMissing:
            latticeui_keybinds_save();
            return;
        case ReadResult::kFailed:
            korvane::platform::log_line(korvane::platform::LogCategory::kKeybinds, korvane::platform::LogLevel::kError,
                                        "Could not read %s: %s\n", g_store.path.c_str(), reason.c_str());
            return;
        case ReadResult::kRead:
            break;
    }
    int player = -1;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        read_line(line, &player);
        start = end + 1;
    }
    std::printf("[Keybinds] Loaded %s\n", g_store.path.c_str());
}

bool latticeui_keybinds_save(void) {
    if (g_store.path.empty()) g_store.path = kFileName;
    const std::string text = file_text();
    std::string error;
    if (!korvane::platform::write_file_atomic(g_store.path, text.data(), text.size(), &error)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kKeybinds, korvane::platform::LogLevel::kError,
                                    "Could not write %s: %s\n", g_store.path.c_str(), error.c_str());
        return false;
    }
    std::printf("[Keybinds] Wrote %s\n", g_store.path.c_str());
    return true;
}

const LatticeKeybinds* latticeui_keybinds_get(void) { return &g_store.table; }

int latticeui_keybinds_button_count(void) { return kButtons; }

const char* latticeui_keybinds_button_name(int button) {
    return (button >= 0 && button < kButtons) ? kButtonNames[button] : "?";
}

int latticeui_keybinds_get_button(int player, int button) {
    if (button < 0 || button >= kButtons) return 0;
    return g_store.table.keys[player_index(player)][button];
}

void latticeui_keybinds_set_button(int player, int button, std::int32_t scancode) {
    if (button < 0 || button >= kButtons) return;
    g_store.table.keys[player_index(player)][button] = scancode;
}

void latticeui_keybinds_reset_player(int player) {
    const int p = player_index(player);
    const LatticeKeybinds defaults = initial_table();
    std::copy(std::begin(defaults.keys[p]), std::end(defaults.keys[p]), g_store.table.keys[p]);
}

std::uint32_t latticeui_keybinds_read_player(const std::uint8_t* keys, int player) {
    if (keys == nullptr) return 0;
    std::uint32_t mask = 0;
    const std::int32_t* bound = g_store.table.keys[player_index(player)];
    for (int b = 0; b < kButtons; ++b) {
        // Codes outside SDL's state array (a caller may store any number) never count.
        const bool held = bound[b] > 0 && bound[b] < SDL_NUM_SCANCODES && keys[bound[b]] != 0;
        if (held && kMaskBits[b] >= 0) mask |= 1u << kMaskBits[b];
    }
    return mask;
}

}  // extern "C"
