// A debug server serving one Context on a thread of its own, with a line
// client connected to it: what the command tests send their requests through,
// so each request crosses the real socket loop and dispatcher.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "src/runtime/diagnostics/debug_json.h"
#include "src/runtime/diagnostics/tcp_debug_server.h"
#include "tests/support/line_client.h"

namespace kvtest {

class DebugLink {
public:
    explicit DebugLink(korvane::debug::TcpDebugServer::Context context) : context_(std::move(context)) {
        thread_ = std::thread([this] { server_.run(0, context_); });
        for (int i = 0; i < 5000 && server_.bound_port() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        client_.emplace(server_.bound_port());
    }
    ~DebugLink() {
        client_.reset();
        server_.stop();
        thread_.join();
    }
    DebugLink(const DebugLink&) = delete;
    DebugLink& operator=(const DebugLink&) = delete;

    // The reply line to `line`, or "(no reply)".
    std::string ask(std::string_view line) { return client_->request(line, 30000).value_or("(no reply)"); }

private:
    korvane::debug::TcpDebugServer::Context context_;
    korvane::debug::TcpDebugServer server_;
    std::thread thread_;
    std::optional<LineClient> client_;
};

// The member names of a reply in the order written, nested members included
// (a quoted text followed by a colon).
inline std::vector<std::string> reply_member_names(std::string_view reply) {
    std::vector<std::string> names;
    for (size_t at = reply.find("\":"); at != std::string_view::npos; at = reply.find("\":", at + 2)) {
        const size_t open = reply.rfind('"', at - 1);
        if (open != std::string_view::npos) names.emplace_back(reply.substr(open + 1, at - open - 1));
    }
    return names;
}

// The first number member `name` of a reply (large replies need no parse:
// their counts come before their data); ~0 when there is none.
inline u64 reply_number(std::string_view reply, std::string_view name) {
    u64 value = ~u64{0};
    korvane::debug::extract_uint(reply, "\"" + std::string(name) + "\"", value);
    return value;
}

// The length of the first string member `name` of a reply; ~0 when none.
inline size_t reply_string_size(std::string_view reply, std::string_view name) {
    std::string text;
    return korvane::debug::extract_string(reply, "\"" + std::string(name) + "\"", text) ? text.size() : ~size_t{0};
}

// Bytes as lower-case hex digit pairs, as the protocol sends binary data.
inline std::string hex_text(const unsigned char* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

}  // namespace kvtest
