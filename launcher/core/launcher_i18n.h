// Launcher languages: every text the launcher, the in-game settings menu and
// the game's own settings show passes through launcher_i18n_text, which gives
// it in the current language. The translations are built in (see
// launcher_i18n_table.h); there are no language files.
#pragma once

extern "C" {

// Stores `code` as the current language (null stores the empty code). Only
// its first two characters count: "fr" French, "de" German, "es" Spanish,
// "it" Italian; anything else, the empty code included, is English. The code
// is process-wide and empty at start.
void launcher_i18n_set_language(const char* code);

// The stored code, or "en" while it is empty. Valid until the next
// launcher_i18n_set_language.
const char* launcher_i18n_language(void);

// The user's language from the POSIX locale (LC_ALL, then LC_MESSAGES, then
// LANG; the first one set and non-empty): "fr", "de", "es" or "it" when its
// language part (the text before "_", "." or "@") is one of them, else "en".
const char* launcher_i18n_system_language(void);

// `english` in the current language, or `english` itself when there is no
// translation; null gives "". A text with a "##" suffix (a hidden identifier)
// is translated without it and keeps it. The result stays valid for the whole
// process.
//
// With RECOMP_UI_I18N_MISSES naming a file (read once), each text that has no
// translation and holds a letter is appended to it once per language.
const char* launcher_i18n_text(const char* english);

}  // extern "C"

// The launcher's short name for launcher_i18n_text, as its pages write it.
inline const char* tr(const char* english) { return launcher_i18n_text(english); }
