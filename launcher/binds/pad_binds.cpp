#include "launcher/binds/pad_binds.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "src/platform/files.h"
#include "src/platform/log.h"

extern "C" {

const char* const kLyxGbaPadKeys[20] = {
    "up",     "down",     "left",     "right",     "a",     "b",     "l",     "r",     "start",     "select",
    "up_alt", "down_alt", "left_alt", "right_alt", "a_alt", "b_alt", "l_alt", "r_alt", "start_alt", "select_alt",
};
const char* const kLyxGbaPadDefaults[20] = {
    "dpup", "dpdown", "dpleft", "dpright", "a", "b", "leftshoulder", "rightshoulder", "start", "back",
    "",     "",       "",       "",        "",  "",  "",             "",              "",      "",
};
const LyxPadBindsSpec kLyxGbaPadSpec = {
    kLyxGbaPadKeys, kLyxGbaPadDefaults, 20, 4, 20, 0, nullptr, nullptr, 0,
};

}  // extern "C"

namespace {

constexpr int kMaxActions = 24;
constexpr int kMaxProfiles = 16;
constexpr size_t kTokenSize = 48;
constexpr size_t kKeySize = 40;
constexpr size_t kNameSize = 64;
constexpr size_t kPathSize = 1024;
constexpr size_t kSectionLength = 95;
constexpr size_t kActionKeyLength = 31;
constexpr size_t kLongestLine = 255;
constexpr char kUnbound[] = "(unbound)";

using Bindings = char[kMaxActions][kTokenSize];

struct LyxPadProfile {
    char key[kKeySize];
    char display_name[kNameSize];
    i32 name_custom;
    i32 deadzone;
    Bindings bindings;
    i32 in_use;
};

struct LyxPadBindsStore {
    const LyxPadBindsSpec* spec;
    Bindings mapping;
    LyxPadProfile profiles[kMaxProfiles];
    i32 loaded;
    char path[kPathSize];
};

LyxPadBindsStore s_stores[LYX_PAD_MAX_STORES];

// --- Texts ---------------------------------------------------------------

constexpr std::string_view kWhite = " \t\n\v\f\r";

std::string_view trim_left(std::string_view s) {
    const size_t at = s.find_first_not_of(kWhite);
    return at == std::string_view::npos ? std::string_view{} : s.substr(at);
}

std::string_view trim_right(std::string_view s) {
    const size_t at = s.find_last_not_of(kWhite);
    return at == std::string_view::npos ? std::string_view{} : s.substr(0, at + 1);
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s, size_t longest) {
    std::string out(s.substr(0, longest));
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

// Copies `text` into a field of `size` bytes, cut to fit.
void copy_cut(char* out, size_t size, std::string_view text) {
    const size_t length = std::min(text.size(), size - 1);
    if (length != 0) std::memcpy(out, text.data(), length);  // an empty view may hold no pointer
    out[length] = '\0';
}

void copy_out(char* out, i32 size, std::string_view text) {
    if (out != nullptr && size > 0) copy_cut(out, static_cast<size_t>(size), text);
}

// Keys and names the caller or a device hands in go into the file's lines:
// a control character would break the line, so it becomes a blank.
std::string line_safe(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return out;
}

// A profile key as stored: lower case, at most 39 characters, one line.
std::string profile_key(const char* given) {
    return given == nullptr ? std::string() : line_safe(lowered(given, kKeySize - 1));
}

// The leading integer of a value (0 without digits), saturated to i32.
i32 leading_integer(std::string_view value) {
    size_t i = 0;
    const bool negative = !value.empty() && value[0] == '-';
    if (!value.empty() && (value[0] == '-' || value[0] == '+')) i = 1;
    i64 magnitude = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        magnitude = std::min<i64>(magnitude * 10 + (value[i] - '0'), i64{1} << 31);
    }
    return static_cast<i32>(std::clamp<i64>(negative ? -magnitude : magnitude, INT32_MIN, INT32_MAX));
}

i32 percent(i32 value) { return std::clamp(value, 0, 100); }

// --- The spec record -----------------------------------------------------

int action_count(const LyxPadBindsSpec* spec) { return std::clamp(spec->count, 0, kMaxActions); }

const char* default_of(const LyxPadBindsSpec* spec, int action) {
    const char* token = spec->defaults != nullptr ? spec->defaults[action] : nullptr;
    return token != nullptr ? token : "";
}

void set_defaults(const LyxPadBindsSpec* spec, Bindings& bindings) {
    for (int i = 0; i < kMaxActions; ++i) {
        copy_cut(bindings[i], kTokenSize, i < action_count(spec) ? default_of(spec, i) : "");
    }
}

// --- Profiles ------------------------------------------------------------

LyxPadProfile* find_profile(LyxPadBindsStore& store, const std::string& key) {
    if (key.empty()) return nullptr;
    for (LyxPadProfile& profile : store.profiles) {
        if (profile.in_use && key == profile.key) return &profile;
    }
    return nullptr;
}

// Finds the profile `key` (already a stored key), or creates it in the
// lowest free slot from "[mapping]" as it stands; null when all are in use.
LyxPadProfile* alloc_map(LyxPadBindsStore& store, const std::string& key) {
    if (LyxPadProfile* found = find_profile(store, key)) return found;
    for (LyxPadProfile& profile : store.profiles) {
        if (profile.in_use) continue;
        profile = LyxPadProfile{};
        profile.in_use = 1;
        profile.deadzone = store.spec->default_deadzone;
        copy_cut(profile.key, kKeySize, key);
        std::memcpy(profile.bindings, store.mapping, sizeof(Bindings));
        return &profile;
    }
    return nullptr;
}

// One "key = value" line applied to a set of bindings.
void parse_mapping_line(const LyxPadBindsSpec* spec, Bindings& bindings, std::string_view key, std::string_view value) {
    const std::string action = lowered(key, kActionKeyLength);
    for (int i = 0; i < action_count(spec); ++i) {
        if (spec->keys == nullptr || spec->keys[i] == nullptr || action != spec->keys[i]) continue;
        value = value.substr(0, kTokenSize - 1);
        value = trim_right(trim_left(value.substr(0, value.find(','))));
        std::string token = lowered(value, kTokenSize - 1);
        if (token == "none" || token == "disabled") token.clear();
        copy_cut(bindings[i], kTokenSize, token);
        return;
    }
}

// A direction that took over another direction's default input, while that
// one still uses it, gets its own default back. True when anything changed.
bool heal_cardinals(const LyxPadBindsSpec* spec, Bindings& bindings) {
    const int first = std::max(spec->first_cardinal, 0);
    const int end = std::min({first + std::max(spec->cardinal_count, 0), action_count(spec), kMaxActions});
    bool changed = false;
    for (int i = first; i < end; ++i) {
        if (bindings[i][0] == '\0' || std::strcmp(bindings[i], default_of(spec, i)) == 0) continue;
        for (int j = first; j < end; ++j) {
            if (j == i || std::strcmp(bindings[i], default_of(spec, j)) != 0) continue;
            if (std::strcmp(bindings[j], default_of(spec, j)) != 0) continue;
            copy_cut(bindings[i], kTokenSize, default_of(spec, i));
            changed = true;
            break;
        }
    }
    return changed;
}

// --- The file ------------------------------------------------------------

enum class FileRead { kRead, kMissing, kFailed };

FileRead read_file(const char* path, std::string* text, std::string* reason) {
    // A folder, a pipe or a device is refused by what it is, never waited on.
    std::string why;
    switch (korvane::platform::read_regular_file(path, text, &why)) {
        case korvane::platform::ReadResult::kRead: return FileRead::kRead;
        case korvane::platform::ReadResult::kMissing: return FileRead::kMissing;
        default: break;
    }
    if (reason != nullptr) *reason = why.starts_with(path) ? why.substr(std::strlen(path) + 2) : why;
    return FileRead::kFailed;
}

// Calls `line` for each line of `text` without its line feed.
template <typename Line>
void each_line(std::string_view text, Line line) {
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        line(text.substr(start, end - start));
        start = end + 1;
    }
}

// The section a header line names, lower-cased and cut to 95 characters;
// false when the line (leading blanks skipped) is not a header.
bool header_name(std::string_view line, std::string* name) {
    if (line.empty() || line.front() != '[') return false;
    line.remove_prefix(1);
    *name = lowered(line.substr(0, line.find(']')), kSectionLength);
    return true;
}

bool own_section(const std::string& name) {
    return name == "mapping" || name == "gamepads" || name.starts_with("mapping.");
}

FileRead load_ini(LyxPadBindsStore& store) {
    set_defaults(store.spec, store.mapping);
    for (LyxPadProfile& profile : store.profiles) profile = LyxPadProfile{};
    std::string text, reason;
    const FileRead read = read_file(store.path, &text, &reason);
    if (read == FileRead::kFailed)
        korvane::platform::log_line(korvane::platform::LogCategory::kPadBinds, korvane::platform::LogLevel::kError,
                                    "Could not read %s: %s\n", store.path, reason.c_str());
    if (read != FileRead::kRead) return read;

    enum class Section { kNone, kMapping, kProfile, kGamepads, kOther } section = Section::kNone;
    LyxPadProfile* profile = nullptr;
    each_line(text, [&](std::string_view raw) {
        if (raw.size() > kLongestLine) return;  // never read in pieces
        const std::string_view line = trim_left(trim_right(raw));
        if (line.empty() || line.front() == '#' || line.front() == ';') return;
        if (std::string name; header_name(line, &name)) {
            section = Section::kOther;
            if (name == "mapping") section = Section::kMapping;
            if (name == "gamepads") section = Section::kGamepads;
            if (name.starts_with("mapping.") && name.size() > 8) {
                section = Section::kProfile;
                profile = alloc_map(store, line_safe(name.substr(8, kKeySize - 1)));
            }
            return;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) return;
        const std::string_view key = trim_right(line.substr(0, eq));
        const std::string_view value = trim_left(line.substr(eq + 1));
        switch (section) {
            case Section::kMapping:
                parse_mapping_line(store.spec, store.mapping, key, value);
                break;
            case Section::kProfile: {
                if (profile == nullptr) break;
                const std::string field = lowered(key, kActionKeyLength);
                if (field == "deadzone") {
                    profile->deadzone = percent(leading_integer(value));
                } else if (field == "name_custom") {
                    profile->name_custom = leading_integer(value) != 0 ? 1 : 0;
                } else if (field == "name") {
                    if (profile->display_name[0] == '\0') copy_cut(profile->display_name, kNameSize, value);
                } else {
                    parse_mapping_line(store.spec, profile->bindings, key, value);
                }
                break;
            }
            case Section::kGamepads:
                if (LyxPadProfile* named = alloc_map(store, line_safe(lowered(key, kKeySize - 1)))) {
                    copy_cut(named->display_name, kNameSize, value);
                }
                break;
            case Section::kNone:
            case Section::kOther:
                break;
        }
    });
    return FileRead::kRead;
}

void append_row(std::string* out, int width, std::string_view key, std::string_view value) {
    *out += key;
    if (static_cast<int>(key.size()) < width) out->append(width - key.size(), ' ');
    *out += " = ";
    *out += value;
    *out += '\n';
}

void append_bindings(std::string* out, const LyxPadBindsSpec* spec, int width, const Bindings& bindings) {
    for (int i = 0; i < action_count(spec); ++i) {
        const char* key = (spec->keys != nullptr && spec->keys[i] != nullptr) ? spec->keys[i] : "";
        append_row(out, width, key, bindings[i][0] != '\0' ? bindings[i] : "none");
    }
}

// Rewrites the file from the store: the lines of other sections first, then
// "[gamepads]", "[mapping]" and the profiles. A file that exists but cannot
// be read is not written, so that nothing of other programs is lost.
bool write_ini(const LyxPadBindsStore& store) {
    const LyxPadBindsSpec* spec = store.spec;
    int width = spec->column_width;
    if (width <= 0) {
        width = 11;  // "name_custom"
        for (int i = 0; i < action_count(spec); ++i) {
            if (spec->keys == nullptr || spec->keys[i] == nullptr) continue;
            width = std::max(width, static_cast<int>(std::strlen(spec->keys[i])));
        }
    }

    std::string old, reason;
    if (read_file(store.path, &old, &reason) == FileRead::kFailed) {
        korvane::platform::log_line(korvane::platform::LogCategory::kPadBinds, korvane::platform::LogLevel::kError,
                                    "Could not write %s: %s\n", store.path, reason.c_str());
        return false;
    }
    std::string out;
    bool dropping = false;
    each_line(old, [&](std::string_view line) {
        std::string_view content = line;
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        if (content.empty()) return;
        const size_t first = line.find_first_not_of(" \t");
        std::string name;
        if (line.size() <= kLongestLine && first != std::string_view::npos && header_name(line.substr(first), &name)) {
            dropping = own_section(name);
        }
        if (dropping) return;
        out += line;
        out += '\n';
    });
    if (out.empty() && spec->header != nullptr && *spec->header != '\0') {
        out = spec->header;
        if (out.back() != '\n') out += '\n';
    }

    const bool named = std::any_of(std::begin(store.profiles), std::end(store.profiles),
                                   [](const LyxPadProfile& p) { return p.in_use && p.display_name[0] != '\0'; });
    if (named) {
        out += "[gamepads]\n";
        for (const LyxPadProfile& p : store.profiles) {
            if (p.in_use && p.display_name[0] != '\0') out += std::string(p.key) + " = " + p.display_name + "\n";
        }
        out += '\n';
    }
    out += "[mapping]\n";
    append_bindings(&out, spec, width, store.mapping);
    out += '\n';
    for (const LyxPadProfile& p : store.profiles) {
        if (!p.in_use) continue;
        out += std::string("[mapping.") + p.key + "]\n";
        append_row(&out, width, "deadzone", std::to_string(percent(p.deadzone)));
        append_row(&out, width, "name_custom", p.name_custom ? "1" : "0");
        append_bindings(&out, spec, width, p.bindings);
        out += '\n';
    }

    std::string error;
    if (!korvane::platform::write_file_atomic(store.path, out.data(), out.size(), &error)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kPadBinds, korvane::platform::LogLevel::kError,
                                    "Could not write %s: %s\n", store.path, error.c_str());
        return false;
    }
    return true;
}

// True when some line of the file begins with one of the spec's prefixes.
bool has_known_prefix(const LyxPadBindsSpec* spec, const char* path) {
    std::string text;
    if (read_file(path, &text, nullptr) != FileRead::kRead) return false;
    bool found = false;
    each_line(text, [&](std::string_view raw) {
        if (found || raw.size() > kLongestLine) return;
        const std::string_view line = trim_left(raw);
        for (const char* const* prefix = spec->known_prefixes; *prefix != nullptr; ++prefix) {
            if (**prefix != '\0' && line.starts_with(*prefix)) found = true;
        }
    });
    return found;
}

void open_store(LyxPadBindsStore& store, const char* path) {
    copy_cut(store.path, kPathSize, path != nullptr ? path : "input.ini");
    const FileRead read = load_ini(store);
    bool healed = heal_cardinals(store.spec, store.mapping);
    for (LyxPadProfile& profile : store.profiles) {
        if (profile.in_use) healed = heal_cardinals(store.spec, profile.bindings) || healed;
    }
    const LyxPadBindsSpec* spec = store.spec;
    const bool prefixes = spec->known_prefixes != nullptr && spec->known_prefixes[0] != nullptr;
    if (read != FileRead::kRead || healed || (prefixes && !has_known_prefix(spec, store.path))) write_ini(store);
    store.loaded = 1;
}

// The spec's store, opened for `path`; null (with a line) when every store
// belongs to another spec.
LyxPadBindsStore* ensure_init(const LyxPadBindsSpec* spec, const char* path) {
    if (spec == nullptr) return nullptr;
    LyxPadBindsStore* store = nullptr;
    for (LyxPadBindsStore& s : s_stores) {
        if (s.spec == spec) store = &s;
    }
    if (store == nullptr) {
        for (LyxPadBindsStore& s : s_stores) {
            if (s.spec != nullptr) continue;
            s = LyxPadBindsStore{};
            s.spec = spec;
            store = &s;
            break;
        }
    }
    if (store == nullptr) {
        korvane::platform::log_line(korvane::platform::LogCategory::kPadBinds, korvane::platform::LogLevel::kInfo,
                                    "no free store for spec %p \xE2\x80\x94 raise LYX_PAD_MAX_STORES\n",
                                    static_cast<const void*>(spec));
        return nullptr;
    }
    if (!(store->loaded && path != nullptr && store->path[0] != '\0' && std::strcmp(path, store->path) == 0)) {
        open_store(*store, path);
    }
    return store;
}

// The bindings that apply to a controller: its profile's, else "[mapping]".
const Bindings& bindings_for(LyxPadBindsStore& store, const char* guid) {
    const LyxPadProfile* profile = find_profile(store, profile_key(guid));
    return profile != nullptr ? profile->bindings : store.mapping;
}

bool in_range(const LyxPadBindsSpec* spec, i32 action) { return action >= 0 && action < action_count(spec); }

void store_init(const LyxPadBindsSpec* spec, const char* path) {
    if (spec == nullptr) return;
    for (LyxPadBindsStore& s : s_stores) {
        if (s.spec == spec) s.loaded = 0;
    }
    ensure_init(spec, path);
}

i32 store_deadzone(const LyxPadBindsSpec* spec, const char* path, const char* guid) {
    LyxPadBindsStore* store = ensure_init(spec, path);
    if (spec == nullptr) return 0;
    if (store == nullptr) return spec->default_deadzone;
    const LyxPadProfile* profile = find_profile(*store, profile_key(guid));
    return profile != nullptr ? percent(profile->deadzone) : spec->default_deadzone;
}

void store_label(const LyxPadBindsSpec* spec, const char* path, const char* guid, i32 action, char* out, i32 size) {
    LyxPadBindsStore* store = ensure_init(spec, path);
    if (out == nullptr || size <= 0) return;
    if (store == nullptr || !in_range(spec, action)) return copy_out(out, size, kUnbound);
    const char* token = bindings_for(*store, guid)[action];
    copy_out(out, size, *token != '\0' ? token : kUnbound);
}

const LyxPadBindsReader kStoreReader{store_init, store_deadzone, store_label};
const LyxPadBindsReader* s_pad_binds_reader = &kStoreReader;

}  // namespace

extern "C" {

void lyx_pad_binds_set_reader(const LyxPadBindsReader* reader) {
    s_pad_binds_reader = reader != nullptr ? reader : &kStoreReader;
}

void lyx_pad_binds_init(const LyxPadBindsSpec* spec, const char* path) { s_pad_binds_reader->init(spec, path); }

i32 lyx_pad_binds_deadzone(const LyxPadBindsSpec* spec, const char* path, const char* guid) {
    return s_pad_binds_reader->deadzone(spec, path, guid);
}

void lyx_pad_binds_label(const LyxPadBindsSpec* spec, const char* path, const char* guid, i32 action, char* out,
                         i32 size) {
    s_pad_binds_reader->label(spec, path, guid, action, out, size);
}

bool lyx_pad_binds_set(const LyxPadBindsSpec* spec, const char* path, const char* guid, i32 action, i32 kind,
                       i32 code, i32 direction) {
    LyxPadBindsStore* store = ensure_init(spec, path);
    const std::string key = profile_key(guid);
    if (store == nullptr || key.empty() || !in_range(spec, action)) return false;
    LyxPadProfile* profile = alloc_map(*store, key);
    if (profile == nullptr) return false;
    char token[32] = "";
    if (kind == 1) {
        const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(code));
        if (name != nullptr) std::snprintf(token, sizeof token, "%s", name);
    } else if (kind == 2) {
        const char* name = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(code));
        std::snprintf(token, sizeof token, "%s%c", name != nullptr ? name : "axis", direction < 0 ? '-' : '+');
    }
    copy_cut(profile->bindings[action], kTokenSize, token);
    return write_ini(*store);
}

bool lyx_pad_binds_reset(const LyxPadBindsSpec* spec, const char* path, const char* guid) {
    LyxPadBindsStore* store = ensure_init(spec, path);
    const std::string key = profile_key(guid);
    if (store == nullptr || key.empty()) return false;
    LyxPadProfile* profile = alloc_map(*store, key);
    if (profile == nullptr) return false;
    set_defaults(spec, profile->bindings);
    return write_ini(*store);
}

bool lyx_pad_binds_remember(const LyxPadBindsSpec* spec, const char* path, const char* guid, const char* name,
                            i32 deadzone) {
    LyxPadBindsStore* store = ensure_init(spec, path);
    const std::string key = profile_key(guid);
    if (store == nullptr || key.empty()) return false;
    LyxPadProfile* profile = alloc_map(*store, key);
    if (profile == nullptr) return false;
    const bool counts = name != nullptr && *name != '\0' && std::strcmp(name, "Gamepad") != 0;
    if (counts && (!profile->name_custom || profile->display_name[0] == '\0')) {
        copy_cut(profile->display_name, kNameSize, line_safe(name));
    }
    if (deadzone >= 0) profile->deadzone = std::min(deadzone, 100);
    return write_ini(*store);
}

bool lyx_pad_binds_save_profile(const LyxPadBindsSpec* spec, const char* path, const char* key,
                                const char* display_name, i32 name_custom, i32 deadzone) {
    LyxPadBindsStore* store = ensure_init(spec, path);
    const std::string stored = profile_key(key);
    if (store == nullptr || stored.empty()) return false;
    LyxPadProfile* profile = alloc_map(*store, stored);
    if (profile == nullptr) return false;
    if (display_name != nullptr && *display_name != '\0') {
        copy_cut(profile->display_name, kNameSize, line_safe(display_name));
    }
    profile->name_custom = name_custom != 0 ? 1 : 0;
    profile->deadzone = deadzone < 0 ? percent(spec->default_deadzone) : percent(deadzone);
    return write_ini(*store);
}

bool lyx_pad_binds_rename(const LyxPadBindsSpec* spec, const char* path, const char* key, const char* display_name) {
    LyxPadBindsStore* store = ensure_init(spec, path);
    const std::string stored = profile_key(key);
    if (store == nullptr || stored.empty() || display_name == nullptr || *display_name == '\0') return false;
    LyxPadProfile* profile = alloc_map(*store, stored);
    if (profile == nullptr) return false;
    copy_cut(profile->display_name, kNameSize, line_safe(display_name));
    profile->name_custom = 1;
    return write_ini(*store);
}

bool lyx_pad_binds_delete(const LyxPadBindsSpec* spec, const char* path, const char* key) {
    LyxPadBindsStore* store = ensure_init(spec, path);
    if (store == nullptr) return false;
    LyxPadProfile* profile = find_profile(*store, profile_key(key));
    if (profile == nullptr) return false;
    *profile = LyxPadProfile{};
    return write_ini(*store);
}

i32 lyx_pad_binds_known_count(const LyxPadBindsSpec* spec, const char* path) {
    LyxPadBindsStore* store = ensure_init(spec, path);
    if (store == nullptr) return 0;
    return static_cast<i32>(std::count_if(std::begin(store->profiles), std::end(store->profiles),
                                          [](const LyxPadProfile& p) { return p.in_use != 0; }));
}

i32 lyx_pad_binds_known_at(const LyxPadBindsSpec* spec, const char* path, i32 index, char* key, i32 key_size,
                           char* name, i32 name_size) {
    LyxPadBindsStore* store = ensure_init(spec, path);
    if (store == nullptr || index < 0) return 0;
    for (const LyxPadProfile& p : store->profiles) {
        if (!p.in_use || index-- > 0) continue;
        copy_out(key, key_size, p.key);
        const size_t key_length = std::strlen(p.key);
        if (p.display_name[0] != '\0' && std::strcmp(p.display_name, "Gamepad") != 0) {
            copy_out(name, name_size, p.display_name);
        } else if (key_length >= 8) {
            copy_out(name, name_size, std::string("Controller \xE2\x80\xA6") + (p.key + key_length - 8));
        } else {
            copy_out(name, name_size, "Controller");
        }
        return 1;
    }
    return 0;
}

void lyx_pad_binds_name(const LyxPadBindsSpec* spec, const char* path, const char* guid, char* out, i32 size) {
    LyxPadBindsStore* store = ensure_init(spec, path);
    const LyxPadProfile* profile = store != nullptr ? find_profile(*store, profile_key(guid)) : nullptr;
    copy_out(out, size, profile != nullptr ? profile->display_name : "");
}

i32 lyx_pad_binds_name_is_custom(const LyxPadBindsSpec* spec, const char* path, const char* guid) {
    LyxPadBindsStore* store = ensure_init(spec, path);
    const LyxPadProfile* profile = store != nullptr ? find_profile(*store, profile_key(guid)) : nullptr;
    return profile != nullptr && profile->name_custom ? 1 : 0;
}

void lyx_pad_binds_sibling_path(const char* reference, const char* name, char* out, i32 size) {
    if (out == nullptr || size <= 0) return;
    out[0] = '\0';
    if (name == nullptr || *name == '\0') return;
    const std::string_view ref = reference != nullptr ? reference : "";
    const size_t cut = ref.find_last_of("/\\");
    if (cut == std::string_view::npos) return copy_out(out, size, name);
    copy_out(out, size, std::string(ref.substr(0, cut + 1)) + name);
}

}  // extern "C"
