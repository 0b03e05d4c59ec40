// The game card's sizing rules and its drawing in a headless frame over a
// model on the GBA profile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/core/launcher_file_picker.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/launcher_pages.h"
#include "src/platform/dialogs.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"

namespace {

TEST(GameCardSizing, PictureHeightFromTheWindowTheReserveAndTheNote) {
    struct Case {
        float visible_h, pad_y, reserve, note_h, want;
    };
    const Case cases[] = {
        {880, 8, 198, 0, 368},        // a tall window: the cap
        {500, 8, 198, 0, 286},        // what the reserve leaves
        {500, 8, 198, 20, 226},       // a note: its height and 40 more
        {310, 8, 198, 0, 96},         // exactly the floor still draws
        {309, 8, 198, 0, 0},          // below it: no picture
        {350, 8, 198, 1, 0},          // a one-pixel note pushes it under
        {0, 8, 198, 0, 0},            // no window height yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.visible_h << " " << c.reserve << " " << c.note_h);
        EXPECT_FLOAT_EQ(game_card_picture_h(c.visible_h, c.pad_y, c.reserve, c.note_h), c.want);
    }
}

TEST(GameCardSizing, BoxArtAndFittedPictureSizes) {
    struct Case {
        LauncherTexture t;
        float a, b;  // hero: max_h, avail_w; fit: max_w, max_h
        ImVec2 hero, fit;
    };
    const Case cases[] = {
        // A portrait box narrower than the card: full height.
        {{1, 200, 300}, 300, 400, {200, 300}, {266.6667f, 400}},
        // A wide picture: narrowed to the width, shorter.
        {{1, 800, 200}, 300, 400, {400, 100}, {300, 75}},
        // No texture, or one without a size: the drawn cartridge, and the
        // empty item of the whole box.
        {{0, 200, 300}, 300, 400, {216, 300}, {300, 400}},
        {{7, 0, 300}, 300, 100, {100, 300}, {300, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t.id << " " << c.t.width << "x" << c.t.height);
        const ImVec2 hero = hero_boxart_size(c.t, c.a, c.b);
        EXPECT_NEAR(hero.x, c.hero.x, 1e-3);
        EXPECT_NEAR(hero.y, c.hero.y, 1e-3);
        const ImVec2 fit = image_fit_size(c.t, c.a, c.b);
        EXPECT_NEAR(fit.x, c.fit.x, 1e-3);
        EXPECT_NEAR(fit.y, c.fit.y, 1e-3);
    }
}

TEST(GameCardSizing, ReserveGrowsWithWhatTheLowerPartShows) {
    kvtest::LauncherUi ui(1100, 880);
    LauncherModel& m = *ui.model;
    m.bios_required = 0;
    m.disc_index = -1;
    const char* old_path = std::getenv("PATH");
    const std::string saved_path = old_path != nullptr ? old_path : "";
    setenv("PATH", "/nonexistent", 1);  // no desktop dialog: room for the built-in button
    g_native_picker_failed = false;
    EXPECT_FLOAT_EQ(game_card_reserve(&m, 0).base, 198 + 84);
    m.save_offered = 1;
    EXPECT_FLOAT_EQ(game_card_reserve(&m, 0).base, 198 + 84 + 96);
    m.msu1_offer_visible = 1;
    EXPECT_FLOAT_EQ(game_card_reserve(&m, 25).base, 198 + 84 + 96 + 198 + 25);
    setenv("PATH", saved_path.c_str(), 1);
}

bool g_card_dialog_up = false;
std::string card_no_file(const korvane::platform::OpenFileRequest&) { return ""; }
void card_no_box(const std::string&, const std::string&, korvane::platform::MessageIcon) {}
bool card_dialog_available() { return g_card_dialog_up; }
const korvane::platform::Dialogs kCardDialogs{card_no_file, card_no_box, nullptr, nullptr, card_dialog_available};

// The card's content height in one headless frame of the dashboard.
float card_content_h(kvtest::LauncherUi& ui) {
    ui.frame();
    ui.frame();
    for (ImGuiWindow* w : GImGui->Windows) {
        if (w->ParentWindow != nullptr && w->WasActive && std::strstr(w->Name, "/game_") != nullptr)
            return w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y;
    }
    ADD_FAILURE() << "no game card";
    return 0.0f;
}

TEST(GameCard, BuiltInBrowseOnlyWithoutAWorkingDesktopDialog) {
    kvtest::LauncherUi ui(1100, 1000);
    ui.model->bios_required = 0;
    korvane::platform::set_dialogs(&kCardDialogs);
    struct Case {
        bool dialog, failed, builtin;
    };
    const Case cases[] = {
        {true, false, false},  // the desktop dialog alone
        {true, true, true},    // it failed once: the built-in browser too
        {false, false, true},  // no dialog program
    };
    g_card_dialog_up = true;
    g_native_picker_failed = false;
    const float plain = card_content_h(ui);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dialog << c.failed);
        g_card_dialog_up = c.dialog;
        g_native_picker_failed = c.failed;
        const float h = card_content_h(ui);
        // The message line and the 28-pixel button, and the reserve's 84.
        if (c.builtin)
            EXPECT_GT(h, plain + 28.0f + ImGui::GetTextLineHeight());
        else
            EXPECT_FLOAT_EQ(h, plain);
        EXPECT_FLOAT_EQ(game_card_reserve(ui.model.get(), 0).base, c.builtin ? 198 + 84 : 198);
    }
    g_native_picker_failed = false;
    korvane::platform::set_dialogs(nullptr);
}

}  // namespace
