// Free UDP ports and endpoint texts, over the platform's sockets.
#include "launcher/core/launcher_udp_port.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "src/platform/sockets.h"

namespace {

bool udp_port_in_range(long port) { return port >= 1 && port <= 65535; }

}  // namespace

extern "C" int lng_net_startup(void) {
    static bool started = false;
    if (started) return 1;
    started = true;
    return 0;
}

extern "C" bool launcher_udp_port_available(int port) {
    if (!udp_port_in_range(port)) return false;
    (void)lng_net_startup();
    namespace platform = korvane::platform;
    const platform::Socket s = platform::udp_socket();
    if (s == platform::kNoSocket) return false;
    const bool bound = platform::socket_bind_any(s, port);
    platform::socket_close(s);
    return bound;
}

extern "C" int launcher_udp_find_free_port(int start, int count) {
    if (!udp_port_in_range(start)) start = LAUNCHER_UDP_DEFAULT_PORT;
    if (count <= 0) count = 32;
    for (int i = 0; i < count && start + i <= 65535; ++i) {
        if (launcher_udp_port_available(start + i)) return start + i;
    }
    return -1;
}

extern "C" int launcher_udp_prepare_guest_bind(char* buf, size_t size) {
    if (buf == nullptr || size < 16) return -1;
    const int port = launcher_udp_find_free_port(LAUNCHER_UDP_DEFAULT_PORT + 1, 32);
    if (port < 0) return -1;
    const int n = std::snprintf(buf, size, "0.0.0.0:%d", port);
    return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

extern "C" int launcher_endpoint_port(const char* text) {
    if (text == nullptr) return LAUNCHER_UDP_DEFAULT_PORT;
    const char* colon = std::strrchr(text, ':');
    if (colon == nullptr || colon[1] == '\0') return LAUNCHER_UDP_DEFAULT_PORT;
    long value = 0;
    for (const char* p = colon + 1; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return LAUNCHER_UDP_DEFAULT_PORT;
        value = value * 10 + (*p - '0');
        if (value > 65535) return LAUNCHER_UDP_DEFAULT_PORT;
    }
    return udp_port_in_range(value) ? static_cast<int>(value) : LAUNCHER_UDP_DEFAULT_PORT;
}

extern "C" int launcher_endpoint_set_port(char* text, size_t size, int port) {
    if (text == nullptr || size < 4 || !udp_port_in_range(port)) return -1;
    const size_t length = strnlen(text, size);  // a buffer without its NUL is read no further
    size_t host_length = length;
    for (size_t i = length; i > 0; --i) {
        if (text[i - 1] == ':') {
            host_length = i - 1;
            break;
        }
    }
    std::string host(text, host_length < 63 ? host_length : 63);
    if (host.empty()) host = "0.0.0.0";
    const std::string result = host + ":" + std::to_string(port);
    if (result.size() + 1 > size) return -1;
    std::memcpy(text, result.c_str(), result.size() + 1);
    return 0;
}
