// The PlayStation memory cards of a lobby room: which slot-1 card the local
// player can bring, the P2 card button with its tooltips, and the note that
// P2's card is slot 2 for everyone in the match.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_netplay_read.h"
#include "launcher/core/launcher_system_profile.h"
#include "launcher/ui/netplay_lobby.h"
#include "launcher/ui/widgets.h"

namespace {


bool nlc_psx(const LauncherModel* model) {
    return model != nullptr && model->profile != nullptr && std::strcmp(np_text(model->profile->id), "psx") == 0;
}

// Guest cards are used unless the client says they are not.
bool nlc_guest_cards_in_use(const RecompLauncherCNetplayCallbacks* t) {
    return t->guest_memcard_in_use == nullptr || t->guest_memcard_in_use(t->user_data) != 0;
}

std::string nlc_format(const char* format, const char* a, const char* b = "") {
    char text[512];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

int np_local_memcard_has_card(const LauncherModel* model) {
    if (!nlc_psx(model)) return -1;
    if (model->settings.memcard_inserted[0] == 0) return 0;
    if (model->settings.memcard_path[0][0] != '\0' && model->memcard_probed[0] != 0)
        return model->memcard_formatted[0] != 0 ? 1 : 0;
    return 1;
}

LobbyCardButton np_lobby_p2_card(const LauncherModel* model, const RecompLauncherCNetplayCallbacks* t,
                                 const NetplayMember& p2, bool am_host) {
    LobbyCardButton out;
    if (t == nullptr) return out;
    const bool self = p2.is_self != 0;
    const bool in_use = nlc_guest_cards_in_use(t);
    const bool may_allow = am_host && t->set_guest_memcard_allowed != nullptr;
    const bool may_offer = self && t->set_local_memcard != nullptr;
    if (!in_use) {
        out.tooltip = nlc_format(tr("Guest memory cards are turned off by the host — the match uses the\n"
                                    "host's slot choices only.%s"),
                                 may_allow ? tr("\nClick to allow P2's card.") : "");
        if (may_allow) out.click = LobbyCardClick::allow_guest_cards;
        return out;
    }
    if (p2.memcard_capable != 0 && p2.has_memcard != 0 && p2.memcard_offered != 0) {
        out.card_in = true;
        if (may_offer) {
            out.click = LobbyCardClick::withdraw;
        } else if (may_allow) {
            out.click = LobbyCardClick::refuse_guest_cards;
        }
        out.tooltip = nlc_format(tr("P2's memory card is in: %s brings their slot-1 card and it becomes\n"
                                    "slot 2 for everyone this match. The host's slot-2 card is not used.%s"),
                                 p2.name, out.click != LobbyCardClick::none ? tr("\nClick to turn it off.") : "");
        return out;
    }
    if (p2.memcard_capable == 0) {
        out.tooltip = nlc_format(tr("%s's launcher cannot bring a memory card (older build)."), p2.name);
        return out;
    }
    if (self) {
        if (np_local_memcard_has_card(model) != 1) {
            out.tooltip = tr("No memory card enabled in your slot 1. Enable one on the\n"
                             "dashboard to bring it to the match.");
            return out;
        }
        out.tooltip = tr("Your slot-1 memory card would become slot 2 for everyone this match.\n"
                         "Click to turn it on.");
        if (may_offer) out.click = LobbyCardClick::offer;
        return out;
    }
    if (p2.has_memcard != 0) {
        out.tooltip = nlc_format(tr("%s has a memory card but has not offered it. Only %s can turn\nthat on."),
                                 p2.name, p2.name);
        return out;
    }
    out.tooltip = nlc_format(tr("%s has no slot-1 memory card to bring."), p2.name);
    return out;
}

std::string np_lobby_p2_card_note(const LauncherModel* model, const RecompLauncherCNetplayCallbacks* t,
                                  const LobbySnapshot& snap) {
    if (t == nullptr || t->set_local_memcard == nullptr || snap.room_size < 2 || !snap.seat_present[1]) return "";
    if (model == nullptr || model->profile == nullptr || model->profile->save_kind != LAUNCHER_SAVE_MEMCARDS) return "";
    const NetplayMember& p2 = snap.seats[1];
    if (p2.memcard_capable == 0 || p2.has_memcard == 0 || p2.memcard_offered == 0 || !nlc_guest_cards_in_use(t))
        return "";
    return nlc_format(tr("P2 (%s) brings their memory card — it is slot 2 for everyone this match."), p2.name);
}

void draw_lobby_p2_card_button(LauncherModel* model, const LauncherTheme* theme, const RecompLauncherCNetplayCallbacks* t,
                               const NetplayMember& p2, bool am_host) {
    const LobbyCardButton card = np_lobby_p2_card(model, t, p2, am_host);
    const bool clickable = card.click != LobbyCardClick::none;
    if (!clickable) ImGui::BeginDisabled();
    // No frame padding: the row's later cells keep the text baseline of the
    // row's plain texts.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
    const bool pressed = ImGui::Button("##p2_memcard", ImVec2(26.0f, 18.0f));
    ImGui::PopStyleVar();
    if (!clickable) ImGui::EndDisabled();
    // A small card on the button: filled while P2's card is in the match.
    {
        const ImVec2 lo = ImGui::GetItemRectMin();
        const LauncherColor& c = card.card_in ? theme->good : theme->text_muted;
        const ImU32 colour = ImGui::GetColorU32(theme_vec4(c));
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 a(lo.x + 8.0f, lo.y + 3.0f), b(lo.x + 18.0f, lo.y + 15.0f);
        if (card.card_in) {
            draw->AddRectFilled(a, b, colour, 1.5f);
        } else {
            draw->AddRect(a, b, colour, 1.5f);
        }
    }
    item_tooltip(card.tooltip.c_str());
    if (!pressed) return;
    void* u = t->user_data;
    switch (card.click) {
        case LobbyCardClick::offer:
        case LobbyCardClick::withdraw: {
            const int has = np_local_memcard_has_card(model);
            t->set_local_memcard(u, has > 0 ? 1 : 0, card.click == LobbyCardClick::offer ? 1 : 0);
            break;
        }
        case LobbyCardClick::allow_guest_cards:
            t->set_guest_memcard_allowed(u, 1);
            break;
        case LobbyCardClick::refuse_guest_cards:
            t->set_guest_memcard_allowed(u, 0);
            break;
        case LobbyCardClick::none:
            break;
    }
}
