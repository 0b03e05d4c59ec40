// moderation.ini and the list it holds.
#include "launcher/core/recomp_moderation.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "src/runtime/mods/text_cells.h"
#include "src/platform/files.h"
#include "src/platform/log.h"

namespace {

struct ModerationEntry {
    char id[RECOMP_MODERATION_ID_SIZE];
    char label[RECOMP_MODERATION_LABEL_SIZE];
    int level;
};

struct ModerationStore {
    bool loaded = false;
    bool save_failed = false;
    std::string path;
    std::vector<ModerationEntry> entries;
};

ModerationStore& moderation_store() {
    static ModerationStore store;
    return store;
}

constexpr size_t kModerationLineMax = 511;

constexpr const char* kModerationHeader =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

bool moderation_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// An id that can stand on a line of the file and be read back as itself.
bool moderation_id_safe(std::string_view id) {
    if (id.empty() || id.size() >= RECOMP_MODERATION_ID_SIZE) return false;
    if (id.front() == '[' || id.front() == '#' || id.front() == ';') return false;
    for (const char c : id) {
        if (c == '=' || moderation_control(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// The label as stored: cut to its cell, control characters as spaces.
void moderation_store_label(char* cell, std::string_view label) {
    const size_t n = label.size() < RECOMP_MODERATION_LABEL_SIZE - 1 ? label.size() : RECOMP_MODERATION_LABEL_SIZE - 1;
    for (size_t i = 0; i < n; ++i) {
        const char c = label[i];
        cell[i] = moderation_control(static_cast<unsigned char>(c)) ? ' ' : c;
    }
    cell[n] = '\0';
}

std::string_view moderation_trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

int moderation_find(const char* id) {
    const std::vector<ModerationEntry>& entries = moderation_store().entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (std::strcmp(entries[i].id, id) == 0) return static_cast<int>(i);
    }
    return -1;
}

void moderation_read(const std::string& bytes) {
    std::vector<ModerationEntry>& entries = moderation_store().entries;
    int level = 0;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string_view line(bytes.data() + at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > kModerationLineMax) continue;  // whole lines only, never the pieces of one
        line = moderation_trim(line);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            level = text_equal_ci(line, "[ignored]") ? 1 : text_equal_ci(line, "[blocked]") ? 2 : 0;
            continue;
        }
        if (level == 0) continue;
        if (entries.size() >= RECOMP_MODERATION_MAX) return;
        const size_t eq = line.find('=');
        const std::string_view id = moderation_trim(line.substr(0, eq));
        const std::string_view label = eq == std::string_view::npos ? std::string_view() : moderation_trim(line.substr(eq + 1));
        if (!moderation_id_safe(id)) continue;
        ModerationEntry entry{};
        std::memcpy(entry.id, id.data(), id.size());
        moderation_store_label(entry.label, label);
        entry.level = level;
        entries.push_back(entry);
    }
}

void moderation_append_section(std::string& out, const char* name, int level) {
    bool any = false;
    for (const ModerationEntry& e : moderation_store().entries) {
        if (e.level != level) continue;
        if (!any) {
            out += "\n[";
            out += name;
            out += "]\n";
            any = true;
        }
        out += e.id;
        out += " = ";
        out += e.label;
        out += '\n';
    }
}

}  // namespace

extern "C" void recomp_moderation_load(const char* dir) {
    ModerationStore& store = moderation_store();
    store.path = is_set(dir) ? dir : ".";
    if (store.path.back() != '/') store.path += '/';
    store.path += "moderation.ini";
    store.loaded = true;
    store.save_failed = false;
    store.entries.clear();
    std::ifstream in(store.path, std::ios::binary);
    if (in) moderation_read(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

extern "C" int recomp_moderation_save(void) {
    ModerationStore& store = moderation_store();
    if (!store.loaded) {
        store.save_failed = true;
        return -1;
    }
    std::string out = kModerationHeader;
    moderation_append_section(out, "ignored", 1);
    moderation_append_section(out, "blocked", 2);
    std::string error;
    store.save_failed = !korvane::platform::write_file_atomic(store.path, out.data(), out.size(), &error);
    if (store.save_failed)
        korvane::platform::log_line(korvane::platform::LogCategory::kLauncherUi, korvane::platform::LogLevel::kError,
                                    "cannot save %s: %s\n", store.path.c_str(), error.c_str());
    return store.save_failed ? -1 : 0;
}

extern "C" bool recomp_moderation_save_failed(void) { return moderation_store().save_failed; }

extern "C" void recomp_moderation_set(const char* id, const char* label, int level) {
    if (!is_set(id) || level < 0 || level > 2) return;
    std::vector<ModerationEntry>& entries = moderation_store().entries;
    const int found = moderation_find(id);
    if (found >= 0) {
        if (level == 0) {
            entries[static_cast<size_t>(found)] = entries.back();
            entries.pop_back();
        } else {
            ModerationEntry& e = entries[static_cast<size_t>(found)];
            if (is_set(label)) moderation_store_label(e.label, label);
            e.level = level;
        }
        (void)recomp_moderation_save();
        return;
    }
    if (level == 0 || entries.size() >= RECOMP_MODERATION_MAX) return;
    // A longer id is kept cut to its cell; one that could break the file is
    // refused.
    const std::string_view cut(id, std::strlen(id) < RECOMP_MODERATION_ID_SIZE - 1 ? std::strlen(id)
                                                                                    : RECOMP_MODERATION_ID_SIZE - 1);
    if (!moderation_id_safe(cut)) return;
    ModerationEntry entry{};
    std::memcpy(entry.id, cut.data(), cut.size());
    if (is_set(label)) moderation_store_label(entry.label, label);
    entry.level = level;
    entries.push_back(entry);
    (void)recomp_moderation_save();
}

extern "C" int recomp_moderation_level(const char* id) {
    if (!is_set(id)) return 0;
    const int found = moderation_find(id);
    return found < 0 ? 0 : moderation_store().entries[static_cast<size_t>(found)].level;
}

extern "C" bool recomp_moderation_is_ignored(const char* id) { return recomp_moderation_level(id) != 0; }

extern "C" bool recomp_moderation_is_blocked(const char* id) {
    if (!is_set(id)) return false;
    for (const ModerationEntry& e : moderation_store().entries) {
        if (e.level == 2 && std::strcmp(e.id, id) == 0) return true;
    }
    return false;
}

extern "C" int recomp_moderation_count(void) { return static_cast<int>(moderation_store().entries.size()); }

extern "C" bool recomp_moderation_get(int i, char* id_buf, size_t id_size, char* label_buf, size_t label_size,
                                      int* level_out) {
    const std::vector<ModerationEntry>& entries = moderation_store().entries;
    if (i < 0 || static_cast<size_t>(i) >= entries.size()) return false;
    const ModerationEntry& e = entries[static_cast<size_t>(i)];
    if (id_buf != nullptr) safe_copy(id_buf, id_size, e.id);
    if (label_buf != nullptr) safe_copy(label_buf, label_size, e.label);
    if (level_out != nullptr) *level_out = e.level;
    return true;
}

extern "C" int recomp_moderation_blocked_list(char* buf, size_t size) {
    const bool writing = buf != nullptr && size > 0;
    if (writing) buf[0] = '\0';
    size_t total = 0, written = 0;
    bool stopped = false;
    for (const ModerationEntry& e : moderation_store().entries) {
        if (e.level != 2) continue;
        const size_t sep = total > 0 ? 1 : 0;
        const size_t n = std::strlen(e.id);
        if (writing && !stopped) {
            if (written + sep + n + 1 <= size) {
                if (sep != 0) buf[written++] = ';';
                std::memcpy(buf + written, e.id, n);
                written += n;
                buf[written] = '\0';
            } else {
                stopped = true;
            }
        }
        total += sep + n;
    }
    return static_cast<int>(total);
}
