#include "launcher/ui/netplay_errors.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_media_settings.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/ui/widgets.h"

namespace {

enum class NpErrorTarget { status, name, lobby_name, relay, cooldown };

struct NpErrorRow {
    const char* code; // null for the relay codes, which the relay texts know
    NpErrorTarget target;
    const char* text;
};

// In the order the codes are tested: the relay codes sit between
// "missing_endpoints" and "host_slot_fixed", and only they ask the client
// which relay carries the match.
constexpr NpErrorRow kNpErrorRows[] = {
    {"name_rejected", NpErrorTarget::name, "That name can't be used. Please pick another one."},
    {"lobby_name_rejected", NpErrorTarget::lobby_name, "That lobby name can't be used. Please rename the lobby."},
    {"password_invalid", NpErrorTarget::status,
     "That password can't be used. Use a shorter one without control characters."},
    {"need_players", NpErrorTarget::status, "Need two players before starting."},
    {"missing_endpoints", NpErrorTarget::status,
     "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
    {nullptr, NpErrorTarget::relay, nullptr},
    {"host_slot_fixed", NpErrorTarget::status, "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", NpErrorTarget::status, "Only the host can start the match."},
    {"not_all_ready", NpErrorTarget::status,
     "Lobby server is outdated (ready gate). Retry Play, or redeploy hollow-net-server main."},
    {"connect_timeout_ice", NpErrorTarget::status,
     "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan", NpErrorTarget::status,
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", NpErrorTarget::status, "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", NpErrorTarget::status,
     "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", NpErrorTarget::status, "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", NpErrorTarget::status,
     "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", NpErrorTarget::status, "Game version does not match the lobby."},
    {"game_mismatch", NpErrorTarget::status, "This lobby is for a different game."},
    {"peer_needs_mods", NpErrorTarget::status,
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", NpErrorTarget::status, "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", NpErrorTarget::status, "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files", NpErrorTarget::status,
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods", NpErrorTarget::status,
     "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", NpErrorTarget::status,
     "Too many mods installed to announce to the lobby. Remove some and try again."},
    {"cooldown", NpErrorTarget::cooldown, "Matchmaking: %s"},
};

// A formatted status text; the format is translated, the value is not.
void np_status_formatted(LauncherModel* m, const char* format, const std::string& value) {
    const char* translated = launcher_i18n_text(format);
    const int length = std::snprintf(nullptr, 0, translated, value.c_str());
    if (length < 0) return;
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), translated, value.c_str());
    text.resize(static_cast<std::size_t>(length));
    np_set_status(m, text.c_str());
}

// One known code's effect; false for a relay row whose code the relay texts
// do not know.
bool np_apply_error_row(LauncherModel* m, const RecompLauncherCNetplayCallbacks* t, const NpErrorRow& row,
                        const std::string& code) {
    switch (row.target) {
        case NpErrorTarget::status:
            np_set_status(m, row.text);
            return true;
        case NpErrorTarget::name:
            m->settings.netplay_name[0] = '\0';
            m->np_name_edit[0] = '\0';
            safe_copy(m->np_name_error, sizeof m->np_name_error, row.text);
            m->np_name_modal_request = 1;
            m->np_name_modal_offered = 1;
            return true;
        case NpErrorTarget::lobby_name:
            safe_copy(m->np_lobby_name_error, sizeof m->np_lobby_name_error, row.text);
            m->np_host_lobby_request = 1;
            return true;
        case NpErrorTarget::relay: {
            if (launcher_model_relay_error_text(m, code.c_str(), 0) == nullptr) return false;
            const int over_ice = t->relay_over_ice != nullptr ? t->relay_over_ice(t->user_data, 0) : 0;
            np_set_status(m, launcher_model_relay_error_text(m, code.c_str(), over_ice != 0 ? 1 : 0));
            return true;
        }
        case NpErrorTarget::cooldown: {
            const char* message = t->matchmaking_message != nullptr ? t->matchmaking_message(t->user_data) : nullptr;
            const std::string reason = message != nullptr && message[0] != '\0'
                                           ? std::string(message)
                                           : std::string(launcher_i18n_text("Cooldown For Declining"));
            np_status_formatted(m, row.text, reason);
            return true;
        }
    }
    return false;
}

bool np_row_matches(const NpErrorRow& row, const std::string& code) {
    return row.code == nullptr ? row.target == NpErrorTarget::relay : code == row.code;
}

}  // namespace

void np_set_status(LauncherModel* m, const char* text) {
    if (m == nullptr) return;
    copy_whole_chars(m->np_status, sizeof m->np_status, text);
}

void np_ingest_last_error(LauncherModel* m, const RecompLauncherCNetplayCallbacks* t) {
    if (m == nullptr || t == nullptr || t->last_error == nullptr) return;
    const char* pending = t->last_error(t->user_data);
    if (pending == nullptr || pending[0] == '\0') return;
    // The client owns the text: keep a copy before calling it again.
    const std::string code(pending);

    bool handled = false;
    for (const NpErrorRow& row : kNpErrorRows) {
        if (np_row_matches(row, code) && np_apply_error_row(m, t, row, code)) {
            handled = true;
            break;
        }
    }
    if (!handled) np_status_formatted(m, "Lobby error: %s", code);
    if (t->clear_error != nullptr) t->clear_error(t->user_data);
}
