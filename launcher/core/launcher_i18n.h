// Launcher languages: every text the launcher and the in-game settings menu
// show passes through launcher_i18n_text.
#pragma once

extern "C" {

// `english` in the current language; for now every language is English, so
// the text itself comes back. Null gives "". The result stays valid for the
// whole process.
const char* launcher_i18n_text(const char* english);

}  // extern "C"
