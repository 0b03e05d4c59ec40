// The pak panel over a fake N64-style model: which ports get a card, the
// cards' grid, what a Transfer Pak card says about its cartridge, and Remove.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/core/launcher_media_settings.h"
#include "launcher/core/launcher_system_profile.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/launcher_pages.h"
#include "src/platform/dialogs.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"

namespace {

using kvtest::item_id;
using kvtest::window_with;

// The scripted desktop dialog of the pak pickers: the last title asked and
// the answer (empty: cancelled).
std::string g_pak_dialog_title;
std::string g_pak_dialog_answer;
std::string pak_dialog_open(const korvane::platform::OpenFileRequest& request) {
    g_pak_dialog_title = request.title;
    return g_pak_dialog_answer;
}
void pak_dialog_box(const std::string&, const std::string&, korvane::platform::MessageIcon) {}
bool pak_dialog_available() { return true; }
const korvane::platform::Dialogs kPakDialogs{pak_dialog_open, pak_dialog_box, pak_dialog_open, nullptr,
                                             pak_dialog_available};

// Four ports with a pak on each `on` port; port 0 holds a cartridge.
struct PakModel {
    kvtest::LauncherUi ui{1400, 900};
    LauncherModel& m = *ui.model;

    explicit PakModel(std::initializer_list<int> on) {
        m.profile = &kSystemProfileN64;
        m.players = 4;
        m.tpak_offered = 1;
        for (int port = 0; port < 4; ++port) m.settings.tpak_state[port] = -1;
        for (int port : on) m.settings.tpak_state[port] = 1;
    }
    void insert(int port, const char* cart, const char* title, const char* summary, const char* id, int kind) {
        std::snprintf(m.settings.tpak_rom_path[port], sizeof m.settings.tpak_rom_path[port], "%s", cart);
        TpakReport report{};
        std::snprintf(report.title, sizeof report.title, "%s", title);
        std::snprintf(report.save_summary, sizeof report.save_summary, "%s", summary);
        std::snprintf(report.id_text, sizeof report.id_text, "%s", id);
        report.kind = kind;
        std::memcpy(m.tpak_info[port].bytes, &report, sizeof report);
        m.tpak_info_valid[port] = 1;
    }
    std::string frame() { return ui.panel_frame(panel_tpak_draw); }
};

TEST(PakPanel, CardsForThePortsHoldingAPakInPortOrder) {
    struct Case {
        std::initializer_list<int> on;
        const char* shown;  // the cards drawn, by port
        bool avail;
    } const cases[] = {
        {{0, 1, 2, 3}, "0123", true},
        {{1, 3}, "13", true},
        {{}, "", false},
    };
    for (const Case& c : cases) {
        PakModel pak(c.on);
        const std::string text = pak.frame();
        std::string shown;
        for (int port = 0; port < 4; ++port) {
            if (window_with("/pak" + std::to_string(port) + "_") != nullptr) shown += char('0' + port);
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(avail_tpak(&pak.m), c.avail);
        if (!shown.empty()) {
            const std::string caption = "PLAYER " + std::string(1, char(shown[0] + 1)) + " - TRANSFER PAK";
            EXPECT_TRUE(kvtest::find_drawn_text(caption.c_str()).found) << caption;
        }
    }
    // Not offered by the host: no panel, whatever the ports say.
    PakModel pak({0});
    pak.m.tpak_offered = 0;
    EXPECT_FALSE(avail_tpak(&pak.m));
}

TEST(PakPanel, GridSharesTheWidthBetweenCardsAtLeast300Wide) {
    struct Case {
        float avail;
        int cards, columns;
        float width;
    } const cases[] = {
        {1400, 4, 4, (1400 - 3 * 12) / 4.0f},
        {700, 4, 2, (700 - 12) / 2.0f},
        {250, 2, 1, 250},
        {0.5f, 1, 1, 0.5f},  // under a pixel: the whole width
    };
    for (const Case& c : cases) {
        const SaveCardGrid g = pak_card_grid(c.avail, c.cards, 12.0f);
        EXPECT_EQ(g.columns, c.columns) << c.avail;
        EXPECT_FLOAT_EQ(g.width, c.width) << c.avail;
    }
    // Drawn: two cards side by side in a 1400-wide panel.
    PakModel pak({0, 1});
    pak.frame();
    const ImGuiWindow* a = window_with("/pk0_");
    const ImGuiWindow* b = window_with("/pk1_");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(a->Pos.y, b->Pos.y);
    EXPECT_GT(b->Pos.x, a->Pos.x + a->Size.x);
}

TEST(PakPanel, TheCartridgeLinesFromTheInspection) {
    struct Case {
        const char* name;
        bool cart, valid;
        const char* title;
        const char* summary;
        const char* id;
        const char* line1;
        const char* line2;
    } const cases[] = {
        {"empty", false, false, "", "", "", "Empty", "No cartridge"},
        {"inspected", true, true, "POCKET MONSTERS", "2 saves", "ABCD", "POCKET MONSTERS",
         "2 saves  \xC2\xB7  ID ABCD"},
        {"no id", true, true, "POCKET MONSTERS", "2 saves", "", "POCKET MONSTERS", "2 saves"},
        {"no title or save", true, true, "", "", "ABCD", "red.gb", "No save data"},
        {"not inspected", true, false, "IGNORED", "IGNORED", "", "red.gb", "No save data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PakModel pak({0});
        if (c.cart) pak.insert(0, "/carts/red.gb", c.title, c.summary, c.id, 2);
        pak.m.tpak_info_valid[0] = c.valid ? 1 : 0;
        const std::string text = pak.frame();
        EXPECT_NE(text.find(c.line1), std::string::npos) << text;
        EXPECT_NE(text.find(c.line2), std::string::npos) << text;
        EXPECT_NE(text.find(c.cart ? "Change cartridge..." : "Insert cartridge..."), std::string::npos);
        EXPECT_EQ(text.find("Battery save") != std::string::npos, c.cart);
        if (c.cart) {
            EXPECT_NE(text.find("Default (runtime chooses)"), std::string::npos);
        }
    }
}

TEST(PakPanel, RemoveLeavesThePakInAndTheCardEmpty) {
    PakModel pak({0});
    pak.insert(0, "/carts/red.gb", "POCKET MONSTERS", "1 save", "", 1);
    pak.m.settings.tpak_state[0] = 0;  // on because a cartridge is set
    std::snprintf(pak.m.settings.tpak_save_path[0], sizeof pak.m.settings.tpak_save_path[0], "/carts/red.srm");
    pak.frame();
    ImGuiWindow* card = window_with("/pak0_");
    ASSERT_NE(card, nullptr);
    const std::string text = pak.ui.press(panel_tpak_draw, item_id(card, 0, "Remove"));
    EXPECT_STREQ(pak.m.settings.tpak_rom_path[0], "");
    EXPECT_STREQ(pak.m.settings.tpak_save_path[0], "");
    EXPECT_TRUE(launcher_model_tpak_enabled(&pak.m, 0));
    EXPECT_NE(window_with("/pak0_"), nullptr) << "the card stays";
    EXPECT_NE(text.find("Empty"), std::string::npos) << text;
    EXPECT_NE(text.find("No cartridge"), std::string::npos);
    EXPECT_EQ(text.find("Battery save"), std::string::npos);
}

// Each picker of the third port's card reaches that port; a cancelled pick
// changes nothing, and "Use default" forgets the save file.
TEST(PakPanel, PickersReachTheirPortAndACancelChangesNothing) {
    korvane::platform::set_dialogs(&kPakDialogs);
    g_picker = BuiltinPickerState{};
    struct Case {
        const char* button;
        const char* answer;
        const char* title;  // the picker asked, or null
        const char* cart;
        const char* save;
    } const cases[] = {
        {"Change cartridge...", "", "Select Game Boy cartridge", "/carts/red.gb", "/carts/red.srm"},
        {"Change cartridge...", "/carts/blue.gb", "Select Game Boy cartridge", "/carts/blue.gb", "/carts/red.srm"},
        {"Browse save...", "", "Select battery save", "/carts/red.gb", "/carts/red.srm"},
        {"Browse save...", "/saves/other.srm", "Select battery save", "/carts/red.gb", "/saves/other.srm"},
        {"Use default", "", nullptr, "/carts/red.gb", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.button << " " << c.answer);
        PakModel pak({2});
        pak.insert(2, "/carts/red.gb", "", "", "", 1);
        std::snprintf(pak.m.settings.tpak_save_path[2], sizeof pak.m.settings.tpak_save_path[2], "/carts/red.srm");
        g_pak_dialog_title.clear();
        g_pak_dialog_answer = c.answer;
        pak.frame();
        ImGuiWindow* card = window_with("/pak2_");
        ASSERT_NE(card, nullptr);
        pak.ui.press(panel_tpak_draw, item_id(card, 2, c.button));
        EXPECT_EQ(g_pak_dialog_title, c.title != nullptr ? c.title : "");
        EXPECT_STREQ(pak.m.settings.tpak_rom_path[2], c.cart);
        EXPECT_STREQ(pak.m.settings.tpak_save_path[2], c.save);
        EXPECT_STREQ(pak.m.settings.tpak_rom_path[0], "");
    }
    korvane::platform::set_dialogs(nullptr);
}

TEST(PakPanel, HostTextsThatFillTheirCellsAreCutThere) {
    RecompLauncherCTpakInfo info;
    std::memset(info.bytes, 'A', sizeof info.bytes);
    const TpakReport r = tpak_report(info);
    EXPECT_EQ(std::strlen(r.title), sizeof r.title - 1);
    EXPECT_EQ(std::strlen(r.save_summary), sizeof r.save_summary - 1);
    EXPECT_EQ(std::strlen(r.id_text), sizeof r.id_text - 1);
}

}  // namespace
