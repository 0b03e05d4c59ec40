// Text lookup in the current language: the row table, the Italian supplement,
// texts composed around a "##" suffix, and the register of texts without a
// translation.
#include "launcher/core/launcher_i18n.h"

#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "launcher/core/launcher_i18n_table.h"
#include "src/platform/env.h"

namespace {

namespace platform = korvane::platform;

// Hashes std::string keys and looks them up by std::string_view without a copy.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
template <class Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// The process-wide language: the code as stored and its language number.
struct Language {
    std::string code;
    int number = kLauncherEnglish;
};
Language& language() {
    static Language current;
    return current;
}

int language_number(std::string_view code) {
    const std::string_view primary = code.substr(0, 2);
    if (primary == "fr") return kLauncherFrench;
    if (primary == "de") return kLauncherGerman;
    if (primary == "es") return kLauncherSpanish;
    if (primary == "it") return kLauncherItalian;
    return kLauncherEnglish;
}

// Both indexes keep the first entry of a key. The texts they point at are the
// tables' own literals.
const std::unordered_map<std::string_view, const LauncherI18nRow*>& row_index() {
    static const auto index = [] {
        std::unordered_map<std::string_view, const LauncherI18nRow*> map;
        for (const LauncherI18nRow& row : launcher_i18n_rows()) map.emplace(row.text[kLauncherEnglish], &row);
        return map;
    }();
    return index;
}

const std::unordered_map<std::string_view, const char*>& supplement_index() {
    static const auto index = [] {
        std::unordered_map<std::string_view, const char*> map;
        for (const LauncherI18nPair& pair : launcher_i18n_italian_supplement()) map.emplace(pair.english, pair.italian);
        return map;
    }();
    return index;
}

const char* find_row_text(std::string_view english, int number) {
    const auto& rows = row_index();
    const auto found = rows.find(english);
    if (found == rows.end()) return nullptr;
    const char* text = found->second->text[number];
    return text[0] != '\0' ? text : nullptr;
}

// The translation of the whole text `english` in language `number` (not
// English); null when there is none.
const char* find_translation(std::string_view english, int number) {
    if (const char* text = find_row_text(english, number)) return text;
    if (number != kLauncherItalian) return nullptr;
    const auto& supplement = supplement_index();
    const auto found = supplement.find(english);
    return found != supplement.end() ? found->second : nullptr;
}

// Per language, the full text with its "##" suffix and its composed
// translation. Entries are never removed, so their texts stay where they are.
std::array<TextMap<std::string>, kLauncherLanguageCount>& composed() {
    static std::array<TextMap<std::string>, kLauncherLanguageCount> cache;
    return cache;
}

bool has_letter(std::string_view text) {
    for (const char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return false;
}

// Appends a text without a translation to the file RECOMP_UI_I18N_MISSES
// names, once per language and text; texts without a letter (numbers, symbols)
// are left out. A file that cannot be opened is skipped without a word.
void report_miss(std::string_view english, int number) {
    static const std::string path = platform::env_get("RECOMP_UI_I18N_MISSES").value_or("");
    static std::array<TextSet, kLauncherLanguageCount> reported;
    if (path.empty() || !has_letter(english)) return;
    if (!reported[std::size_t(number)].emplace(english).second) return;
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) return;
    std::fwrite(english.data(), 1, english.size(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

}  // namespace

const LauncherI18nRow* launcher_i18n_row(const char* english) {
    if (english == nullptr) return nullptr;
    const auto& rows = row_index();
    const auto found = rows.find(english);
    return found != rows.end() ? found->second : nullptr;
}

const char* launcher_i18n_supplement_italian(const char* english) {
    if (english == nullptr) return nullptr;
    const auto& supplement = supplement_index();
    const auto found = supplement.find(english);
    return found != supplement.end() ? found->second : nullptr;
}

extern "C" void launcher_i18n_set_language(const char* code) {
    Language& current = language();
    current.code = code != nullptr ? code : "";
    current.number = language_number(current.code);
}

extern "C" const char* launcher_i18n_language(void) {
    const Language& current = language();
    return current.code.empty() ? "en" : current.code.c_str();
}

extern "C" const char* launcher_i18n_system_language(void) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* locale = platform::env_raw(name, platform::EnvEmpty::kIsUnset);
        if (locale == nullptr) continue;
        std::string_view primary(locale);
        primary = primary.substr(0, primary.find_first_of("_.@"));
        for (const char* code : {"fr", "de", "es", "it"})
            if (primary == code) return code;
        return "en";
    }
    return "en";
}

extern "C" const char* launcher_i18n_text(const char* english) {
    if (english == nullptr) return "";
    const int number = language().number;
    if (number == kLauncherEnglish || english[0] == '\0') return english;
    const std::string_view text(english);
    if (const char* translated = find_translation(text, number)) return translated;

    // "Label##id": the label translated, the identifier kept. A text that
    // starts with "##" has no label to translate.
    const std::size_t marker = text.find("##");
    if (marker != std::string_view::npos && marker > 0) {
        TextMap<std::string>& cache = composed()[std::size_t(number)];
        if (const auto found = cache.find(text); found != cache.end()) return found->second.c_str();
        if (const char* label = find_translation(text.substr(0, marker), number)) {
            std::string whole = std::string(label).append(text.substr(marker));
            return cache.emplace(std::string(text), std::move(whole)).first->second.c_str();
        }
    }
    report_miss(text, number);
    return english;
}
