#include "src/runtime/diagnostics/tcp_debug_server.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "src/platform/log.h"
#include "src/runtime/diagnostics/debug_dispatch.h"

namespace korvane::debug {
namespace {

using platform::kNoSocket;
using platform::Socket;

constexpr size_t kReceiveChunk = 4096;
constexpr std::string_view kLineTooLong = "{\"ok\":false,\"error\":\"line too long\"}\n";

// A first line that a web browser would send. Such a connection is closed
// without a reply, so a page cannot drive the server through a cross-site
// request to 127.0.0.1.
bool looks_like_http(std::string_view line) {
    for (const std::string_view method : {"GET ", "POST ", "PUT ", "HEAD ", "OPTIONS "}) {
        if (line.starts_with(method)) return true;
    }
    return line.find("HTTP/1.") != std::string_view::npos;
}

}  // namespace

bool TcpDebugServer::run(int port, const Context& context) {
    const Socket listener = platform::tcp_socket();
    if (listener == kNoSocket) {
        korvane::platform::log_line(korvane::platform::LogCategory::kDebugServer, korvane::platform::LogLevel::kError,
                                    "socket() failed\n");
        return false;
    }
    if (!platform::socket_bind_loopback(listener, port)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kDebugServer, korvane::platform::LogLevel::kError,
                                    "bind 127.0.0.1:%d failed\n", port);
        platform::socket_close(listener);
        return false;
    }
    if (!platform::socket_listen(listener, 1)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kDebugServer, korvane::platform::LogLevel::kError,
                                    "listen failed\n");
        platform::socket_close(listener);
        return false;
    }
    const int bound = platform::socket_local_port(listener);
    bound_port_.store(bound);
    std::printf("native: tcp_debug_server listening on 127.0.0.1:%d\n", bound);
    std::fflush(stdout);

    {
        std::lock_guard<std::mutex> lock(sockets_lock_);
        listener_ = listener;
    }
    while (!stop_.load()) {
        const Socket client = platform::socket_accept(listener);
        if (client == kNoSocket) continue;  // the loop ends here when stop() shut the listener down
        platform::socket_set_send_timeout(client, stalled_client_ms);
        bool stopping;
        {
            std::lock_guard<std::mutex> lock(sockets_lock_);
            client_ = client;
            stopping = stop_.load();  // a stop before this publication found no client to shut down
        }
        const bool quit = !stopping && serve(client, context);
        retire(client_, client);
        if (quit) break;
    }
    retire(listener_, listener);
    return true;
}

void TcpDebugServer::stop() {
    stop_.store(true);
    std::lock_guard<std::mutex> lock(sockets_lock_);
    platform::socket_shutdown(client_);
    platform::socket_shutdown(listener_);  // wakes a blocked accept; a close alone would not
}

void TcpDebugServer::retire(Socket& field, Socket handle) {
    {
        std::lock_guard<std::mutex> lock(sockets_lock_);
        field = kNoSocket;
    }
    platform::socket_close(handle);
}

bool TcpDebugServer::serve(Socket client, const Context& context) {
    std::string buffer;
    std::string reply;
    size_t scanned = 0;  // bytes of `buffer` known to hold no line feed
    bool first_line = true;
    char chunk[kReceiveChunk];
    for (;;) {
        const i64 received = platform::socket_receive(client, chunk, sizeof chunk);
        if (received <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(received));

        size_t line_start = 0;
        for (size_t end; (end = buffer.find('\n', scanned)) != std::string::npos; scanned = line_start) {
            std::string_view line(buffer.data() + line_start, end - line_start);
            if (line.ends_with('\r')) line.remove_suffix(1);
            line_start = end + 1;
            if (first_line) {
                first_line = false;
                if (looks_like_http(line)) return false;
            }
            reply.clear();
            DispatchFlags flags;
            dispatch(context, line, reply, flags);
            reply += '\n';
            if (!platform::socket_send_all(client, reply)) return false;
            if (flags.end_server) return true;
            if (flags.end_connection) return false;
        }
        buffer.erase(0, line_start);
        scanned = buffer.size();
        if (buffer.size() > kMaxLineBytes) {
            platform::socket_send_all(client, kLineTooLong);
            return false;
        }
    }
}

}  // namespace korvane::debug
