// The battery-save and password rows, the SAVES panel's card grid and its
// memory-card cards, drawn in headless frames over a model whose save lies
// in a scratch folder; pickers answer through a scripted dialog table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/launcher_system_profile.h"
#include "launcher/ui/card_manager.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/launcher_pages.h"
#include "src/platform/dialogs.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"
#include "tests/support/card_test_service.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace dialogs = korvane::platform;

using kvtest::find_call;
using kvtest::find_drawn_text;
using kvtest::item_id;
using kvtest::window_with;

// The scripted desktop dialog: what it was asked, and its answer (empty:
// cancelled).
struct SaveDialogScript {
    int asked = 0;
    dialogs::OpenFileRequest request;
    std::string answer;
};
SaveDialogScript g_save_dialog;
std::string save_dialog_open(const dialogs::OpenFileRequest& request) {
    ++g_save_dialog.asked;
    g_save_dialog.request = request;
    return g_save_dialog.answer;
}
void save_dialog_box(const std::string&, const std::string&, dialogs::MessageIcon) {}
bool save_dialog_available() { return true; }
const dialogs::Dialogs kSaveDialogs{save_dialog_open, save_dialog_box, save_dialog_open, nullptr,
                                    save_dialog_available};

const char* saved_path_of(void* user, const char*) { return static_cast<const std::string*>(user)->c_str(); }

const std::vector<u8> kRowOldSave(32, 0x11);
const std::vector<u8> kRowNewSave(32, 0x22);

// A GBA model whose save-path callback names `save` in a scratch folder.
class SaveRowView : public ::testing::Test {
protected:
    void SetUp() override {
        save_ = dir_.file("saves/game.sav");
        fs::create_directories(dir_.file("saves"));
        ui_.model->save_offered = 1;
        ui_.model->save_path_fn = saved_path_of;
        ui_.model->save_path_user = &save_;
        g_save_dialog = SaveDialogScript{};
        dialogs::set_dialogs(&kSaveDialogs);
        g_picker = BuiltinPickerState{};
        g_native_picker_failed = false;
    }
    void TearDown() override {
        dialogs::set_dialogs(nullptr);
        g_picker = BuiltinPickerState{};
    }

    std::string row_frame() {
        return kvtest::logged_probe_frame(ui_.imgui, [&] { draw_save_row(ui_.model.get(), ui_.theme); });
    }
    // Presses `label` in the probe window (as the keyboard does); the text
    // of the frame after.
    std::string press(const char* label) {
        row_frame();
        ImGui::ActivateItem(item_id(kvtest::ImGuiFrame::window("probe"), {}, label));
        row_frame();
        return row_frame();
    }
    // Whether the last frame drew `label` dimmed, as a disabled item.
    static bool dimmed(const char* label) {
        const kvtest::DrawnText t = find_drawn_text(label);
        EXPECT_TRUE(t.found) << label;
        return ((t.col >> IM_COL32_A_SHIFT) & 0xFF) < 0xF0;
    }
    std::vector<std::string> saves_folder() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_.file("saves"))) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    kvtest::TempDir dir_;
    kvtest::LauncherUi ui_{700, 900};
    std::string save_;
};

TEST_F(SaveRowView, WhatTheRowShowsAndOffersForEachSaveState) {
    struct Case {
        const char* name;
        bool with_path, with_file;
        bool no_save_text, import_enabled, clear_enabled;
    } const cases[] = {
        {"a path without a file", true, false, true, true, false},
        {"a save on disk", true, true, false, true, true},
        {"no path at all", false, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_.file("saves"));
        fs::create_directories(dir_.file("saves"));
        if (c.with_file) kvtest::write_bytes(save_, kRowOldSave);
        const std::string keep = save_;
        if (!c.with_path) save_.clear();
        const std::string shown = row_frame();
        EXPECT_NE(shown.find("SAVE"), std::string::npos);
        EXPECT_EQ(shown.find("no save yet") != std::string::npos, c.no_save_text);
        EXPECT_EQ(shown.find("game.sav") != std::string::npos, c.with_file);
        EXPECT_EQ(dimmed("Import"), !c.import_enabled);
        EXPECT_EQ(dimmed("Clear"), !c.clear_enabled);

        // Import asks for a battery save only while there is a path.
        press("Import");
        EXPECT_EQ(g_save_dialog.asked, c.import_enabled ? 1 : 0);
        g_save_dialog.asked = 0;
        press("Clear");
        EXPECT_EQ(fs::exists(save_ + ".bak"), c.clear_enabled) << "only an enabled Clear clears";
        EXPECT_FALSE(fs::exists(save_));
        save_ = keep;
    }
}

TEST_F(SaveRowView, ImportThroughThePickerAndItsRefusals) {
    const std::string good = dir_.file("download.srm");
    kvtest::write_bytes(good, kRowNewSave);
    fs::create_directory(dir_.file("a_folder.sav"));
    struct Case {
        const char* name;
        std::string answer;
        bool imported;
        const char* note;  // the row's message afterwards, or null
    } const cases[] = {
        {"cancelled", "", false, nullptr},
        {"a missing file", dir_.file("gone.sav"), false, "The save could not be imported."},
        {"a folder", dir_.file("a_folder.sav"), false, "The save could not be imported."},
        {"a save", good, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_.file("saves"));
        fs::create_directory(dir_.file("saves"));
        kvtest::write_bytes(save_, kRowOldSave);
        g_save_dialog.answer = c.answer;
        g_save_dialog.asked = 0;
        const std::string shown = press("Import");
        ASSERT_EQ(g_save_dialog.asked, 1);
        EXPECT_EQ(g_save_dialog.request.title, "Import SRAM save");
        ASSERT_EQ(g_save_dialog.request.filters.size(), 1u);
        EXPECT_NE(g_save_dialog.request.filters[0].description.find("Battery save (.srm .sav)"), std::string::npos);
        EXPECT_NE(g_save_dialog.request.filters[0].patterns.find("*.srm"), std::string::npos);
        EXPECT_NE(g_save_dialog.request.filters[0].patterns.find("*.sav"), std::string::npos);

        EXPECT_EQ(kvtest::read_bytes(save_), c.imported ? kRowNewSave : kRowOldSave);
        if (c.imported) {
            EXPECT_EQ(kvtest::read_bytes(save_ + ".bak"), kRowOldSave);
        } else {
            EXPECT_EQ(saves_folder(), std::vector<std::string>{"game.sav"}) << "no backup, no leftover";
        }
        if (c.note != nullptr) {
            EXPECT_NE(shown.find(c.note), std::string::npos) << shown;
        } else {
            EXPECT_EQ(shown.find("could not"), std::string::npos) << shown;
        }
    }
}

TEST_F(SaveRowView, ClearLeavesOnlyTheBackupAndTheRowSaysNoSaveYet) {
    kvtest::write_bytes(save_, kRowOldSave);
    const std::string shown = press("Clear");
    EXPECT_EQ(saves_folder(), std::vector<std::string>{"game.sav.bak"});
    EXPECT_EQ(kvtest::read_bytes(save_ + ".bak"), kRowOldSave);
    EXPECT_NE(shown.find("no save yet"), std::string::npos);
    EXPECT_TRUE(dimmed("Clear"));
}

TEST_F(SaveRowView, ALongNameIsCutAtItsEndAtAWholeCharacter) {
    // 700 wide leaves the name about 440 pixels: a long name is cut.
    fs::create_directories(dir_.file("saves"));
    save_ = dir_.file("saves/" + std::string(80, 'w') + "\xC3\xA9\xC3\xA9\xC3\xA9" + std::string(40, 'w') + ".sav");
    kvtest::write_bytes(save_, kRowOldSave);
    const std::string shown = row_frame();
    const std::size_t cut = shown.find("\xE2\x80\xA6");
    ASSERT_NE(cut, std::string::npos) << shown;
    EXPECT_EQ(shown.find(".sav"), std::string::npos) << "the end goes";
    EXPECT_NE(shown.find("wwwwwwwwww"), std::string::npos) << "the start stays";

    const float w = ImGui::CalcTextSize("w").x;
    const float ellipsis = ImGui::CalcTextSize("\xE2\x80\xA6").x;
    const std::string accented = "ww\xC3\xA9\xC3\xA9\xC3\xA9ww";
    const float e = ImGui::CalcTextSize("\xC3\xA9").x;
    struct Case {
        const char* name;
        std::string text;
        float max_w;
        std::string want;
    } const cases[] = {
        {"it fits", "wwww", 4 * w + 0.5f, "wwww"},
        {"cut after two", "wwww", 2 * w + ellipsis + 0.5f, "ww\xE2\x80\xA6"},
        {"never inside a character", accented, 2 * w + e + e * 0.5f + ellipsis, "ww\xC3\xA9\xE2\x80\xA6"},
        {"not even one fits", "wwww", ellipsis + 0.5f * w, "\xE2\x80\xA6"},
        {"an empty name", "", 10.0f, ""},
    };
    for (const Case& c : cases) {
        char out[64];
        fit_with_end_ellipsis(c.text.c_str(), c.max_w, out, sizeof out);
        EXPECT_EQ(std::string(out), c.want) << c.name;
    }
}

TEST_F(SaveRowView, PasswordRowAloneWithoutTheSaveFlagAndItsEditMode) {
    kvtest::TempDir dir;
    const std::string password_file = dir.file("password.txt");
    ui_.model->save_offered = 0;
    ui_.model->password_text_path = password_file.c_str();
    ui_.model->password_title = "Continue code";
    std::string shown = row_frame();
    EXPECT_NE(shown.find("Continue code"), std::string::npos);
    EXPECT_NE(shown.find("(Not set)"), std::string::npos);
    EXPECT_EQ(shown.find("SAVE"), std::string::npos) << "no battery-save part";
    EXPECT_EQ(shown.find("Import"), std::string::npos);

    // Edit, Cancel, Edit, Save: an empty entry shows no password, and each
    // leaves edit mode.
    for (const char* leave : {"Cancel", "Save"}) {
        SCOPED_TRACE(leave);
        shown = press("Edit");
        EXPECT_EQ(shown.find("Edit"), std::string::npos);
        EXPECT_NE(shown.find(leave), std::string::npos);
        shown = press(leave);
        EXPECT_NE(shown.find("Edit"), std::string::npos);
        EXPECT_STREQ(ui_.model->password_text, "");
    }

    // With the save flag too, both rows; the host's own label comes first.
    ui_.model->save_offered = 1;
    ui_.model->password_label = "Password (slot A)";
    shown = row_frame();
    EXPECT_NE(shown.find("Password (slot A)"), std::string::npos);
    EXPECT_NE(shown.find("no save yet"), std::string::npos);
}

TEST(SavesCardGrid, CardsPerLineAndWidthFromTheWidthAndCount) {
    struct Case {
        float avail;
        int cards;
        int columns;
        float width;
    } const cases[] = {
        {250, 1, 1, 250},   // one card as wide as a narrow panel
        {700, 1, 1, 300},   // never wider than 300
        {700, 2, 2, 300},   // two 300-wide cards side by side
        {700, 3, 2, 300},   // the third wraps
        {1000, 3, 3, 300},  // all three on a line
        {200, 3, 1, 200},   // a narrow panel: one a line, as wide as it
        {608, 3, 2, 300},   // exactly two with their gap
        {607, 3, 1, 300},   // a pixel less: one a line
    };
    for (const Case& c : cases) {
        const SaveCardGrid g = save_card_grid(c.avail, c.cards, 8.0f);
        EXPECT_EQ(g.columns, c.columns) << c.avail << " " << c.cards;
        EXPECT_FLOAT_EQ(g.width, c.width) << c.avail << " " << c.cards;
    }
}

// The SAVES panel of a memory-card profile: its cards, the Quick Mods card
// and the manager button.
TEST(SavesPanel, MemoryCardGridWithQuickModsAndTheManagerButton) {
    kvtest::LauncherUi ui(1100, 900);
    LauncherModel& m = *ui.model;
    m.profile = &kSystemProfilePsx;
    m.memcard_slots = 1;
    ui.panel_frame(panel_save_draw);
    const std::string alone = ui.panel_frame(panel_save_draw);
    const ImGuiWindow* only = window_with("/mcc0_");
    ASSERT_NE(only, nullptr);
    EXPECT_FLOAT_EQ(only->Size.x, 300.0f);
    EXPECT_EQ(window_with("/mcc1_"), nullptr);
    EXPECT_EQ(alone.find("Quick Mods"), std::string::npos);

    // Quick Mods: the next card of the grid, 250 high, its body the card's.
    m.quick_mods_offered = 1;
    ui.panel_frame(panel_save_draw);
    const ImGuiWindow* quick = window_with("/mcc1_");
    ASSERT_NE(quick, nullptr);
    EXPECT_FLOAT_EQ(quick->Size.y, 250.0f);
    EXPECT_FLOAT_EQ(quick->Pos.y, window_with("/mcc0_")->Pos.y) << "on the same line";
    const kvtest::DrawnText caption = kvtest::find_drawn_text("Quick Mods");
    ASSERT_TRUE(caption.found) << "the Quick Mods card's body";
    EXPECT_NE(caption.window.find("/mcp1_"), std::string::npos) << caption.window;

    // One slot's card: its label and blocks; "Memory Card 1" without a file.
    const std::string shown = ui.panel_frame(panel_save_draw);
    EXPECT_NE(shown.find("Memory Card 1"), std::string::npos);
    EXPECT_NE(shown.find("/ 15"), std::string::npos);
    EXPECT_EQ(shown.find("Open Memory Card Manager"), std::string::npos) << "no card service";

    // A card service of version 1 offers the manager and the button opens
    // it over that service, each slot's card read from the model's paths
    // (slot 1 has none: the service's reason, and slot 0 still opens); the
    // resume flag disables it; a table whose create gives no instance leaves
    // it closed with the reason.
    kvtest::TempDir cards;
    const std::string card_file = cards.file("one.mcd");
    ASSERT_TRUE(kvtest::card_test_make_card_file(card_file));
    std::snprintf(m.settings.memcard_path[0], sizeof m.settings.memcard_path[0], "%s", card_file.c_str());
    const std::uint32_t service_v1_no_create[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::uint32_t service_v2[12] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const void* const real_v1 = kvtest::card_test_service_table();
    struct Case {
        const void* service;
        bool resumed;
        bool shown, opens;
        const char* notice;
    } const cases[] = {
        {real_v1, false, true, true, "No file named"},                          // offered and opened
        {real_v1, true, true, false, ""},                                       // the game is running: disabled
        {service_v1_no_create, false, true, false, "Cannot create card service"},  // no instance
        {service_v2, false, false, false, ""},                                  // another table version: no button
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.service == real_v1 ? "real" : "fake") << " " << c.resumed);
        card_manager_ui::shutdown();
        m.memcard_service = c.service;
        m.opened_in_game = c.resumed ? 1 : 0;
        const std::string text = ui.panel_frame(panel_save_draw);
        EXPECT_EQ(text.find("Open Memory Card Manager") != std::string::npos, c.shown);
        ui.press(panel_save_draw, item_id(kvtest::ImGuiFrame::window("probe"), {}, "Open Memory Card Manager"));
        EXPECT_EQ(card_manager_ui::state().open, c.opens);
        EXPECT_EQ(card_manager_ui::state().service != nullptr, c.opens);
        EXPECT_EQ(card_manager_ui::state().notice, c.notice);
        if (!c.opens) continue;
        EXPECT_TRUE(card_manager_ui::state().cards[0].loaded);
        EXPECT_EQ(card_manager_ui::state().cards[0].path, card_file);
        EXPECT_FALSE(card_manager_ui::state().cards[1].loaded);
        EXPECT_EQ(card_manager_ui::state().cards[1].error, "No file named");
    }
    card_manager_ui::shutdown();
    m.memcard_service = nullptr;
}

// The second slot's card: its blocks, Enabled, and its two pickers, each
// reaching that slot; a cancelled pick changes nothing.
TEST_F(SaveRowView, MemoryCardCardReachesItsOwnSlot) {
    LauncherModel& m = *ui_.model;
    m.profile = &kSystemProfilePsx;
    m.memcard_probed[1] = 1;
    m.memcard_used_blocks[1] = 0x8007;  // three blocks, and a bit past the fifteenth
    m.settings.memcard_inserted[1] = 1;
    const auto draw = [](LauncherModel* model, const LauncherTheme* theme) { panel_save_draw(model, theme); };
    ui_.panel_frame(draw);
    std::string shown = ui_.panel_frame(draw);
    EXPECT_NE(shown.find("Memory Card 2"), std::string::npos);
    EXPECT_NE(shown.find("3 / 15"), std::string::npos) << shown;
    ImGuiWindow* card = window_with("/mcp1_");
    ASSERT_NE(card, nullptr);

    ui_.press(draw, item_id(card, 1, "Enabled"));
    EXPECT_EQ(m.settings.memcard_inserted[1], 0);
    EXPECT_EQ(m.settings.memcard_inserted[0], 0);

    const std::string picked = dir_.file("cards/second.mcd");
    fs::create_directories(dir_.file("cards"));
    struct Case {
        const char* button;
        std::string answer;
        const char* title;
        bool sets;
    } const cases[] = {
        {"Browse", "", "Select memory card image", false},
        {"New", "", "Create new memory card", false},
        {"Browse", picked, "Select memory card image", true},
        {"New", picked, "Create new memory card", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.button << " " << c.answer);
        m.settings.memcard_path[1][0] = '\0';
        fs::remove(picked);
        g_save_dialog = SaveDialogScript{};
        g_save_dialog.answer = c.answer;
        shown = ui_.press(draw, item_id(window_with("/mcp1_"), 1, c.button));
        ASSERT_EQ(g_save_dialog.asked, 1);
        EXPECT_EQ(g_save_dialog.request.title, c.title);
        EXPECT_STREQ(m.settings.memcard_path[1], c.sets ? picked.c_str() : "");
        EXPECT_STREQ(m.settings.memcard_path[0], "");
        // Only New makes the card's file.
        EXPECT_EQ(fs::exists(picked), c.sets && std::string(c.button) == "New");
        if (c.sets) {
            EXPECT_NE(shown.find("second.mcd"), std::string::npos) << shown;
        }
    }
}

TEST(SavesPanel, CartridgeProfileShowsTheRowInOneCardAndAvailability) {
    kvtest::LauncherUi ui(1100, 900);
    LauncherModel& m = *ui.model;
    m.save_offered = 1;
    m.save_path = "";
    ui.panel_frame(panel_save_draw);
    EXPECT_TRUE(find_drawn_text("SAVES").found);
    EXPECT_NE(window_with("probe/save_"), nullptr);
    EXPECT_NE(find_drawn_text("Import").window.find("probe/save_"), std::string::npos);

    struct Case {
        const LauncherSystemProfile* profile;
        int save_flag;
        bool avail;
    } const cases[] = {
        {&kSystemProfileGba, 1, true}, {&kSystemProfileGba, 0, false},
        {&kSystemProfilePsx, 0, true}, {&kSystemProfile_smsgg, 1, false},
        {nullptr, 1, false},
    };
    for (const Case& c : cases) {
        m.profile = c.profile;
        m.save_offered = static_cast<uint8_t>(c.save_flag);
        EXPECT_EQ(avail_save(&m), c.avail) << (c.profile ? c.profile->id : "none") << " " << c.save_flag;
    }
    m.profile = &kSystemProfileGba;
}

}  // namespace
