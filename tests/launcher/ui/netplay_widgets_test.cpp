// The netplay pages' shared widgets in headless frames: chat sending and the
// log (ignored accounts, peer text shown as written, scrolling), the player
// menu's moderation actions, the Report Message modal through the test
// client, and the country flag's fallbacks.
#include "launcher/ui/netplay_widgets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_i18n.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/core/recomp_emoji.h"
#include "launcher/core/recomp_emoji_flags.h"
#include "launcher/core/recomp_moderation.h"
#include "launcher/ui/emoji_text.h"
#include "launcher/ui/launcher_pages.h"
#include "tests/launcher/emoji_font_dir.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"
#include "tests/support/netplay_test_client.h"
#include "tests/support/test_support.h"

namespace {

bool nwt_has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

NetplayChatLine nwt_line(const char* name, const char* account, const char* text, int sequence, int is_self = 0,
                         int system = 0) {
    NetplayChatLine line{};
    safe_copy(line.name, sizeof line.name, name);
    safe_copy(line.account_id, sizeof line.account_id, account);
    safe_copy(line.text, sizeof line.text, text);
    std::snprintf(line.message_id, sizeof line.message_id, "m%d", sequence);
    line.sequence = sequence;
    line.is_self = is_self;
    line.system = system;
    return line;
}

// A chat panel over the test client's server chat, with the caller's state.
struct NwtChat {
    kvtest::NetplayTestClient client;
    ChatPanelIo io{};
    char input[kChatInputSize] = "";
    int last_sequence = 0;
    bool focus = false;
    NwtChat() {
        const RecompLauncherCNetplayCallbacks* t = client.table();
        io = {t->user_data, t->server_chat_send, t->server_chat_count, t->server_chat_get};
    }
    std::string draw(kvtest::LauncherUi& ui) {
        return kvtest::logged_probe_frame(ui.imgui, [&] {
            draw_chat_panel(ui.model.get(), &ui.theme, io, "server_chat", "SERVER CHAT", "Nobody has said anything.",
                            "Message everyone...", "Server chat is not available right now.", input,
                            &last_sequence, &focus);
        });
    }
};

TEST(NetplayChat, SendingTrimsTheLineAndAFailureKeepsIt) {
    launcher_i18n_set_language("en");
    kvtest::LauncherUi ui(900, 900);
    struct Case {
        const char* typed;
        bool fails;
        const char* sent;  // null: nothing sent
        const char* input_after;
        bool unavailable;
    } const cases[] = {
        {"  hello there  ", false, "hello there", "", false},
        {"   ", false, nullptr, "", false},
        {"", false, nullptr, "", false},
        {"  still here ", true, "still here", "  still here", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        NwtChat chat;
        static int fail_calls;
        static std::string fail_text;
        fail_calls = 0;
        if (c.fails) {
            chat.io.send = [](void*, const char* text) {
                ++fail_calls;
                fail_text = text;
                return 1;
            };
        }
        ui.model->np_status[0] = '\0';
        safe_copy(chat.input, sizeof chat.input, c.typed);
        chat.draw(ui);
        // Send, as a click on it does.
        ImGui::ActivateItem(kvtest::item_id(ImGui::FindWindowByName("probe"), {"server_chat"}, "Send"));
        chat.draw(ui);
        chat.draw(ui);
        const std::vector<std::string> sends = [&] {
            std::vector<std::string> out;
            for (const std::string& call : chat.client.calls) {
                if (call.rfind("server_chat_send(", 0) == 0) out.push_back(call);
            }
            if (fail_calls > 0) out.push_back("server_chat_send(" + fail_text + ")");
            return out;
        }();
        if (c.sent == nullptr) {
            EXPECT_TRUE(sends.empty());
        } else {
            EXPECT_EQ(sends, std::vector<std::string>{std::string("server_chat_send(") + c.sent + ")"});
        }
        EXPECT_STREQ(chat.input, c.input_after);
        EXPECT_STREQ(ui.model->np_status, c.unavailable ? "Server chat is not available right now." : "");
    }

    // Without a send hook the line is kept and the panel says so.
    NwtChat chat;
    chat.io.send = nullptr;
    safe_copy(chat.input, sizeof chat.input, "hi");
    chat_panel_send(ui.model.get(), chat.io, "Chat is not available in this room.", chat.input);
    EXPECT_STREQ(chat.input, "hi");
    EXPECT_STREQ(ui.model->np_status, "Chat is not available in this room.");
}

TEST(NetplayChat, TheLogHidesIgnoredAccountsAndShowsPeerTextAsWritten) {
    launcher_i18n_set_language("en");
    kvtest::LauncherUi ui(900, 900);
    kvtest::TempDir dir;
    recomp_moderation_load(dir.path().c_str());
    recomp_moderation_set("acct-rude", "Rude", 1);
    recomp_moderation_set("acct-blocked", "Worse", 2);

    NwtChat chat;
    EXPECT_TRUE(nwt_has(chat.draw(ui), "Nobody has said anything."));

    chat.client.state.server_chat = {
        nwt_line("Rude", "acct-rude", "an ignored line", 1),
        nwt_line("Worse", "acct-blocked", "a blocked line", 2),
        nwt_line("Me", "acct-rude", "my own line", 3, 1),
        nwt_line("Kit", "acct-kit", "%s%n%d", 4),
        nwt_line("%x%n", "acct-odd", "odd name", 5),
        nwt_line("", "acct-anon", "no name", 6),
        nwt_line("", "", "Server restarting soon.", 7, 0, 1),
    };
    const std::string shown = chat.draw(ui);
    EXPECT_FALSE(nwt_has(shown, "an ignored line")) << shown;
    EXPECT_FALSE(nwt_has(shown, "a blocked line")) << shown;
    EXPECT_TRUE(nwt_has(shown, "my own line")) << "the player's own lines always show";
    EXPECT_TRUE(nwt_has(shown, "%s%n%d")) << shown;
    EXPECT_TRUE(nwt_has(shown, "%x%n")) << shown;
    EXPECT_TRUE(nwt_has(shown, "?")) << "a sender without a name";
    EXPECT_TRUE(nwt_has(shown, "Server restarting soon.")) << shown;
    EXPECT_FALSE(nwt_has(shown, "Nobody has said anything."));

    // Ignoring an account hides its lines at once; clearing shows them again.
    recomp_moderation_set("acct-kit", "Kit", 1);
    EXPECT_FALSE(nwt_has(chat.draw(ui), "%s%n%d"));
    recomp_moderation_set("acct-rude", "", 0);
    EXPECT_TRUE(nwt_has(chat.draw(ui), "an ignored line"));
}

TEST(NetplayChat, TheLogScrollsToItsEndWhenANewLineArrives) {
    kvtest::LauncherUi ui(900, 600);
    kvtest::TempDir dir;
    recomp_moderation_load(dir.path().c_str());
    NwtChat chat;
    for (int i = 1; i <= 60; ++i) chat.client.state.server_chat.push_back(nwt_line("Kit", "acct-kit", "line", i));
    chat.draw(ui);
    EXPECT_EQ(chat.last_sequence, 60);
    chat.draw(ui);
    ImGuiWindow* log = kvtest::drawn_window("/##chat_log");
    ASSERT_NE(log, nullptr);
    ASSERT_GT(log->ScrollMax.y, 0.0f);
    EXPECT_EQ(log->Scroll.y, log->ScrollMax.y);

    // Scrolled back by the player, the log stays while nothing new comes.
    ImGui::SetScrollY(log, 0.0f);
    chat.draw(ui);
    chat.draw(ui);
    EXPECT_EQ(log->Scroll.y, 0.0f);
    chat.client.state.server_chat.push_back(nwt_line("Kit", "acct-kit", "new", 61));
    chat.draw(ui);
    chat.draw(ui);
    EXPECT_EQ(chat.last_sequence, 61);
    EXPECT_GT(log->Scroll.y, 0.0f);
    EXPECT_EQ(log->Scroll.y, log->ScrollMax.y);
}

// The player menu on a name, opened as a right click opens it.
std::string nwt_menu_frame(kvtest::LauncherUi& ui, const char* account, const char* name, const char* message,
                           bool open) {
    return kvtest::logged_probe_frame(ui.imgui, [&] {
        ImGui::TextUnformatted(name);
        if (open) ImGui::OpenPopup("##np_player_menu");
        np_player_menu(ui.model.get(), &ui.theme, account, name, message);
    });
}

// Presses `label` in the open player menu; the text of the frame after.
std::string nwt_menu_press(kvtest::LauncherUi& ui, const char* account, const char* name, const char* message,
                           const char* label) {
    ImGuiWindow* menu = kvtest::window_with("##Popup_");
    if (menu == nullptr) {
        ADD_FAILURE() << "no player menu";
        return "";
    }
    ImGui::ActivateItem(kvtest::item_id(menu, {}, label));
    nwt_menu_frame(ui, account, name, message, false);
    return nwt_menu_frame(ui, account, name, message, false);
}

TEST(NetplayPlayerMenu, OnlineOnlyWithIgnoreAndBlockOverTheModerationList) {
    launcher_i18n_set_language("en");
    kvtest::LauncherUi ui(900, 900);
    kvtest::TempDir dir;
    recomp_moderation_load(dir.path().c_str());

    for (const int mode : {0, 1}) {
        ui.model->np_mode = mode;
        nwt_menu_frame(ui, "acct-kit", "Kit", "m1", true);
        EXPECT_FALSE(nwt_has(nwt_menu_frame(ui, "acct-kit", "Kit", "m1", false), "Ignore Player")) << mode;
    }
    ui.model->np_mode = 2;
    nwt_menu_frame(ui, "", "", nullptr, true);
    std::string shown = nwt_menu_frame(ui, "", "", nullptr, false);
    EXPECT_TRUE(nwt_has(shown, "Player")) << shown;
    EXPECT_TRUE(nwt_has(shown, "Signed-out players cannot be ignored:")) << shown;
    EXPECT_TRUE(nwt_has(shown, "there is no account to remember.")) << shown;
    EXPECT_FALSE(nwt_has(shown, "Ignore Player")) << shown;
    ImGui::CloseCurrentPopup();
    ImGui::GetCurrentContext()->OpenPopupStack.clear();

    // Each press, from each level, and the level after it.
    struct Case {
        int level;
        const char* item;
        int after;
    } const cases[] = {
        {0, "Ignore Player", 1}, {1, "Ignore Player", 0}, {2, "Ignore Player", 2},  // disabled while blocked
        {0, "Block Player", 2},  {1, "Block Player", 2},  {2, "Block Player", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " at level " + std::to_string(c.level));
        recomp_moderation_set("acct-kit", "Kit", 0);
        if (c.level != 0) recomp_moderation_set("acct-kit", "Kit", c.level);
        ImGui::GetCurrentContext()->OpenPopupStack.clear();
        nwt_menu_frame(ui, "acct-kit", "Kit", "m1", true);
        shown = nwt_menu_frame(ui, "acct-kit", "Kit", "m1", false);
        EXPECT_TRUE(nwt_has(shown, "Kit") && nwt_has(shown, "Block Player")) << shown;
        nwt_menu_press(ui, "acct-kit", "Kit", "m1", c.item);
        EXPECT_EQ(recomp_moderation_level("acct-kit"), c.after);
    }
    char label[64];
    ASSERT_TRUE(recomp_moderation_count() == 0 || recomp_moderation_get(0, nullptr, 0, label, sizeof label, nullptr));

    // Moderation list... asks the front end for its dialog.
    ImGui::GetCurrentContext()->OpenPopupStack.clear();
    nwt_menu_frame(ui, "acct-kit", "Kit", "m1", true);
    nwt_menu_frame(ui, "acct-kit", "Kit", "m1", false);
    nwt_menu_press(ui, "acct-kit", "Kit", "m1", "Moderation list...");
    EXPECT_EQ(ui.model->netplay_state.moderation_open, 1);
    ImGui::GetCurrentContext()->OpenPopupStack.clear();
}

TEST(NetplayPlayerMenu, AFailedSaveIsShownAndTheChangeHolds) {
    launcher_i18n_set_language("en");
    kvtest::LauncherUi ui(900, 900);
    kvtest::TempDir dir;
    recomp_moderation_load((dir.path() + "/gone").c_str());  // a folder that does not exist
    ui.model->np_mode = 2;
    nwt_menu_frame(ui, "acct-kit", "Kit", nullptr, true);
    nwt_menu_frame(ui, "acct-kit", "Kit", nullptr, false);
    nwt_menu_press(ui, "acct-kit", "Kit", nullptr, "Block Player");
    EXPECT_TRUE(recomp_moderation_is_blocked("acct-kit"));
    nwt_menu_frame(ui, "acct-kit", "Kit", nullptr, true);
    const std::string shown = nwt_menu_frame(ui, "acct-kit", "Kit", nullptr, false);
    EXPECT_TRUE(nwt_has(shown, "Could not save the moderation list.")) << shown;
    ImGui::GetCurrentContext()->OpenPopupStack.clear();

    ui.model->netplay_state.moderation_open = 1;
    kvtest::logged_probe_frame(ui.imgui, [&] { draw_confirmation_modals(ui.model.get(), &ui.theme); });
    const std::string dialog =
        kvtest::logged_probe_frame(ui.imgui, [&] { draw_confirmation_modals(ui.model.get(), &ui.theme); });
    EXPECT_TRUE(nwt_has(dialog, "Kit") && nwt_has(dialog, "Blocked")) << dialog;
    EXPECT_TRUE(nwt_has(dialog, "Could not save the moderation list.")) << dialog;
    ui.model->netplay_state.moderation_open = 0;
    kvtest::logged_probe_frame(ui.imgui, [&] { draw_confirmation_modals(ui.model.get(), &ui.theme); });
}

std::string nwt_report_frame(kvtest::LauncherUi& ui) {
    return kvtest::logged_probe_frame(ui.imgui, [&] { draw_netplay_report_modal(ui.model.get(), &ui.theme); });
}

void nwt_report_press(kvtest::LauncherUi& ui, const char* label) {
    ImGuiWindow* modal = kvtest::window_with("###Report Message");
    ASSERT_NE(modal, nullptr);
    ImGui::ActivateItem(kvtest::item_id(modal, {}, label));
    nwt_report_frame(ui);
    nwt_report_frame(ui);
}

TEST(NetplayReport, FromThePlayerMenuToTheClientsModerationQueue) {
    launcher_i18n_set_language("en");
    kvtest::LauncherUi ui(1000, 900);
    kvtest::TempDir dir;
    recomp_moderation_load(dir.path().c_str());
    kvtest::NetplayTestClient client;
    ui.model->netplay = client.table();
    ui.model->np_mode = 2;

    // Report Message... needs netplay, a message id and the client's slot.
    const RecompLauncherCNetplayCallbacks none = kvtest::netplay_null_table(&client);
    struct Offer {
        bool enabled;
        const RecompLauncherCNetplayCallbacks* table;
        const char* message;
        bool offered;
    } const offers[] = {{true, client.table(), "m7", true},
                        {false, client.table(), "m7", false},
                        {true, client.table(), "", false},
                        {true, client.table(), nullptr, false},
                        {true, &none, "m7", false}};
    for (const Offer& o : offers) {
        ui.model->netplay_enabled = o.enabled ? 1 : 0;
        ui.model->netplay = o.table;
        ImGui::GetCurrentContext()->OpenPopupStack.clear();
        nwt_menu_frame(ui, "acct-kit", "Kit", o.message, true);
        EXPECT_EQ(nwt_has(nwt_menu_frame(ui, "acct-kit", "Kit", o.message, false), "Report Message..."), o.offered);
    }
    ui.model->netplay_enabled = 1;
    ui.model->netplay = client.table();
    safe_copy(ui.model->np_report_note, sizeof ui.model->np_report_note, "old note");
    safe_copy(ui.model->np_report_error, sizeof ui.model->np_report_error, "old error");
    ui.model->np_report_reason = 3;
    ImGui::GetCurrentContext()->OpenPopupStack.clear();
    nwt_menu_frame(ui, "acct-kit", "", "m7", true);
    nwt_menu_frame(ui, "acct-kit", "", "m7", false);
    nwt_menu_press(ui, "acct-kit", "", "m7", "Report Message...");
    ImGui::GetCurrentContext()->OpenPopupStack.clear();
    EXPECT_EQ(ui.model->np_report_request, 1);
    EXPECT_STREQ(ui.model->np_report_message_id, "m7");
    EXPECT_STREQ(ui.model->np_report_name, "Player");
    EXPECT_EQ(ui.model->np_report_reason, 0);
    EXPECT_STREQ(ui.model->np_report_note, "");
    EXPECT_STREQ(ui.model->np_report_error, "");

    // The modal: a reason out of range reads as the first; a failed send
    // keeps it open with its error; a sent one closes it.
    ui.model->np_report_reason = 9;
    nwt_report_frame(ui);
    std::string shown = nwt_report_frame(ui);
    EXPECT_TRUE(nwt_has(shown, "Reporting a message from") && nwt_has(shown, "Player")) << shown;
    EXPECT_TRUE(nwt_has(shown, "Harassment")) << shown;
    EXPECT_EQ(ui.model->np_report_reason, 0);
    ui.model->np_report_reason = 5;
    safe_copy(ui.model->np_report_note, sizeof ui.model->np_report_note, "%s spam");
    client.state.report_result = 1;
    nwt_report_press(ui, "Send Report");
    EXPECT_EQ(client.calls.back(), "report_messages(m7,1,cheating_claim,%s spam)");
    EXPECT_EQ(ui.model->np_report_request, 1);
    EXPECT_TRUE(kvtest::popup_open("Report Message"));
    EXPECT_TRUE(nwt_has(nwt_report_frame(ui), "Could not send the report. Are you still connected?"));

    client.state.report_result = 0;
    for (int i = 0; i < kReportReasonCount; ++i) {
        SCOPED_TRACE(kReasons[i].label);
        ui.model->np_report_request = 1;
        ui.model->np_report_reason = i;
        nwt_report_frame(ui);
        nwt_report_press(ui, "Send Report");
        EXPECT_EQ(client.calls.back(), std::string("report_messages(m7,1,") + kReasons[i].code + ",%s spam)");
        EXPECT_EQ(ui.model->np_report_request, 0);
        EXPECT_STREQ(ui.model->np_status, "Report sent to the moderation queue.");
        EXPECT_FALSE(kvtest::popup_open("Report Message"));
    }
    EXPECT_STREQ(kReasons[6].code, "other");

    // Cancel closes; without the client's slot Send Report does nothing.
    ui.model->np_report_request = 1;
    ui.model->netplay = &none;
    nwt_report_frame(ui);
    const size_t calls = client.calls.size();
    nwt_report_press(ui, "Send Report");
    EXPECT_EQ(client.calls.size(), calls);
    EXPECT_EQ(ui.model->np_report_request, 1);
    nwt_report_press(ui, "Cancel");
    EXPECT_EQ(ui.model->np_report_request, 0);
    EXPECT_FALSE(kvtest::popup_open("Report Message"));
}

std::string nwt_flag_frame(kvtest::LauncherUi& ui, const char* code) {
    return kvtest::logged_probe_frame(ui.imgui, [&] {
        np_draw_country_flag(&ui.theme, code);
        ImGui::TextUnformatted("|after");
    });
}

TEST(NetplayFlags, RegionCodesInEitherCaseAndTheTextWhenNothingDrawsThem) {
    launcher_i18n_set_language("en");
    kvtest::LauncherUi ui(900, 900);
    const std::string us_pair = "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8";  // U+1F1FA U+1F1F8
    {
        const kvtest::EmojiProgramDir with_font;
        ASSERT_EQ(recomp_emoji_backend_available(), 1);
        // The pair in display form: the sprite's character once the fonts
        // hold it, else the pair itself.
        char display[32];
        emoji_display(us_pair.c_str(), display, sizeof display);
        const std::string upper = nwt_flag_frame(ui, "US");
        EXPECT_TRUE(nwt_has(upper, display)) << upper;
        EXPECT_FALSE(nwt_has(upper, "[US]")) << upper;
        EXPECT_EQ(nwt_flag_frame(ui, "us"), upper);
        EXPECT_EQ(nwt_flag_frame(ui, "uS-extra"), upper);
        for (const char* nothing : {"U1", "1U", "U", "", "\xC3\xA9U"}) {
            EXPECT_EQ(nwt_flag_frame(ui, nothing), nwt_flag_frame(ui, nullptr)) << nothing;
            EXPECT_EQ(nwt_flag_frame(ui, nothing).find("|after"), 0u) << nothing;
        }
    }
    // No font beside the program: the flag sheet, else the letters.
    kvtest::TempDir bare;
    const kvtest::EmojiProgramDir without_font(bare.path());
    ASSERT_EQ(recomp_emoji_backend_available(), 0);
    if (recomp_emoji_flags_has('Z', 'Z') == 0) {
        const std::string shown = nwt_flag_frame(ui, "zz");
        EXPECT_TRUE(nwt_has(shown, "[ZZ]")) << shown;
        EXPECT_FALSE(nwt_has(shown, "\xF0\x9F\x87")) << shown;
    }
}

TEST(NetplayCopyableField, TheTextCanBeSelectedButNotChanged) {
    kvtest::LauncherUi ui(900, 900);
    char text[32] = "203.0.113.9:7777";
    const auto draw = [&] { np_copyable_readonly_input("##addr", text, sizeof text, &ui.theme); };
    const auto frame = [&] { kvtest::probe_window(draw); };
    ui.imgui.frame(frame);
    const ImGuiWindow* probe = ImGui::FindWindowByName("probe");
    ASSERT_NE(probe, nullptr);
    const ImGuiID field = kvtest::item_id(probe, {}, "##addr");
    // A click in the field: it takes the keyboard (its text can be selected),
    // but typing changes nothing.
    ui.imgui.click(frame, ImVec2(probe->DC.CursorStartPos.x + 30.0f,
                                 probe->DC.CursorStartPos.y + ImGui::GetFrameHeight() * 0.5f));
    EXPECT_EQ(ImGui::GetCurrentContext()->ActiveId, field);
    ImGui::GetIO().AddInputCharacter('x');
    ui.imgui.frame(frame);
    ui.imgui.press_key(frame, ImGui::GetIO().KeyMap[ImGuiKey_Backspace]);
    EXPECT_STREQ(text, "203.0.113.9:7777");
}

}  // namespace
