// The translations behind launcher_i18n_text: the row table (every text in
// English, French, German, Spanish and Italian) and the Italian supplement
// (English and Italian pairs for texts the row table does not hold). The data
// is in launcher_i18n_table.cpp; the lookups, built on first use, are in
// launcher_i18n.cpp.
#pragma once

#include <cstddef>
#include <span>

// Language numbers: the columns of a row.
enum LauncherLanguage : int {
    kLauncherEnglish = 0,
    kLauncherFrench = 1,
    kLauncherGerman = 2,
    kLauncherSpanish = 3,
    kLauncherItalian = 4,
};
constexpr std::size_t kLauncherLanguageCount = 5;

// One text in every language; the English text is the key. Kept sorted by
// key without regard to case.
struct LauncherI18nRow {
    const char* text[kLauncherLanguageCount];
};

struct LauncherI18nPair {
    const char* english;
    const char* italian;
};

std::span<const LauncherI18nRow> launcher_i18n_rows();

// The supplement's own keys first, then the pairs whose keys the row table
// also holds (never reached through launcher_i18n_text). A key given twice
// reads as its first pair.
std::span<const LauncherI18nPair> launcher_i18n_italian_supplement();

// The row whose key is `english` exactly; null when there is none.
const LauncherI18nRow* launcher_i18n_row(const char* english);

// The supplement's Italian text for `english`; null when it has none.
const char* launcher_i18n_supplement_italian(const char* english);
