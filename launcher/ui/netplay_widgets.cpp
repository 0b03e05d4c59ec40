// The netplay pages' shared widgets: chat, the player menu, reports, flags
// and the copyable field.
#include "launcher/ui/netplay_widgets.h"

#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_netplay_table.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/core/recomp_emoji.h"
#include "launcher/core/recomp_emoji_flags.h"
#include "launcher/core/recomp_moderation.h"
#include "launcher/ui/emoji_text.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/widgets.h"

const NetplayReportReason kReasons[kReportReasonCount] = {
    {"harassment", "Harassment"},         {"hate_speech", "Hate speech"}, {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"},               {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

namespace {

using korvane_launcher_ui::text_plain;


// A chat line as the client filled it, every text ended inside its field.
bool nw_read_line(const ChatPanelIo& io, int index, NetplayChatLine* line) {
    *line = NetplayChatLine{};
    if (io.get == nullptr || io.get(io.user_data, index, line) == 0) return false;
    line->name[sizeof line->name - 1] = '\0';
    line->message_id[sizeof line->message_id - 1] = '\0';
    line->account_id[sizeof line->account_id - 1] = '\0';
    line->text[sizeof line->text - 1] = '\0';
    return true;
}

void nw_chat_line(LauncherModel* model, const LauncherTheme& th, const NetplayChatLine& line) {
    if (line.system != 0) {
        char shown[640];
        emoji_display(line.text, shown, sizeof shown);
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.text_muted));
        text_plain(tr(shown));
        ImGui::PopStyleColor();
        return;
    }
    char name[128];
    emoji_display(line.name[0] != '\0' ? line.name : "?", name, sizeof name);
    text_colored(line.is_self != 0 ? th.good : th.accent, tr(name));
    if (line.is_self == 0) np_player_menu(model, &th, line.account_id, line.name, line.message_id);
    ImGui::SameLine(0.0f, 6.0f);
    char text[korvane_launcher_ui::kEmojiTextBuffer];
    emoji_display(line.text, text, sizeof text);
    text_plain(text);
}

void nw_moderation_error(const LauncherTheme& th) {
    if (recomp_moderation_save_failed()) text_colored(th.warn, tr("Could not save the moderation list."));
}

// The region letters of `code` in upper case; false unless both are letters.
bool nw_region(const char* code, char* first, char* second) {
    if (code == nullptr) return false;
    char up[2];
    for (int i = 0; i < 2; ++i) {
        const char c = code[i];
        if (c >= 'a' && c <= 'z') {
            up[i] = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            up[i] = c;
        } else {
            return false;  // also ends a one-letter code at its NUL
        }
    }
    *first = up[0];
    *second = up[1];
    return true;
}

}  // namespace

void chat_panel_send(LauncherModel* model, const ChatPanelIo& io, const char* unavailable, char* input) {
    size_t end = std::strlen(input);
    while (end > 0 && input[end - 1] == ' ') input[--end] = '\0';
    const char* text = input;
    while (*text == ' ') ++text;
    if (*text == '\0') return;
    char plain[korvane_launcher_ui::kEmojiTextBuffer];
    emoji_restore(text, plain);
    if (io.send != nullptr && io.send(io.user_data, plain) == 0) {
        input[0] = '\0';
    } else {
        safe_copy(model->np_status, sizeof model->np_status, unavailable);
    }
}

void draw_chat_panel(LauncherModel* model, const LauncherTheme* theme, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_text, const char* hint, const char* unavailable,
                     char* input, int* last_sequence, bool* focus) {
    const LauncherTheme& th = *theme;
    ImGui::PushID(id);
    text_colored(th.accent2, tr(title));
    ImGui::Spacing();

    float log_h = ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10.0f);
    if (log_h < 80.0f) log_h = 80.0f;
    if (ImGui::BeginChild("##chat_log", ImVec2(0.0f, log_h), true)) {
        const int count = io.count != nullptr ? io.count(io.user_data) : 0;
        int sequence = 0;
        if (count <= 0) {
            text_colored(th.text_muted, tr(empty_text));
        } else {
            ImGui::PushTextWrapPos(0.0f);
            for (int i = 0; i < count; ++i) {
                NetplayChatLine line;
                if (!nw_read_line(io, i, &line)) continue;
                sequence = line.sequence;
                if (line.system == 0 && line.is_self == 0 && recomp_moderation_is_ignored(line.account_id)) continue;
                ImGui::PushID(i);
                nw_chat_line(model, th, line);
                ImGui::PopID();
            }
            ImGui::PopTextWrapPos();
        }
        if (sequence != *last_sequence) {
            ImGui::SetScrollHereY(1.0f);
            *last_sequence = sequence;
        }
    }
    ImGui::EndChild();

    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 80.0f);
    if (*focus) {
        ImGui::SetKeyboardFocusHere();
        *focus = false;
    }
    bool send = ImGui::InputTextWithHint("##chat_edit", tr(hint), input, kChatInputSize,
                                         ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                         emoji_input_callback);
    if (send) *focus = true;
    ImGui::SameLine(0.0f, 8.0f);
    if (ImGui::Button(tr("Send"), ImVec2(72.0f, 0.0f))) send = true;
    if (send) chat_panel_send(model, io, unavailable, input);
    ImGui::PopID();
}

void np_player_menu(LauncherModel* model, const LauncherTheme* theme, const char* account_id, const char* name,
                    const char* message_id) {
    if (model->np_mode != 2) return;
    if (!ImGui::BeginPopupContextItem("##np_player_menu")) return;
    const LauncherTheme& th = *theme;
    const char* shown_name = is_set(name) ? name : "Player";
    char title[96];
    emoji_display(shown_name, title, sizeof title);
    text_colored(th.text_muted, tr(title));
    ImGui::Separator();
    if (!is_set(account_id)) {
        text_colored(th.text_muted, tr("Signed-out players cannot be ignored:"));
        text_colored(th.text_muted, tr("there is no account to remember."));
        ImGui::EndPopup();
        return;
    }
    const int level = recomp_moderation_level(account_id);
    if (ImGui::MenuItem(tr("Ignore Player"), nullptr, level != 0, level != 2) && level != 2) {
        recomp_moderation_set(account_id, name, level == 0 ? 1 : 0);
    }
    item_tooltip(tr(level == 2 ? "Already blocked, which includes this"
                                  : "Hide their chat. They can still be in your lobby."));
    if (ImGui::MenuItem(tr("Block Player"), nullptr, level == 2)) {
        recomp_moderation_set(account_id, name, level == 2 ? 0 : 2);
    }
    item_tooltip(tr("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you."));
    nw_moderation_error(th);
    const RecompLauncherCNetplayCallbacks* np = model->netplay;
    if (model->netplay_enabled != 0 && is_set(message_id) && np != nullptr && np->report_messages != nullptr) {
        ImGui::Separator();
        if (ImGui::MenuItem(tr("Report Message..."))) {
            safe_copy(model->np_report_message_id, sizeof model->np_report_message_id, message_id);
            safe_copy(model->np_report_name, sizeof model->np_report_name, shown_name);
            model->np_report_reason = 0;
            model->np_report_note[0] = '\0';
            model->np_report_error[0] = '\0';
            model->np_report_request = 1;
        }
        item_tooltip(tr("Send this line to the server's moderation queue. The server records what IT relayed, not "
                        "text from here."));
    }
    ImGui::Separator();
    if (ImGui::MenuItem(tr("Moderation list..."))) model->netplay_state.moderation_open = 1;
    ImGui::EndPopup();
}

void draw_netplay_report_modal(LauncherModel* model, const LauncherTheme* theme) {
    const LauncherTheme& th = *theme;
    const bool open = model->np_report_request != 0;
    char label[160];
    std::snprintf(label, sizeof label, "%s###Report Message", tr("Report Message"));
    if (open) ImGui::OpenPopup(label);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520.0f, 0.0f), ImGuiCond_Appearing);
    if (!ImGui::BeginPopupModal(label, nullptr, 0)) return;
    if (!open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    text_colored(th.text_muted, tr("Reporting a message from"));
    ImGui::SameLine(0.0f, 5.0f);
    char name[96];
    emoji_display(model->np_report_name, name, sizeof name);
    text_plain(name);

    if (model->np_report_reason < 0 || model->np_report_reason >= kReportReasonCount) model->np_report_reason = 0;
    text_colored(th.text_muted, tr("Reason"));
    ImGui::SetNextItemWidth(260.0f);
    if (ImGui::BeginCombo("##report_reason", tr(kReasons[model->np_report_reason].label))) {
        for (int i = 0; i < kReportReasonCount; ++i) {
            if (ImGui::Selectable(tr(kReasons[i].label), i == model->np_report_reason)) model->np_report_reason = i;
        }
        ImGui::EndCombo();
    }
    text_plain(tr("Anything to add (optional)"));
    ImGui::SetNextItemWidth(460.0f);
    ImGui::InputTextWithHint("##report_note", tr("What happened, in a sentence"), model->np_report_note,
                             sizeof model->np_report_note);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.text_muted));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
    text_plain(tr("The server already has the message and records its own copy, along with a little of the "
                  "conversation around it. Nothing is sent from here except the reason and your note."));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (model->np_report_error[0] != '\0') text_colored(th.warn, tr(model->np_report_error));

    if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        model->np_report_request = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const RecompLauncherCNetplayCallbacks* np = model->netplay;
    const bool can_send = model->netplay_enabled != 0 && np != nullptr && np->report_messages != nullptr &&
                          model->np_report_message_id[0] != '\0';
    if (!can_send) ImGui::BeginDisabled();
    const bool send = ImGui::Button(tr("Send Report"), ImVec2(150.0f, 0.0f));
    if (!can_send) ImGui::EndDisabled();
    if (send && can_send) {
        const char* ids[1] = {model->np_report_message_id};
        if (np->report_messages(np->user_data, ids, 1, kReasons[model->np_report_reason].code,
                                model->np_report_note) != 0) {
            safe_copy(model->np_report_error, sizeof model->np_report_error,
                      "Could not send the report. Are you still connected?");
        } else {
            model->np_report_request = 0;
            safe_copy(model->np_status, sizeof model->np_status, "Report sent to the moderation queue.");
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndPopup();
}

void np_draw_country_flag(const LauncherTheme* theme, const char* code) {
    char a = 0, b = 0;
    if (!nw_region(code, &a, &b)) return;
    const bool font_draws = recomp_emoji_backend_available() != 0 &&
                            std::strcmp(recomp_emoji_backend_name(), "directwrite") != 0;
    if (font_draws || recomp_emoji_flags_has(a, b) != 0) {
        // Two regional indicator symbols, U+1F1E6 + letter - 'A' each.
        const char pair[9] = {'\xF0', '\x9F', '\x87', static_cast<char>(0xA6 + (a - 'A')),
                              '\xF0', '\x9F', '\x87', static_cast<char>(0xA6 + (b - 'A')), '\0'};
        char shown[32];
        emoji_display(pair, shown, sizeof shown);
        text_plain(shown);
        char tip[16];
        std::snprintf(tip, sizeof tip, tr("%c%c"), a, b);
        item_tooltip(tip);
    } else {
        char text[16];
        std::snprintf(text, sizeof text, tr("[%c%c]"), a, b);
        text_colored(theme->text_muted, text);
    }
    ImGui::SameLine(0.0f, 6.0f);
}

void np_copyable_readonly_input(const char* label, const char* text, std::size_t size, const LauncherTheme* theme) {
    const LauncherColor& c = theme->control;
    const ImVec4 frame(c.r * 0.65f, c.g * 0.65f, c.b * 0.65f, c.a);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(theme->text_muted));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
    // Read-only: the field never writes the buffer, it only lets the text
    // be selected and copied.
    ImGui::InputText(label, const_cast<char*>(text), size, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor(4);
}
