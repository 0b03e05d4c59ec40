#include "tests/support/netplay_test_client.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "src/runtime/mods/text_cells.h"

namespace kvtest {

namespace platform = korvane::platform;
namespace json = korvane::json;

namespace {

NetplayTestClient& npc(void* user) { return *static_cast<NetplayTestClient*>(user); }
NetplayTestState& nps(void* user) { return npc(user).state; }

std::string npc_call(const char* slot, const std::string& args) { return std::string(slot) + "(" + args + ")"; }
std::string npc_text(const char* text) { return text != nullptr ? text : "(null)"; }

std::string npc_quoted(const std::string& text) {
    std::string out = "\"";
    json::append_escaped(out, text);
    return out + "\"";
}

// A text slot's answer: null for an empty text, as a client may give it.
const char* npc_answer(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// An indexed get: copies the state's record whole (texts to their width as
// the test wrote them), 1 when the index is in range.
template <typename Record>
int npc_get(const std::vector<Record>& rows, int index, Record* out) {
    if (out == nullptr || index < 0 || static_cast<std::size_t>(index) >= rows.size()) return 0;
    *out = rows[static_cast<std::size_t>(index)];
    return 1;
}

int npc_count(std::size_t size) { return static_cast<int>(size); }

int npc_fill(const std::string& text, char* buffer, int size) {
    if (buffer == nullptr || size < 1) return 0;
    safe_copy(buffer, static_cast<std::size_t>(size), text.c_str());
    return text.empty() ? 0 : 1;
}

// Whether the provider lists a package with this id.
bool npc_provider_lists(const RecompLauncherCModProvider* p, const std::string& id) {
    const int count = p->package_count != nullptr ? p->package_count(p->user_data) : 0;
    for (int i = 0; i < count && p->package_get != nullptr; ++i) {
        RecompLauncherCModPackage package{};
        if (p->package_get(p->user_data, i, &package) != 0 &&
            std::string(package.id, strnlen(package.id, sizeof package.id)) == id) {
            return true;
        }
    }
    return false;
}

// A started download of lobby mod `index`: the archive the test gave for
// its package, installed through the provider.
void npc_deliver(NetplayTestState& st, std::size_t index) {
    NetplayLobbyMod& mod = st.lobby_mods[index];
    const std::string id(mod.package_id, strnlen(mod.package_id, sizeof mod.package_id));
    const auto archive = st.mod_archives.find(id);
    const RecompLauncherCModProvider* p = st.mod_provider;
    if (archive == st.mod_archives.end() || p == nullptr || p->install == nullptr) return;
    if (p->install(p->user_data, archive->second.c_str()) == 0) {
        const char* why = p->error != nullptr ? p->error(p->user_data) : nullptr;
        st.transfer_error = why != nullptr && why[0] != '\0' ? why : "install refused";
        return;
    }
    if (mod.installed == 0 && npc_provider_lists(p, id)) {
        mod.installed = 1;
        if (st.missing_mod_count > 0) --st.missing_mod_count;
    }
}

// "127.0.0.1:<port>"; 0 for anything else.
int npc_loopback_port(const std::string& url) {
    constexpr const char kHost[] = "127.0.0.1:";
    if (url.rfind(kHost, 0) != 0) return 0;
    const std::string digits = url.substr(sizeof kHost - 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    const int port = std::atoi(digits.c_str());
    return port >= 1 && port <= 65535 ? port : 0;
}

void npc_chat_from(const json::Value& v, NetplayChatLine& line, int sequence) {
    line = NetplayChatLine{};
    safe_copy(line.name, sizeof line.name, v.str("name", "").c_str());
    safe_copy(line.message_id, sizeof line.message_id, v.str("id", "").c_str());
    safe_copy(line.account_id, sizeof line.account_id, v.str("account", "").c_str());
    safe_copy(line.text, sizeof line.text, v.str("text", "").c_str());
    line.is_self = static_cast<int32_t>(v.integer("self", 0));
    line.system = static_cast<int32_t>(v.integer("system", 0));
    line.sequence = sequence;
}

void npc_fill_slots(RecompLauncherCNetplayCallbacks& t) {
    using S = NetplayTestState;
    t.server_url = [](void* u) { return npc(u).log("server_url"), npc_answer(nps(u).server_url); };
    t.set_server_url = [](void* u, const char* url) {
        npc(u).log(npc_call("set_server_url", npc_text(url)));
        nps(u).server_url = url != nullptr ? url : "";
    };
    t.connect = [](void* u) { npc(u).log("connect"), npc(u).open_connection(); };
    t.is_connected = [](void* u) { return npc(u).log("is_connected"), npc(u).connected() ? 1 : 0; };
    t.poll = [](void* u) { npc(u).log("poll"), npc(u).poll_network(); };
    t.set_player_name = [](void* u, const char* name) {
        npc(u).log(npc_call("set_player_name", npc_text(name)));
        nps(u).player_name = name != nullptr ? name : "";
    };
    t.player_name = [](void* u) { return npc(u).log("player_name"), npc_answer(nps(u).player_name); };
    t.refresh_lobbies = [](void* u) { npc(u).log("refresh_lobbies"), npc(u).request_list(); };
    t.lobby_count = [](void* u) { return npc(u).log("lobby_count"), npc_count(nps(u).lobbies.size()); };
    t.lobby_get = [](void* u, int i, NetplayLobbyInfo* out) {
        return npc(u).log(npc_call("lobby_get", std::to_string(i))), npc_get(nps(u).lobbies, i, out);
    };
    t.local_address = [](void* u, char* b, int n) {
        return npc(u).log(npc_call("local_address", std::to_string(n))), npc_fill(nps(u).local_address, b, n);
    };
    t.public_address = [](void* u, char* b, int n) {
        return npc(u).log(npc_call("public_address", std::to_string(n))), npc_fill(nps(u).public_address, b, n);
    };
    t.create_lobby = [](void* u, const char* name, const char* endpoint, const char* password,
                        RecompLauncherCSettings*, int lan, int max_players) {
        npc(u).log(npc_call("create_lobby", npc_text(name) + "," + npc_text(endpoint) + "," + npc_text(password) + "," +
                                                std::to_string(lan) + "," + std::to_string(max_players)));
        if (lan == 0) {
            npc(u).send("{\"op\":\"create\",\"name\":" + npc_quoted(npc_text(name)) + ",\"endpoint\":" +
                        npc_quoted(npc_text(endpoint)) + ",\"max_players\":" + std::to_string(max_players) + "}");
        }
        NetplayTestState& st = nps(u);
        if (st.create_result != 0) return st.create_result;
        // The new room: the player alone in seat 0 as its host.
        st.in_lobby = st.is_host = 1;
        st.room_size = max_players;
        NetplayMember self{};
        safe_copy(self.name, sizeof self.name, (st.player_name.empty() ? st.account_name : st.player_name).c_str());
        self.is_self = self.is_host = self.ready = 1;
        self.latency_ms = -1;
        st.members = {self};
        return 0;
    };
    t.join_lobby = [](void* u, const NetplayLobbyInfo* lobby, const char* password, const char* bind) {
        const std::string id = lobby != nullptr ? std::string(lobby->id, strnlen(lobby->id, sizeof lobby->id)) : "";
        npc(u).log(npc_call("join_lobby", id + "," + npc_text(password) + "," + npc_text(bind)));
        npc(u).send("{\"op\":\"join\",\"id\":" + npc_quoted(id) + ",\"password\":" + npc_quoted(npc_text(password)) +
                    "}");
        if (nps(u).join_result == 0) nps(u).in_lobby = 1;
        return nps(u).join_result;
    };
    t.leave_lobby = [](void* u) {
        npc(u).log("leave_lobby");
        npc(u).send("{\"op\":\"leave\"}");
        nps(u).in_lobby = nps(u).is_host = 0;
        nps(u).members.clear();
    };
    t.start_match = [](void* u) {
        npc(u).log("start_match");
        const NetplayTestState& st = nps(u);
        npc(u).send("{\"op\":\"start\",\"rollback\":" + std::to_string(st.rollback_enabled) + ",\"input_delay\":" +
                    std::to_string(st.input_delay) + ",\"input_prediction\":" + std::to_string(st.input_prediction) +
                    "}");
        return nps(u).start_result;
    };
    t.in_lobby = [](void* u) { return npc(u).log("in_lobby"), nps(u).in_lobby; };
    t.is_host = [](void* u) { return npc(u).log("is_host"), nps(u).is_host; };
    t.member_count = [](void* u) { return npc(u).log("member_count"), npc_count(nps(u).members.size()); };
    t.member_get = [](void* u, int i, NetplayMember* out) {
        return npc(u).log(npc_call("member_get", std::to_string(i))), npc_get(nps(u).members, i, out);
    };
    t.move_member = [](void* u, int from, int to) {
        return npc(u).log(npc_call("move_member", std::to_string(from) + "," + std::to_string(to))),
               nps(u).seat_result;
    };
    t.launch_pending = [](void* u) { return npc(u).log("launch_pending"), nps(u).launch_pending ? 1 : 0; };
    t.launch_done = [](void* u) { npc(u).log("launch_done"), nps(u).launch_pending = false; };
    t.launch_take = [](void* u, NetplayLaunchRecord* out) {
        npc(u).log("launch_take");
        if (out == nullptr || !nps(u).launch_pending) return 0;
        *out = nps(u).launch;
        return 1;
    };
    t.host_address_get = [](void* u, int i, NetplayHostAddress* out) {
        return npc(u).log(npc_call("host_address_get", std::to_string(i))), npc_get(nps(u).host_addresses, i, out);
    };
    t.kick_member = [](void* u, int seat) { npc(u).log(npc_call("kick_member", std::to_string(seat))); };
    t.last_error = [](void* u) {
        npc(u).log("last_error");
        return nps(u).errors.empty() ? static_cast<const char*>(nullptr) : nps(u).errors.front().c_str();
    };
    t.clear_error = [](void* u) {
        npc(u).log("clear_error");
        if (!nps(u).errors.empty()) nps(u).errors.pop_front();
    };
    t.input_delay = [](void* u) { return npc(u).log("input_delay"), nps(u).input_delay; };
    t.set_input_delay = [](void* u, int v) { npc(u).log(npc_call("set_input_delay", std::to_string(v))), nps(u).input_delay = v; };
    t.room_size = [](void* u) { return npc(u).log("room_size"), nps(u).room_size; };
    t.rollback_enabled = [](void* u) { return npc(u).log("rollback_enabled"), nps(u).rollback_enabled; };
    t.set_rollback_enabled = [](void* u, int v) {
        npc(u).log(npc_call("set_rollback_enabled", std::to_string(v))), nps(u).rollback_enabled = v;
    };
    t.input_prediction = [](void* u) { return npc(u).log("input_prediction"), nps(u).input_prediction; };
    t.set_input_prediction = [](void* u, int v) {
        npc(u).log(npc_call("set_input_prediction", std::to_string(v))), nps(u).input_prediction = v;
    };
    t.multitap_analog = [](void* u) { return npc(u).log("multitap_analog"), nps(u).multitap_analog; };
    t.set_multitap_analog = [](void* u, int v) {
        npc(u).log(npc_call("set_multitap_analog", std::to_string(v))), nps(u).multitap_analog = v;
    };
    t.is_connecting = [](void* u) { return npc(u).log("is_connecting"), npc(u).connecting() ? 1 : 0; };
    t.cancel_downloads = [](void* u) { npc(u).log("cancel_downloads"); };
    t.download_progress = [](void* u) { return npc(u).log("download_progress"), nps(u).download_progress; };
    t.transfer_error = [](void* u, char* b, int n) {
        return npc(u).log(npc_call("transfer_error", std::to_string(n))), npc_fill(nps(u).transfer_error, b, n);
    };
    t.linked_lobby_supported = [](void* u) {
        return npc(u).log("linked_lobby_supported"), nps(u).linked_lobby_supported;
    };
    t.lobby_type = [](void* u) { return npc(u).log("lobby_type"), nps(u).lobby_type; };
    t.set_lobby_type = [](void* u, int v) { npc(u).log(npc_call("set_lobby_type", std::to_string(v))), nps(u).lobby_type = v; };
    t.lobby_mods_changed = [](void* u) { npc(u).log("lobby_mods_changed"); };
    t.lobby_mod_count = [](void* u) { return npc(u).log("lobby_mod_count"), npc_count(nps(u).lobby_mods.size()); };
    t.lobby_mod_get = [](void* u, int i, NetplayLobbyMod* out) {
        return npc(u).log(npc_call("lobby_mod_get", std::to_string(i))), npc_get(nps(u).lobby_mods, i, out);
    };
    t.missing_mod_count = [](void* u) { return npc(u).log("missing_mod_count"), nps(u).missing_mod_count; };
    t.download_missing_mods = [](void* u) {
        npc(u).log("download_missing_mods");
        NetplayTestState& st = nps(u);
        if (st.download_result != 0) return st.download_result;
        for (std::size_t i = 0; i < st.lobby_mods.size(); ++i) {
            if (st.lobby_mods[i].installed == 0) npc_deliver(st, i);
        }
        return 0;
    };
    t.downloads_supported = [](void* u) { return npc(u).log("downloads_supported"), nps(u).downloads_supported; };
    t.download_mod = [](void* u, int i) {
        npc(u).log(npc_call("download_mod", std::to_string(i)));
        NetplayTestState& st = nps(u);
        if (st.download_result == 0 && i >= 0 && static_cast<std::size_t>(i) < st.lobby_mods.size()) {
            npc_deliver(st, static_cast<std::size_t>(i));
        }
        return st.download_result;
    };
    t.mod_download_progress = [](void* u, int i) {
        return npc(u).log(npc_call("mod_download_progress", std::to_string(i))), nps(u).download_progress;
    };
    t.request_seat = [](void* u, int seat) {
        npc(u).log(npc_call("request_seat", std::to_string(seat)));
        npc(u).send("{\"op\":\"seat\",\"seat\":" + std::to_string(seat) + "}");
        return nps(u).seat_result;
    };
    t.request_swap = [](void* u, int seat) {
        return npc(u).log(npc_call("request_swap", std::to_string(seat))), nps(u).swap_result;
    };
    t.incoming_swap = [](void* u, char* name, int n, int* from) {
        npc(u).log(npc_call("incoming_swap", std::to_string(n)));
        if (from != nullptr) *from = nps(u).incoming_swap_seat;
        npc_fill(nps(u).incoming_swap_name, name, n);
        return nps(u).incoming_swap_seat >= 0 ? 1 : 0;
    };
    t.answer_swap = [](void* u, int accept) { npc(u).log(npc_call("answer_swap", std::to_string(accept))); };
    t.outgoing_swap_state = [](void* u) { return npc(u).log("outgoing_swap_state"), nps(u).outgoing_swap_state; };
    t.clear_swap_result = [](void* u) { npc(u).log("clear_swap_result"), nps(u).outgoing_swap_state = 0; };
    t.spectators_allowed = [](void* u) { return npc(u).log("spectators_allowed"), nps(u).spectators_allowed; };
    t.set_spectators_allowed = [](void* u, int v) {
        npc(u).log(npc_call("set_spectators_allowed", std::to_string(v))), nps(u).spectators_allowed = v;
    };
    t.spectators_enabled = [](void* u) { return npc(u).log("spectators_enabled"), nps(u).spectators_enabled; };
    t.spectator_slots = [](void* u) { return npc(u).log("spectator_slots"), nps(u).spectator_slots; };
    t.spectator_base = [](void* u, int v) {
        return npc(u).log(npc_call("spectator_base", std::to_string(v))), nps(u).room_max_players;
    };
    t.set_local_memcard = [](void* u, int has, int offer) {
        npc(u).log(npc_call("set_local_memcard", std::to_string(has) + "," + std::to_string(offer)));
    };
    t.guest_memcard_in_use = [](void* u) { return npc(u).log("guest_memcard_in_use"), nps(u).guest_memcard_in_use; };
    t.set_guest_memcard_allowed = [](void* u, int v) {
        npc(u).log(npc_call("set_guest_memcard_allowed", std::to_string(v)));
    };
    t.lobby_chat_send = [](void* u, const char* text) {
        npc(u).log(npc_call("lobby_chat_send", npc_text(text)));
        npc(u).send("{\"op\":\"chat\",\"scope\":\"lobby\",\"text\":" + npc_quoted(npc_text(text)) + "}");
        return 0;
    };
    t.lobby_chat_count = [](void* u) { return npc(u).log("lobby_chat_count"), npc_count(nps(u).lobby_chat.size()); };
    t.lobby_chat_get = [](void* u, int i, NetplayChatLine* out) {
        return npc(u).log(npc_call("lobby_chat_get", std::to_string(i))), npc_get(nps(u).lobby_chat, i, out);
    };
    t.host_may_spectate = [](void* u) { return npc(u).log("host_may_spectate"), nps(u).host_may_spectate; };
    t.online_player_count = [](void* u) {
        return npc(u).log("online_player_count"), npc_count(nps(u).online_players.size());
    };
    t.online_player_get = [](void* u, int i, NetplayOnlinePlayer* out) {
        return npc(u).log(npc_call("online_player_get", std::to_string(i))), npc_get(nps(u).online_players, i, out);
    };
    t.server_chat_send = [](void* u, const char* text) {
        npc(u).log(npc_call("server_chat_send", npc_text(text)));
        npc(u).send("{\"op\":\"chat\",\"scope\":\"server\",\"text\":" + npc_quoted(npc_text(text)) + "}");
        return 0;
    };
    t.server_chat_count = [](void* u) { return npc(u).log("server_chat_count"), npc_count(nps(u).server_chat.size()); };
    t.server_chat_get = [](void* u, int i, NetplayChatLine* out) {
        return npc(u).log(npc_call("server_chat_get", std::to_string(i))), npc_get(nps(u).server_chat, i, out);
    };
    t.name_rejected = [](void* u, const char* name) {
        npc(u).log(npc_call("name_rejected", npc_text(name)));
        const auto& rejected = nps(u).rejected_names;
        return std::find(rejected.begin(), rejected.end(), npc_text(name)) != rejected.end() ? 1 : 0;
    };
    t.signin_available = [](void* u) { return npc(u).log("signin_available"), nps(u).signin_available; };
    t.begin_signin = [](void* u) { return npc(u).log("begin_signin"), nps(u).begin_signin_result; };
    t.signin_state = [](void* u) { return npc(u).log("signin_state"), nps(u).signin_state; };
    t.account_name = [](void* u) { return npc(u).log("account_name"), npc_answer(nps(u).account_name); };
    t.account_handle = [](void* u, const char* name) {
        return npc(u).log(npc_call("account_handle", npc_text(name))), npc_answer(nps(u).account_handle);
    };
    t.signin_error = [](void* u) { return npc(u).log("signin_error"), npc_answer(nps(u).signin_error); };
    t.sign_out = [](void* u) { npc(u).log("sign_out"), nps(u).signin_state = 3; };
    t.set_account_name = [](void* u, const char* name) {
        npc(u).log(npc_call("set_account_name", npc_text(name)));
        if (nps(u).set_account_name_result == 0) nps(u).account_name = npc_text(name);
        return nps(u).set_account_name_result;
    };
    t.report_messages = [](void* u, const char** ids, int count, const char* reason, const char* note) {
        std::string list;
        std::string args;
        for (int i = 0; ids != nullptr && i < count; ++i) {
            list += (i != 0 ? "," : "") + npc_quoted(npc_text(ids[i]));
            args += npc_text(ids[i]) + ",";
        }
        npc(u).log(npc_call("report_messages", args + std::to_string(count) + "," + npc_text(reason) + "," +
                                                   npc_text(note)));
        npc(u).send("{\"op\":\"report\",\"ids\":[" + list + "],\"reason\":" + npc_quoted(npc_text(reason)) +
                    ",\"note\":" + npc_quoted(npc_text(note)) + "}");
        return nps(u).report_result;
    };
    t.set_blocked_accounts = [](void* u, const char* list) {
        npc(u).log(npc_call("set_blocked_accounts", npc_text(list)));
        npc(u).send("{\"op\":\"block\",\"list\":" + npc_quoted(npc_text(list)) + "}");
    };
    t.set_browse_mode = [](void* u, int mode) { npc(u).log(npc_call("set_browse_mode", std::to_string(mode))); };
    t.automatch_available = [](void* u) { return npc(u).log("automatch_available"), nps(u).automatch_available; };
    t.queue_count = [](void* u) { return npc(u).log("queue_count"), npc_count(nps(u).queues.size()); };
    t.queue_get = [](void* u, int i, NetplayQueue* out) {
        return npc(u).log(npc_call("queue_get", std::to_string(i))), npc_get(nps(u).queues, i, out);
    };
    t.join_queue = [](void* u, const char* id) {
        return npc(u).log(npc_call("join_queue", npc_text(id))), nps(u).join_queue_result;
    };
    t.leave_queue = [](void* u) { npc(u).log("leave_queue"); };
    t.match_state = [](void* u) { return npc(u).log("match_state"), nps(u).match_state; };
    t.queue_seconds = [](void* u) { return npc(u).log("queue_seconds"), nps(u).queue_seconds; };
    t.queue_info = [](void* u) { return npc(u).log("queue_info"), nps(u).queue_info; };
    t.opponent_get = [](void* u, NetplayOpponent* out) {
        npc(u).log("opponent_get");
        if (out == nullptr || !nps(u).has_opponent) return 0;
        *out = nps(u).opponent;
        return 1;
    };
    t.answer_match = [](void* u, int accept) { npc(u).log(npc_call("answer_match", std::to_string(accept))); };
    t.matchmaking_message = [](void* u) {
        return npc(u).log("matchmaking_message"), npc_answer(nps(u).matchmaking_message);
    };
    t.connection_type_count = [](void* u) {
        return npc(u).log("connection_type_count"), npc_count(nps(u).connection_types.size());
    };
    t.connection_type_get = [](void* u, int i, int* id) -> const char* {
        npc(u).log(npc_call("connection_type_get", std::to_string(i)));
        const S& s = nps(u);
        if (i < 0 || static_cast<std::size_t>(i) >= s.connection_types.size()) return nullptr;
        if (id != nullptr) *id = s.connection_types[static_cast<std::size_t>(i)].first;
        return s.connection_types[static_cast<std::size_t>(i)].second.c_str();
    };
    t.connection_type = [](void* u) { return npc(u).log("connection_type"), nps(u).connection_type; };
    t.set_connection_type = [](void* u, int id) {
        npc(u).log(npc_call("set_connection_type", std::to_string(id))), nps(u).connection_type = id;
    };
    t.room_max_players = [](void* u, int players) {
        return npc(u).log(npc_call("room_max_players", std::to_string(players))), nps(u).room_max_players;
    };
    t.set_max_players = [](void* u, int players) {
        npc(u).log(npc_call("set_max_players", std::to_string(players)));
        nps(u).room_size = players;
        return nps(u).rollback_enabled;
    };
    t.accept_launch_record = [](void* u, const char*, char*, int) { return npc(u).log("accept_launch_record"), 0; };
    t.enable_on_browse_a = [](void* u, int v) { npc(u).log(npc_call("enable_on_browse_a", std::to_string(v))); };
    t.match_relay_text = [](void* u, char* b, int n) {
        return npc(u).log(npc_call("match_relay_text", std::to_string(n))), npc_fill(nps(u).match_relay_text, b, n);
    };
    t.set_local_ready = [](void* u, int v) { npc(u).log(npc_call("set_local_ready", std::to_string(v))); };
    t.relay_over_ice = [](void* u, int v) {
        return npc(u).log(npc_call("relay_over_ice", std::to_string(v))), nps(u).relay_over_ice;
    };
    t.enable_on_browse_b = [](void* u, int v) { npc(u).log(npc_call("enable_on_browse_b", std::to_string(v))); };
}

int nps_remaining_ms(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

// ---- The client ---------------------------------------------------------------

NetplayTestClient::NetplayTestClient() {
    table_.user_data = this;
    npc_fill_slots(table_);
}

NetplayTestClient::~NetplayTestClient() { platform::socket_close(socket_); }

void NetplayTestClient::install(RecompLauncherCConfig& config, const std::string& server_url) {
    if (!server_url.empty()) state.server_url = server_url;
    config.netplay = &table_;
    config.netplay_enabled = 1;
}

int NetplayTestClient::count(const std::string& slot) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
        return call == slot || call.rfind(slot + "(", 0) == 0;
    }));
}

void NetplayTestClient::open_connection() {
    platform::socket_close(socket_);
    socket_ = platform::kNoSocket;
    pending_.clear();
    connect_pending_ = true;
}

void NetplayTestClient::poll_network() {
    if (connect_pending_) {
        connect_pending_ = false;
        const int port = npc_loopback_port(state.server_url);
        if (port != 0) socket_ = platform::tcp_connect_loopback(port);
        if (connected()) send("{\"op\":\"hello\",\"name\":" + npc_quoted(state.player_name) + "}");
        if (list_pending_) send("{\"op\":\"list\"}");
        list_pending_ = false;
    }
    while (connected() && platform::socket_wait_readable(socket_, 0)) {
        char chunk[4096];
        const i64 n = platform::socket_receive(socket_, chunk, sizeof chunk);
        if (n <= 0) {
            platform::socket_close(socket_);
            socket_ = platform::kNoSocket;
            break;
        }
        pending_.append(chunk, static_cast<std::size_t>(n));
    }
    for (std::size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        take_line(line);
    }
}

void NetplayTestClient::request_list() {
    if (connect_pending_) {
        list_pending_ = true;
    } else {
        send("{\"op\":\"list\"}");
    }
}

void NetplayTestClient::send(const std::string& json_line) {
    if (connected() && !platform::socket_send_all(socket_, json_line + "\n")) {
        platform::socket_close(socket_);
        socket_ = platform::kNoSocket;
    }
}

bool NetplayTestClient::pump_until(const std::function<bool()>& done, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        poll_network();
        if (done()) return true;
        const int left = nps_remaining_ms(deadline);
        if (left == 0 || !connected()) return done();
        platform::socket_wait_readable(socket_, left);
    }
}

void NetplayTestClient::take_line(const std::string& line) {
    json::Value v;
    std::string error;
    if (!json::parse(line, v, error) || v.kind != json::Value::Kind::object) return;
    const std::string op = v.str("op", "");
    if (op == "lobbies") {
        state.lobbies.clear();
        if (const json::Value* rows = v.get("lobbies"); rows != nullptr) {
            for (const json::Value& row : rows->array) {
                NetplayLobbyInfo lobby{};
                safe_copy(lobby.id, sizeof lobby.id, row.str("id", "").c_str());
                safe_copy(lobby.name, sizeof lobby.name, row.str("name", "").c_str());
                safe_copy(lobby.country, sizeof lobby.country, row.str("country", "").c_str());
                lobby.players = static_cast<int32_t>(row.integer("players", 0));
                lobby.max_players = static_cast<int32_t>(row.integer("max_players", 0));
                lobby.locked = static_cast<int32_t>(row.integer("locked", 0));
                lobby.latency_ms = static_cast<int32_t>(row.integer("latency_ms", -1));
                state.lobbies.push_back(lobby);
            }
        }
    } else if (op == "players") {
        state.online_players.clear();
        if (const json::Value* rows = v.get("players"); rows != nullptr) {
            for (const json::Value& row : rows->array) {
                NetplayOnlinePlayer player{};
                safe_copy(player.name, sizeof player.name, row.str("name", "").c_str());
                safe_copy(player.account_id, sizeof player.account_id, row.str("account", "").c_str());
                safe_copy(player.lobby_name, sizeof player.lobby_name, row.str("lobby", "").c_str());
                player.in_lobby = player.lobby_name[0] != '\0' ? 1 : 0;
                state.online_players.push_back(player);
            }
        }
    } else if (op == "chat") {
        auto& log = v.str("scope", "") == "lobby" ? state.lobby_chat : state.server_chat;
        NetplayChatLine chat{};
        npc_chat_from(v, chat, static_cast<int>(v.integer("sequence", static_cast<i64>(log.size()) + 1)));
        log.push_back(chat);
    } else if (op == "room") {
        state.in_lobby = 1;
        state.room_size = static_cast<int>(v.integer("size", 2));
        state.guest_memcard_in_use = static_cast<int>(v.integer("guest_cards", 0));
        state.members.clear();
        if (const json::Value* rows = v.get("members"); rows != nullptr) {
            for (const json::Value& row : rows->array) {
                NetplayMember m{};
                m.seat = static_cast<int32_t>(row.integer("seat", -1));
                safe_copy(m.name, sizeof m.name, row.str("name", "").c_str());
                m.is_self = static_cast<int32_t>(row.integer("self", 0));
                m.is_host = static_cast<int32_t>(row.integer("host", 0));
                m.memcard_capable = m.has_memcard = m.memcard_offered = static_cast<int32_t>(row.integer("card", 0));
                m.ready = 1;
                m.latency_ms = static_cast<int32_t>(row.integer("latency_ms", -1));
                if (m.is_self != 0) state.is_host = m.is_host;
                state.members.push_back(m);
            }
        }
    } else if (op == "error") {
        state.errors.push_back(v.str("code", ""));
    }
}

RecompLauncherCNetplayCallbacks netplay_null_table(void* user_data) {
    RecompLauncherCNetplayCallbacks table{};
    table.user_data = user_data;
    return table;
}

// ---- The server ---------------------------------------------------------------

NetplayTestServer::NetplayTestServer() {
    listener_ = platform::tcp_socket();
    if (listener_ == platform::kNoSocket) return;
    if (!platform::socket_bind_loopback(listener_, 0) || !platform::socket_listen(listener_, 4)) {
        platform::socket_close(listener_);
        listener_ = platform::kNoSocket;
        return;
    }
    port_ = platform::socket_local_port(listener_);
    thread_ = std::thread([this] { serve(); });
}

NetplayTestServer::~NetplayTestServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    if (thread_.joinable()) thread_.join();
    platform::socket_close(connection_);
    platform::socket_close(listener_);
}

void NetplayTestServer::serve() {
    std::string pending;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
        }
        platform::Socket connection;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            connection = connection_;
        }
        if (connection == platform::kNoSocket) {
            if (!platform::socket_wait_readable(listener_, 20)) continue;
            const platform::Socket accepted = platform::socket_accept(listener_);
            std::lock_guard<std::mutex> lock(mutex_);
            connection_ = accepted;
            pending.clear();
            continue;
        }
        if (!platform::socket_wait_readable(connection, 20)) continue;
        char chunk[4096];
        const i64 n = platform::socket_receive(connection, chunk, sizeof chunk);
        if (n <= 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            platform::socket_close(connection_);
            connection_ = platform::kNoSocket;
            continue;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            answer(line);
        }
    }
}

void NetplayTestServer::answer(const std::string& line) {
    json::Value v;
    std::string error;
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back(line);
    arrived_.notify_all();
    if (!json::parse(line, v, error) || v.kind != json::Value::Kind::object) return;
    const std::string op = v.str("op", "");
    if (op == "list") {
        std::string lobbies = "{\"op\":\"lobbies\",\"lobbies\":[";
        for (std::size_t i = 0; i < lobbies_.size(); ++i) {
            const NetplayTestLobby& l = lobbies_[i];
            lobbies += (i != 0 ? "," : "") + std::string("{\"id\":") + npc_quoted(l.id) + ",\"name\":" +
                       npc_quoted(l.name) + ",\"players\":" + std::to_string(l.players) +
                       ",\"max_players\":" + std::to_string(l.max_players) + ",\"locked\":" +
                       (l.locked ? "1" : "0") + ",\"latency_ms\":" + std::to_string(l.latency_ms) +
                       ",\"country\":" + npc_quoted(l.country) + "}";
        }
        send_locked(lobbies + "]}");
        std::string players = "{\"op\":\"players\",\"players\":[";
        for (std::size_t i = 0; i < players_.size(); ++i) {
            const NetplayTestPlayer& p = players_[i];
            players += (i != 0 ? "," : "") + std::string("{\"name\":") + npc_quoted(p.name) + ",\"account\":" +
                       npc_quoted(p.account_id) + ",\"lobby\":" + npc_quoted(p.lobby_name) + "}";
        }
        send_locked(players + "]}");
    } else if (op == "chat") {
        ++chat_sequence_;
        send_locked("{\"op\":\"chat\",\"scope\":" + npc_quoted(v.str("scope", "server")) +
                    ",\"name\":\"you\",\"self\":1,\"id\":\"m" + std::to_string(chat_sequence_) + "\",\"sequence\":" +
                    std::to_string(chat_sequence_) + ",\"text\":" + npc_quoted(v.str("text", "")) + "}");
    }
}

void NetplayTestServer::send_locked(const std::string& json_line) {
    if (connection_ != platform::kNoSocket) platform::socket_send_all(connection_, json_line + "\n");
}

void NetplayTestServer::set_lobbies(std::vector<NetplayTestLobby> lobbies) {
    std::lock_guard<std::mutex> lock(mutex_);
    lobbies_ = std::move(lobbies);
}

void NetplayTestServer::set_players(std::vector<NetplayTestPlayer> players) {
    std::lock_guard<std::mutex> lock(mutex_);
    players_ = std::move(players);
}

void NetplayTestServer::push_error(const std::string& code) {
    std::lock_guard<std::mutex> lock(mutex_);
    send_locked("{\"op\":\"error\",\"code\":" + npc_quoted(code) + "}");
}

void NetplayTestServer::push_chat(const std::string& name, const std::string& text, const std::string& scope) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++chat_sequence_;
    send_locked("{\"op\":\"chat\",\"scope\":" + npc_quoted(scope) + ",\"name\":" + npc_quoted(name) + ",\"id\":\"m" +
                std::to_string(chat_sequence_) + "\",\"sequence\":" + std::to_string(chat_sequence_) +
                ",\"text\":" + npc_quoted(text) + "}");
}

void NetplayTestServer::push_room(int room_size, const std::vector<NetplayTestMember>& members, bool guest_cards) {
    std::string rows;
    for (const NetplayTestMember& m : members) {
        if (!rows.empty()) rows += ",";
        rows += "{\"seat\":" + std::to_string(m.seat) + ",\"name\":" + npc_quoted(m.name) +
                ",\"self\":" + (m.self ? "1" : "0") + ",\"host\":" + (m.host ? "1" : "0") + ",\"card\":" + (m.card ? "1" : "0") +
                ",\"latency_ms\":" + std::to_string(m.latency_ms) + "}";
    }
    std::lock_guard<std::mutex> lock(mutex_);
    send_locked("{\"op\":\"room\",\"size\":" + std::to_string(room_size) + ",\"guest_cards\":" +
                (guest_cards ? "1" : "0") + ",\"members\":[" + rows + "]}");
}

// The serving thread reads the end of the stream and closes its side.
void NetplayTestServer::drop_connection() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (connection_ != platform::kNoSocket) platform::socket_shutdown(connection_);
}

std::vector<std::string> NetplayTestServer::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::vector<json::Value> NetplayTestServer::received_op(const std::string& op) const {
    std::vector<json::Value> out;
    for (const std::string& line : received()) {
        json::Value v;
        std::string error;
        if (json::parse(line, v, error) && v.str("op", "") == op) out.push_back(std::move(v));
    }
    return out;
}

bool NetplayTestServer::wait_for(const std::string& op, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> lock(mutex_);
    const std::string needle = "\"op\":" + npc_quoted(op);
    return arrived_.wait_until(lock, deadline, [&] {
        return std::any_of(received_.begin(), received_.end(),
                           [&](const std::string& line) { return line.find(needle) != std::string::npos; });
    });
}

int netplay_refused_port() {
    const platform::Socket socket = platform::tcp_socket();
    if (socket == platform::kNoSocket) return 0;
    int port = 0;
    if (platform::socket_bind_loopback(socket, 0)) port = platform::socket_local_port(socket);
    platform::socket_close(socket);
    return port;
}

}  // namespace kvtest
