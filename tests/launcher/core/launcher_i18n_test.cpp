// Text lookup in the current language: language codes, the row table and the
// Italian supplement, texts with a "##" identifier, the miss file and the
// language of the POSIX locale.
#include "launcher/core/launcher_i18n.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/core/launcher_i18n_table.h"
#include "src/platform/env.h"
#include "tests/support/test_support.h"

namespace {

namespace platform = korvane::platform;

// Every test starts and ends in English.
class LauncherI18n : public ::testing::Test {
protected:
    // The current language is shared state that stays set between calls, so a test cannot rely on
    // what ran before it. Null selects English.
    void SetUp() override { launcher_i18n_set_language(nullptr); }
    // Runs even when an ASSERT leaves the test body early, so a failure does not pass its language
    // on to the next test.
    void TearDown() override { launcher_i18n_set_language(nullptr); }
};

// Leaves the language set to code, which later lookups in the same test then use. The result is a
// copy, so tests that compare pointers call launcher_i18n_text directly.
std::string in_language(const char* code, const char* english) {
    launcher_i18n_set_language(code);
    return launcher_i18n_text(english);
}

TEST_F(LauncherI18n, SampleRowsInEveryLanguage) {
    struct Row {
        // In the order of codes below; the first entry is both the key and the expected English
        // result.
        const char* text[5];
    };
    const char* const codes[] = {"en", "fr", "de", "es", "it"};
    // The samples include a "%d" conversion, accented letters and a trailing space, each of which
    // has to come through unchanged.
    for (const Row& row : {
             Row{"(unbound)", "(non assigné)", "(nicht belegt)", "(sin asignar)", "(non assegnato)"},
             Row{"INPUT BINDINGS - PLAYER %d", "TOUCHES - JOUEUR %d", "TASTENBELEGUNG - SPIELER %d",
                 "CONTROLES - JUGADOR %d", "COMANDI - GIOCATORE %d"},
             Row{"No ROM loaded", "Aucune ROM chargée", "Keine ROM geladen", "Ninguna ROM cargada",
                 "Nessuna ROM caricata"},
             Row{"ROM verified", "ROM vérifiée", "ROM geprüft", "ROM verificada", "ROM verificata"},
             Row{"Window scale ", "Taille de la fenêtre ", "Fenstergröße ", "Tamaño de ventana ", "Scala finestra "},
         }) {
        for (int language = 0; language < 5; ++language) {
            SCOPED_TRACE(std::string(codes[language]) + " " + row.text[0]);
            EXPECT_EQ(in_language(codes[language], row.text[0]), row.text[language]);
        }
    }
}

TEST_F(LauncherI18n, OnlyTheCodesFirstTwoCharactersPickTheLanguage) {
    struct Case {
        const char* code;
        const char* reported;  // launcher_i18n_language
        const char* settings;  // "Settings" in that language
    };
    // "fr-CA" and "de_AT" match on "fr" and "de" whatever follows. The match is case-sensitive, so
    // "FR" gives English, as do the unknown "pt" and the too short "f".
    for (const Case& k : {Case{"fr-CA", "fr-CA", "Paramètres"}, Case{"de_AT", "de_AT", "Einstellungen"},
                          Case{"es", "es", "Ajustes"}, Case{"it", "it", "Impostazioni"}, Case{"pt", "pt", "Settings"},
                          Case{"FR", "FR", "Settings"}, Case{"f", "f", "Settings"}, Case{"", "en", "Settings"},
                          Case{nullptr, "en", "Settings"}}) {
        SCOPED_TRACE(k.code != nullptr ? k.code : "(null)");
        launcher_i18n_set_language(k.code);
        // The code is reported as it was passed, even when its texts fall back to English: "pt"
        // stays "pt". Only null and the empty code turn into "en".
        EXPECT_STREQ(launcher_i18n_language(), k.reported);
        EXPECT_STREQ(launcher_i18n_text("Settings"), k.settings);
    }
}

TEST_F(LauncherI18n, UntranslatedTextsComeBackAsPassed) {
    const char* const unknown = "No such text in any table";
    const char* const empty = "";
    for (const char* code : {"en", "fr", "it"}) {
        SCOPED_TRACE(code);
        launcher_i18n_set_language(code);
        // Compares pointers: a miss returns the caller's own pointer, not a copy, so the result
        // lives only as long as the argument.
        EXPECT_EQ(launcher_i18n_text(unknown), unknown);
        EXPECT_EQ(launcher_i18n_text(empty), empty);
        // Null is the exception, as there is no text to hand back; callers get an empty string
        // they can print.
        EXPECT_STREQ(launcher_i18n_text(nullptr), "");
    }
    // English gives the caller's own pointer even for a text with a row.
    launcher_i18n_set_language("en");
    const char* const settings = "Settings";
    EXPECT_EQ(launcher_i18n_text(settings), settings);
}

TEST_F(LauncherI18n, IdentifierSuffixIsKeptAfterTheTranslatedLabel) {
    launcher_i18n_set_language("fr");
    const char* const tab = launcher_i18n_text("Settings##tab");
    EXPECT_STREQ(tab, "Paramètres##tab");
    // The temporary string has another address but the same characters, so an equal pointer shows
    // that the cache goes by content. The result must not point into the temporary, which is gone
    // after this statement.
    EXPECT_EQ(launcher_i18n_text(std::string("Settings##tab").c_str()), tab);  // the same text, cached
    EXPECT_STREQ(launcher_i18n_text("Settings##tab##2"), "Paramètres##tab##2");  // cut at the first marker
    // Each language composes its own; earlier results stay as they were.
    EXPECT_EQ(in_language("de", "Settings##tab"), "Einstellungen##tab");
    // The pointer from the French lookup is read again after German texts were composed: switching
    // languages must neither free nor overwrite earlier results.
    EXPECT_STREQ(tab, "Paramètres##tab");
    // The supplement's labels compose in Italian.
    EXPECT_EQ(in_language("it", "Mods##list"), "Mod##list");
    // A text that starts with the marker, or whose label has no translation,
    // is a miss: the caller's text comes back.
    launcher_i18n_set_language("fr");
    // "##Settings" misses although "Settings" has a row, because the label before the marker is
    // empty. In "Settings#tab" a single # is no marker, so the whole text is looked up.
    for (const char* miss : {"##x", "##Settings", "Unknown##Settings", "Settings#tab"}) {
        SCOPED_TRACE(miss);
        EXPECT_EQ(launcher_i18n_text(miss), miss);
    }
}

TEST_F(LauncherI18n, ItalianFallsBackToTheSupplementOnly) {
    const LauncherI18nRow* native = launcher_i18n_row("Native");
    // Has to be an ASSERT, as the cases below dereference the row.
    ASSERT_NE(native, nullptr);
    struct Case {
        const char* code;
        const char* english;
        std::string expected;
    };
    // "Mods" is translated in Italian but comes back unchanged in French, as does "Cancel" in
    // German: the supplement serves Italian alone.
    for (const Case& k : {Case{"it", "Mods", "Mod"}, Case{"it", "Settings", "Impostazioni"},
                          Case{"it", "Cancel##cc", "Annulla##cc"}, Case{"fr", "Mods", "Mods"},
                          Case{"de", "Cancel", "Cancel"}, Case{"it", "Native", native->text[kLauncherItalian]}}) {
        SCOPED_TRACE(std::string(k.code) + " " + k.english);
        EXPECT_EQ(in_language(k.code, k.english), k.expected);
    }
    // "Native" is in the supplement twice, and the row table answers it
    // before either; the supplement's own lookup keeps the first pair.
    EXPECT_STRNE(native->text[kLauncherItalian], "Nativa");
    EXPECT_STREQ(launcher_i18n_supplement_italian("Native"), "Nativa");
    EXPECT_EQ(launcher_i18n_supplement_italian("Not in the supplement"), nullptr);
}

// RECOMP_UI_I18N_MISSES is read once per process: the lookups run in a child.
TEST_F(LauncherI18n, MissFileGetsEachMissOncePerLanguage) {
    // The test body runs twice: the parent starts this same test in a child process with the
    // variable set, and the child does the lookups and returns before it could start another
    // child.
    if (kvtest::in_child()) {
        for (const char* code : {"fr", "de"}) {
            launcher_i18n_set_language(code);
            for (const char* text : {"Unknown text", "Unknown text", "123", "Settings", "##x", "Unknown##tab"})
                launcher_i18n_text(text);
        }
        launcher_i18n_set_language("en");
        // This text must not show up in the file, although no table has it.
        launcher_i18n_text("English is never a miss");
        return;
    }
    // Declared before the child starts and alive until the file has been read.
    const kvtest::TempDir dir;
    const kvtest::ChildResult child =
        kvtest::run_test_in_child("LauncherI18n.MissFileGetsEachMissOncePerLanguage",
                                  {{"RECOMP_UI_I18N_MISSES", dir.file("misses.txt")}});
    // Failed checks inside the child reach the parent only through the exit code, so its output is
    // added to the message.
    ASSERT_EQ(child.exit_code, 0) << child.out << child.err;
    // Three lines per language, first French, then German. The repeated "Unknown text" is written
    // once, "123" and the translated "Settings" not at all, and "Unknown##tab" with its suffix.
    // German writes the same three again, since repeats are tracked per language.
    EXPECT_EQ(kvtest::read_text(dir.file("misses.txt")),
              "Unknown text\n##x\nUnknown##tab\nUnknown text\n##x\nUnknown##tab\n");
}

TEST_F(LauncherI18n, MissFileThatCannotBeOpenedStaysSilent) {
    if (kvtest::in_child()) {
        launcher_i18n_set_language("fr");
        const char* const text = "Unknown text";
        // A miss still returns the caller's pointer when it cannot be recorded.
        EXPECT_EQ(launcher_i18n_text(text), text);
        EXPECT_STREQ(launcher_i18n_text("Settings"), "Paramètres");
        return;
    }
    const kvtest::TempDir dir;  // a folder: opening it for appending fails, also as root
    for (const std::string& path : {dir.path(), dir.file("missing/misses.txt"), std::string()}) {
        SCOPED_TRACE(path);
        const kvtest::ChildResult child = kvtest::run_test_in_child(
            "LauncherI18n.MissFileThatCannotBeOpenedStaysSilent", {{"RECOMP_UI_I18N_MISSES", path}});
        EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
        // The child's error output must not mention the missed text either.
        EXPECT_EQ(child.err.find("Unknown"), std::string::npos) << child.err;
    }
    // The attempt to open the file must not create its parent folder.
    EXPECT_FALSE(kvtest::file_exists(dir.file("missing")));
}

// The locale variables as they were, put back when the test ends.
class LocaleVariables {
public:
    LocaleVariables() {
        // Saved in the order of kNames, so that the destructor can pair them up by index.
        for (const char* name : kNames) saved_.push_back(platform::env_get(name));
    }
    ~LocaleVariables() {
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            // An empty optional means the variable was not set, and it is unset again instead of
            // being set to an empty value.
            if (saved_[i]) platform::env_set(kNames[i], *saved_[i]);
            else platform::env_unset(kNames[i]);
        }
    }
    // Null unsets a variable.
    void set(const char* all, const char* messages, const char* lang) {
        // The order must match kNames, which is indexed in step with it.
        const char* values[] = {all, messages, lang};
        for (std::size_t i = 0; i < 3; ++i) {
            if (values[i] != nullptr) platform::env_set(kNames[i], values[i]);
            else platform::env_unset(kNames[i]);
        }
    }

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(LauncherI18n, SystemLanguageFromTheFirstLocaleVariableSet) {
    // Its destructor restores the environment however the test ends.
    LocaleVariables variables;
    struct Case {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        const char* expected;
    };
    // The first variable with a non-empty value decides alone: "pt_BR" in LC_ALL gives English
    // even though LANG says French, and so does "C". Empty values are passed over, as in the
    // "es_ES@euro" case. "fra_FR" gives English because here the language part must be exactly two
    // letters, unlike in launcher_i18n_set_language.
    for (const Case& k : {Case{"fr_CA.UTF-8", "de_DE.UTF-8", "it_IT", "fr"},
                          Case{nullptr, "de_DE.UTF-8", "it_IT", "de"},
                          Case{"", "", "es_ES@euro", "es"},
                          Case{nullptr, nullptr, "it", "it"},
                          Case{nullptr, nullptr, "de.UTF-8", "de"},
                          Case{"pt_BR", nullptr, "fr_FR", "en"},
                          Case{"C", "fr_FR", "fr_FR", "en"},
                          Case{"C.UTF-8", nullptr, nullptr, "en"},
                          Case{nullptr, nullptr, "fra_FR", "en"},
                          Case{nullptr, nullptr, nullptr, "en"}}) {
        // Null is shown as "-", so an unset variable can be told from an empty one in a failure.
        SCOPED_TRACE(std::string(k.lc_all ? k.lc_all : "-") + " " + (k.lc_messages ? k.lc_messages : "-") + " " +
                     (k.lang ? k.lang : "-"));
        variables.set(k.lc_all, k.lc_messages, k.lang);
        // Asked again after each change, so the answer has to come from the current environment
        // and not from an earlier call.
        EXPECT_STREQ(launcher_i18n_system_language(), k.expected);
    }
}

}  // namespace
