#include "src/platform/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane::platform {
namespace {

sockaddr_in loopback_address(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u16>(port));
    return address;
}

bool valid_port(int port) { return port >= 0 && port <= 65535; }

}  // namespace

Socket tcp_socket() {
    const Socket s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return kNoSocket;
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return s;
}

bool socket_bind_loopback(Socket socket, int port) {
    if (!valid_port(port)) return false;
    const sockaddr_in address = loopback_address(port);
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

Socket udp_socket() {
    const Socket s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return s < 0 ? kNoSocket : s;
}

bool socket_bind_any(Socket socket, int port) {
    if (!valid_port(port)) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<u16>(port));
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool socket_listen(Socket socket, int backlog) { return ::listen(socket, backlog) == 0; }

int socket_local_port(Socket socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET) {
        return 0;
    }
    return ntohs(address.sin_port);
}

Socket socket_accept(Socket listener) {
    const Socket s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    return s < 0 ? kNoSocket : s;
}

Socket tcp_connect_loopback(int port) {
    if (!valid_port(port) || port == 0) return kNoSocket;
    const Socket s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return kNoSocket;
    const sockaddr_in address = loopback_address(port);
    int result;
    do {
        result = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(s);
        return kNoSocket;
    }
    return s;
}

i64 socket_receive(Socket socket, void* buffer, u64 size) {
    for (;;) {
        const ssize_t n = ::recv(socket, buffer, size, 0);
        if (n >= 0) return n;
        if (errno != EINTR) return -1;
    }
}

bool socket_send_all(Socket socket, std::string_view bytes) {
    const char* at = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::send(socket, at, left, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool socket_set_send_timeout(Socket socket, int timeout_ms) {
    timeval limit{};
    limit.tv_sec = timeout_ms / 1000;
    limit.tv_usec = static_cast<suseconds_t>(timeout_ms % 1000) * 1000;
    return ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

bool socket_wait_readable(Socket socket, int timeout_ms) {
    pollfd entry{socket, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&entry, 1, timeout_ms < 0 ? -1 : timeout_ms);
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

void socket_shutdown(Socket socket) {
    if (socket != kNoSocket) ::shutdown(socket, SHUT_RDWR);
}

void socket_close(Socket socket) {
    if (socket != kNoSocket) ::close(socket);
}

}  // namespace korvane::platform
