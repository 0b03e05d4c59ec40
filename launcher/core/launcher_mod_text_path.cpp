// The registry is one list in registration order, an entry allocated per
// registration and freed on removal, for the whole process.
#include "launcher/core/launcher_mod_text_path.h"

#include <cstring>
#include <list>
#include <new>
#include <string>

namespace {

constexpr size_t kIdCell = 96;
constexpr size_t kValueCell = 128;

struct TextPathEntry {
    const RecompLauncherCModProvider* provider;
    std::string package_id;
    std::string feature_id;
    std::string option_id;
    RecompLauncherCModTextPath desc;
};

std::list<TextPathEntry>& registry() {
    static std::list<TextPathEntry> entries;
    return entries;
}

// A text of fewer than `cell` characters, read no further than the cell.
bool fits(const char* text, size_t cell) { return text != nullptr && ::strnlen(text, cell) < cell; }

bool valid_key(const RecompLauncherCModProvider* provider, const char* package_id, const char* feature_id,
               const char* option_id) {
    return provider != nullptr && fits(package_id, kIdCell) && package_id[0] != '\0' &&
           (feature_id == nullptr || fits(feature_id, kIdCell)) && fits(option_id, kIdCell) && option_id[0] != '\0';
}

bool valid_desc(const RecompLauncherCModTextPath& desc) {
    if (desc.pattern_count < 0 || desc.pattern_count > RECOMP_MOD_TEXT_PATH_PATTERNS) return false;
    if (std::memchr(desc.filter_label, '\0', sizeof desc.filter_label) == nullptr) return false;
    for (int i = 0; i < desc.pattern_count; ++i) {
        const char* pattern = desc.patterns[i];
        if (pattern[0] == '\0' || std::memchr(pattern, '\0', sizeof desc.patterns[i]) == nullptr) return false;
    }
    return true;
}

// Only the label, the count and the patterns in use are kept.
void store(RecompLauncherCModTextPath* into, const RecompLauncherCModTextPath& desc) {
    std::memset(into, 0, sizeof *into);
    std::memcpy(into->filter_label, desc.filter_label, sizeof into->filter_label);
    into->pattern_count = desc.pattern_count;
    for (int i = 0; i < desc.pattern_count; ++i) std::memcpy(into->patterns[i], desc.patterns[i], sizeof into->patterns[i]);
}

std::list<TextPathEntry>::iterator find_entry(const RecompLauncherCModProvider* provider, const char* package_id,
                                              const char* feature_id, const char* option_id) {
    std::list<TextPathEntry>& entries = registry();
    const char* feature = feature_id != nullptr ? feature_id : "";
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->provider == provider && it->package_id == package_id && it->feature_id == feature &&
            it->option_id == option_id) {
            return it;
        }
    }
    return entries.end();
}

}  // namespace

extern "C" {

bool recomp_launcher_register_mod_text_path_v1(const RecompLauncherCModProvider* provider, const char* package_id,
                                               const char* feature_id, const char* option_id,
                                               const RecompLauncherCModTextPath* desc) {
    if (!valid_key(provider, package_id, feature_id, option_id) || (desc != nullptr && !valid_desc(*desc))) {
        return false;
    }
    std::list<TextPathEntry>& entries = registry();
    const auto found = find_entry(provider, package_id, feature_id, option_id);
    if (found != entries.end()) {
        if (desc == nullptr) {
            entries.erase(found);
        } else {
            store(&found->desc, *desc);
        }
        return true;
    }
    if (desc == nullptr) return true;
    if (entries.size() >= RECOMP_MOD_TEXT_PATH_ENTRIES) return false;
    try {
        TextPathEntry entry{provider, package_id, feature_id != nullptr ? feature_id : "", option_id, {}};
        store(&entry.desc, *desc);
        entries.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool recomp_launcher_get_mod_text_path_v1(const RecompLauncherCModProvider* provider, const char* package_id,
                                          const char* feature_id, const char* option_id,
                                          RecompLauncherCModTextPath* out) {
    if (out != nullptr) std::memset(out, 0, sizeof *out);
    if (out == nullptr || !valid_key(provider, package_id, feature_id, option_id)) return false;
    const auto found = find_entry(provider, package_id, feature_id, option_id);
    if (found == registry().end()) return false;
    *out = found->desc;
    return true;
}

void recomp_launcher_unregister_mod_text_paths(const RecompLauncherCModProvider* provider) {
    registry().remove_if([&](const TextPathEntry& entry) { return entry.provider == provider; });
}

bool launcher_mod_text_path_set(const RecompLauncherCModProvider* provider, const char* package_id,
                                const char* feature_id, const char* option_id, const char* value) {
    if (provider == nullptr || package_id == nullptr || option_id == nullptr || !fits(value, kValueCell)) return false;
    if (feature_id != nullptr && feature_id[0] != '\0') {
        return provider->feature_set_option != nullptr &&
               provider->feature_set_option(provider->user_data, package_id, feature_id, option_id, value) != 0;
    }
    return provider->set_option != nullptr &&
           provider->set_option(provider->user_data, package_id, option_id, value) != 0;
}

}  // extern "C"
