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

}  // namespace kvtest
