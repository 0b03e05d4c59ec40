#include "launcher/core/launcher_netplay_read.h"

#include <cstring>

#include "src/runtime/mods/text_cells.h"

namespace {

void np_end_fields(NetplayLobbyInfo& r) {
    end_text_cell(r.id);
    end_text_cell(r.name);
    end_text_cell(r.country);
}
void np_end_fields(NetplayOnlinePlayer& r) {
    end_text_cell(r.name);
    end_text_cell(r.account_id);
    end_text_cell(r.country);
    end_text_cell(r.lobby_name);
}
void np_end_fields(NetplayMember& r) {
    end_text_cell(r.name);
    end_text_cell(r.account_id);
    end_text_cell(r.country);
    end_text_cell(r.files);
}
void np_end_fields(NetplayChatLine& r) {
    end_text_cell(r.name);
    end_text_cell(r.message_id);
    end_text_cell(r.account_id);
    end_text_cell(r.text);
}
void np_end_fields(NetplayLobbyMod& r) {
    end_text_cell(r.package_id);
    end_text_cell(r.version);
    end_text_cell(r.name);
    end_text_cell(r.status);
    end_text_cell(r.host_runs);
    end_text_cell(r.features);
}
void np_end_fields(NetplayQueue& r) {
    end_text_cell(r.id);
    end_text_cell(r.label);
    end_text_cell(r.description);
    end_text_cell(r.release);
}
void np_end_fields(NetplayOpponent& r) {
    end_text_cell(r.name);
    end_text_cell(r.handle);
    end_text_cell(r.country);
    end_text_cell(r.queue);
}
void np_end_fields(NetplayHostAddress& r) {
    end_text_cell(r.address);
    end_text_cell(r.label);
}

// One indexed get slot: the record zeroed, filled and terminated.
template <typename Record>
int np_read_indexed(const RecompLauncherCNetplayCallbacks* table,
                    int (*RecompLauncherCNetplayCallbacks::*slot)(void*, int, Record*), int index, Record* out) {
    if (out == nullptr) return 0;
    std::memset(out, 0, sizeof *out);
    if (table == nullptr || table->*slot == nullptr) return 0;
    const int result = (table->*slot)(table->user_data, index, out);
    np_end_fields(*out);
    return result;
}

int np_read_buffer(const RecompLauncherCNetplayCallbacks* table,
                   int (*RecompLauncherCNetplayCallbacks::*slot)(void*, char*, int), char* buffer, int size) {
    if (buffer == nullptr || size < 1) return 0;
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    if (table == nullptr || table->*slot == nullptr) return 0;
    const int result = (table->*slot)(table->user_data, buffer, size);
    buffer[size - 1] = '\0';
    return result;
}

}  // namespace

extern "C" int np_read_lobby(const RecompLauncherCNetplayCallbacks* t, int index, NetplayLobbyInfo* out) {
    return np_read_indexed(t, &RecompLauncherCNetplayCallbacks::lobby_get, index, out);
}

extern "C" int np_read_online_player(const RecompLauncherCNetplayCallbacks* t, int index, NetplayOnlinePlayer* out) {
    return np_read_indexed(t, &RecompLauncherCNetplayCallbacks::online_player_get, index, out);
}

extern "C" int np_read_member(const RecompLauncherCNetplayCallbacks* t, int index, NetplayMember* out) {
    return np_read_indexed(t, &RecompLauncherCNetplayCallbacks::member_get, index, out);
}

extern "C" int np_read_lobby_chat(const RecompLauncherCNetplayCallbacks* t, int index, NetplayChatLine* out) {
    return np_read_indexed(t, &RecompLauncherCNetplayCallbacks::lobby_chat_get, index, out);
}

extern "C" int np_read_server_chat(const RecompLauncherCNetplayCallbacks* t, int index, NetplayChatLine* out) {
    return np_read_indexed(t, &RecompLauncherCNetplayCallbacks::server_chat_get, index, out);
}

extern "C" int np_read_lobby_mod(const RecompLauncherCNetplayCallbacks* t, int index, NetplayLobbyMod* out) {
    return np_read_indexed(t, &RecompLauncherCNetplayCallbacks::lobby_mod_get, index, out);
}

extern "C" int np_read_queue(const RecompLauncherCNetplayCallbacks* t, int index, NetplayQueue* out) {
    return np_read_indexed(t, &RecompLauncherCNetplayCallbacks::queue_get, index, out);
}

extern "C" int np_read_host_address(const RecompLauncherCNetplayCallbacks* t, int index, NetplayHostAddress* out) {
    return np_read_indexed(t, &RecompLauncherCNetplayCallbacks::host_address_get, index, out);
}

extern "C" int np_read_opponent(const RecompLauncherCNetplayCallbacks* t, NetplayOpponent* out) {
    if (out == nullptr) return 0;
    std::memset(out, 0, sizeof *out);
    if (t == nullptr || t->opponent_get == nullptr) return 0;
    const int result = t->opponent_get(t->user_data, out);
    np_end_fields(*out);
    return result;
}

extern "C" int np_read_launch(const RecompLauncherCNetplayCallbacks* t, NetplayLaunchRecord* out) {
    if (out == nullptr) return 0;
    std::memset(out, 0, sizeof *out);
    if (t == nullptr || t->launch_take == nullptr) return 0;
    if (t->launch_take(t->user_data, out) != 0 && out->ready != 0) return 1;
    std::memset(out, 0, sizeof *out);
    return 0;
}

extern "C" int np_read_local_address(const RecompLauncherCNetplayCallbacks* t, char* buffer, int size) {
    return np_read_buffer(t, &RecompLauncherCNetplayCallbacks::local_address, buffer, size);
}

extern "C" int np_read_public_address(const RecompLauncherCNetplayCallbacks* t, char* buffer, int size) {
    return np_read_buffer(t, &RecompLauncherCNetplayCallbacks::public_address, buffer, size);
}

extern "C" int np_read_transfer_error(const RecompLauncherCNetplayCallbacks* t, char* buffer, int size) {
    return np_read_buffer(t, &RecompLauncherCNetplayCallbacks::transfer_error, buffer, size);
}

extern "C" int np_read_match_relay_text(const RecompLauncherCNetplayCallbacks* t, char* buffer, int size) {
    return np_read_buffer(t, &RecompLauncherCNetplayCallbacks::match_relay_text, buffer, size);
}

extern "C" int np_read_incoming_swap(const RecompLauncherCNetplayCallbacks* t, char* name, int size, int* from_seat) {
    if (from_seat != nullptr) *from_seat = -1;
    if (name == nullptr || size < 1) return 0;
    std::memset(name, 0, static_cast<std::size_t>(size));
    if (t == nullptr || t->incoming_swap == nullptr) return 0;
    int seat = -1;
    const int result = t->incoming_swap(t->user_data, name, size, &seat);
    name[size - 1] = '\0';
    if (from_seat != nullptr) *from_seat = seat;
    return result;
}

extern "C" const char* np_text(const char* text) { return text != nullptr ? text : ""; }
