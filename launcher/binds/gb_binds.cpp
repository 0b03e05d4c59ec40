#include "launcher/binds/gb_binds.h"

#include <string>
#include <string_view>

#include "launcher/binds/key_store_file.h"

namespace {

constexpr const char* kGbActionName[LYX_GB_BUTTONS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
constexpr int kGbDefaults[LYX_GB_BUTTONS][2] = {
    {82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229},
};
constexpr int kGbCodeLimit = 512;

int s_gb_keys[LYX_GB_BUTTONS][2];
bool s_gb_loaded = false;

bool gb_path_given(const char* path) { return path != nullptr && path[0] != '\0'; }

std::string gb_key_of(int button, int slot) {
    return std::string("keyboard.") + kGbActionName[button] + "." + std::to_string(slot);
}

void gb_defaults() {
    for (int b = 0; b < LYX_GB_BUTTONS; ++b) {
        for (int s = 0; s < 2; ++s) s_gb_keys[b][s] = kGbDefaults[b][s];
    }
}

bool gb_parse_code(std::string_view value, int* code) {
    if (value == "none") return *code = 0, true;
    if (value.substr(0, 4) != "key:" || value.size() == 4 || value.size() > 8) return false;
    int v = 0;
    for (char c : value.substr(4)) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v >= kGbCodeLimit) return false;
    *code = v;
    return true;
}

// The keeper of a key held twice: a user's choice over a default, then
// slot 0 over slot 1, then the lower button.
void gb_remove_duplicates() {
    for (int code = 1; code < kGbCodeLimit; ++code) {
        int keeper_b = -1, keeper_s = -1;
        int keeper_rank = 99;
        for (int s = 0; s < 2; ++s) {
            for (int b = 0; b < LYX_GB_BUTTONS; ++b) {
                if (s_gb_keys[b][s] != code) continue;
                const int rank = (s_gb_keys[b][s] == kGbDefaults[b][s] ? 2 : 0) + s;
                if (rank < keeper_rank) keeper_rank = rank, keeper_b = b, keeper_s = s;
            }
        }
        if (keeper_b < 0) continue;
        for (int b = 0; b < LYX_GB_BUTTONS; ++b) {
            for (int s = 0; s < 2; ++s) {
                if (s_gb_keys[b][s] == code && (b != keeper_b || s != keeper_s)) s_gb_keys[b][s] = 0;
            }
        }
    }
}

void gb_load_prefs(const char* path) {
    std::string text;
    bool exists = false;
    if (!lyx_key_store::read(path, &text, &exists) || !exists) return;
    for (std::string_view raw : lyx_key_store::lines(text)) {
        if (raw.size() > lyx_key_store::kMaxLine) continue;
        const std::string_view line = lyx_key_store::trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = lyx_key_store::trim(line.substr(0, eq));
        const std::string_view value = lyx_key_store::trim(line.substr(eq + 1));
        for (int b = 0; b < LYX_GB_BUTTONS; ++b) {
            for (int s = 0; s < 2; ++s) {
                int code = 0;
                if (key == gb_key_of(b, s) && gb_parse_code(value, &code)) s_gb_keys[b][s] = code;
            }
        }
    }
    gb_remove_duplicates();
}

void gb_load(const char* path) {
    s_gb_loaded = true;
    gb_defaults();
    if (gb_path_given(path)) gb_load_prefs(path);
}

void gb_ensure(const char* path) {
    if (!s_gb_loaded) gb_load(path);
}

// Whether `line` (after leading blanks) is `key`, optional blanks and "=".
bool gb_line_sets(std::string_view line, const std::string& key) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.substr(0, key.size()) != key) return false;
    line.remove_prefix(key.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return !line.empty() && line.front() == '=';
}

bool gb_write_prefs(const char* path) {
    if (!gb_path_given(path)) return true;
    std::string text;
    bool exists = false;
    if (!lyx_key_store::read(path, &text, &exists)) return false;  // never replace a file we could not read
    std::vector<std::string> lines;
    for (std::string_view line : lyx_key_store::lines(text)) lines.emplace_back(line);
    for (int b = 0; b < LYX_GB_BUTTONS; ++b) {
        for (int s = 0; s < 2; ++s) {
            const std::string key = gb_key_of(b, s);
            const std::string line =
                key + (s_gb_keys[b][s] != 0 ? "=key:" + std::to_string(s_gb_keys[b][s]) : std::string("=none"));
            bool replaced = false;
            for (std::string& old : lines) {
                if (gb_line_sets(old, key)) {
                    old = line;
                    replaced = true;
                    break;
                }
            }
            if (!replaced) lines.push_back(line);
        }
    }
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return lyx_key_store::publish("gb_binds", path, out);
}

}  // namespace

extern "C" {

void lyx_gb_binds_init(const char* path) { gb_load(path); }

int lyx_gb_binds_get(const char* path, int button) { return lyx_gb_binds_get_slot(path, button, 0); }

int lyx_gb_binds_get_slot(const char* path, int button, int slot) {
    gb_ensure(path);
    if (button < 0 || button >= LYX_GB_BUTTONS || slot < 0 || slot > 1) return 0;
    return s_gb_keys[button][slot];
}

bool lyx_gb_binds_set(const char* path, int button, int code) { return lyx_gb_binds_set_slot(path, button, 0, code); }

bool lyx_gb_binds_set_slot(const char* path, int button, int slot, int code) {
    gb_ensure(path);
    if (button < 0 || button >= LYX_GB_BUTTONS || slot < 0 || slot > 1 || code < 0 || code >= kGbCodeLimit) {
        return false;
    }
    if (code != 0) {
        for (auto& held : s_gb_keys) {
            for (int& k : held) {
                if (k == code) k = 0;
            }
        }
    }
    s_gb_keys[button][slot] = code;
    return gb_write_prefs(path);
}

bool lyx_gb_binds_reset(const char* path) {
    gb_ensure(path);
    gb_defaults();
    return gb_write_prefs(path);
}

}  // extern "C"
