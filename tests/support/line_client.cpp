#include "tests/support/line_client.h"

#include <chrono>

namespace kvtest {

namespace platform = korvane::platform;

namespace {

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

LineClient::LineClient(int port) : socket_(platform::tcp_connect_loopback(port)) {}

LineClient::~LineClient() { close(); }

void LineClient::close() {
    platform::socket_close(socket_);
    socket_ = platform::kNoSocket;
}

bool LineClient::send(std::string_view bytes) { return connected() && platform::socket_send_all(socket_, bytes); }

bool LineClient::receive_some(int timeout_ms) {
    if (!connected() || peer_closed_ || !platform::socket_wait_readable(socket_, timeout_ms)) return false;
    char chunk[65536];
    const i64 n = platform::socket_receive(socket_, chunk, sizeof chunk);
    if (n <= 0) {
        peer_closed_ = true;
        return false;
    }
    pending_.append(chunk, static_cast<size_t>(n));
    return true;
}

std::optional<std::string> LineClient::read_line(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        if (!receive_some(remaining_ms(deadline))) return std::nullopt;
    }
}

std::optional<std::string> LineClient::request(std::string_view line, int timeout_ms) {
    if (!send_line(line)) return std::nullopt;
    return read_line(timeout_ms);
}

bool LineClient::input_waiting(int timeout_ms) {
    return !pending_.empty() || peer_closed_ || (connected() && platform::socket_wait_readable(socket_, timeout_ms));
}

bool LineClient::closed_by_peer(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!peer_closed_) {
        if (!receive_some(remaining_ms(deadline)) && !peer_closed_) return false;
    }
    return true;
}

}  // namespace kvtest
