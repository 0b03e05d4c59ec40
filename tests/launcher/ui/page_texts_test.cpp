// The launcher's pages in another language, in headless frames: each text
// is looked up once (no translation goes back to the table as if it were
// English), and a translated button label longer than the English one is
// drawn whole.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_i18n_table.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"
#include "tests/support/test_support.h"

namespace {

// This game's pages as its host configuration offers them.
struct GbaPages : kvtest::LauncherUi {
    GbaPages() : kvtest::LauncherUi(1100, 2400) {
        LauncherModel* m = model.get();
        m->solar_offered = 0;
        m->integer_scale_offered = 1;
        m->sharp_filter_offered = 1;
        m->affine_filter_offered = 1;
        m->screen_kind_offered = 1;
        m->scanlines_offered = 1;
        m->assist_offered = 1;
        m->settings.scale = 3;
    }
    void show(int view) {
        model->view = view;
        for (int i = 0; i < 3; ++i) frame();
    }
};

// The texts the lookups missed are logged to RECOMP_UI_I18N_MISSES, which
// is read once a process: the pages are drawn in a child.
TEST(PageTexts, EachTextIsTranslatedOnce) {
    const kvtest::TempDir dir;
    for (const char* language : {"de", "fr"}) {
        SCOPED_TRACE(language);
        const std::string misses = dir.file(std::string("misses-") + language + ".txt");
        const kvtest::ChildResult r = kvtest::run_test_in_child(
            "PageTextsChild.DrawsThePages", {{"RECOMP_UI_I18N_MISSES", misses}, {"KV_PAGE_LANGUAGE", language}});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        std::set<std::string> translations;
        for (const LauncherI18nRow& row : launcher_i18n_rows()) {
            for (std::size_t l = 1; l < kLauncherLanguageCount; ++l) {
                if (row.text[l] != nullptr && row.text[0] != nullptr && std::string(row.text[l]) != row.text[0]) {
                    translations.insert(row.text[l]);
                }
            }
        }
        std::istringstream lines(kvtest::read_text(misses));
        std::string line;
        int missed = 0;
        while (std::getline(lines, line)) {
            ++missed;
            EXPECT_EQ(translations.count(line), 0u) << "looked up again: " << line;
        }
        EXPECT_GT(missed, 0) << "the log is written (a few texts have no translation yet)";
    }
}

TEST(PageTextsChild, DrawsThePages) {
    if (!kvtest::in_child()) GTEST_SKIP() << "run by PageTexts.EachTextIsTranslatedOnce";
    // The controller page makes its binding files in the working folder.
    const kvtest::InTempDir here;
    GbaPages pages;
    launcher_i18n_set_language(std::getenv("KV_PAGE_LANGUAGE"));
    for (const int view : {0, 1, 2, 5}) pages.show(view);
    launcher_i18n_set_language(nullptr);
}

// "Browse" becomes "Durchsuchen" in German, longer than the BIOS row's
// button was made for: the button takes the label's width, and every letter
// of it is drawn.
TEST(PageTexts, ATranslatedButtonLabelIsDrawnWhole) {
    const kvtest::InTempDir here;
    GbaPages pages;
    pages.model->bios_required = 1;
    launcher_i18n_set_language("de");
    pages.show(1);
    EXPECT_TRUE(kvtest::find_drawn_text("Durchsuchen").found);
    launcher_i18n_set_language(nullptr);
}

}  // namespace
