// Free UDP ports found with real sockets (a port is held by binding one of
// the test's own on 0.0.0.0), and endpoint texts read and rewritten.
#include "launcher/core/launcher_udp_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/platform/sockets.h"

namespace {

namespace platform = korvane::platform;

// A UDP socket holding `port` on 0.0.0.0 (0: a port the system picks).
struct HeldUdpPort {
    platform::Socket socket = platform::udp_socket();
    int port = 0;
    explicit HeldUdpPort(int wanted) {
        if (platform::socket_bind_any(socket, wanted)) port = platform::socket_local_port(socket);
    }
    ~HeldUdpPort() { platform::socket_close(socket); }
    HeldUdpPort(const HeldUdpPort&) = delete;
    HeldUdpPort& operator=(const HeldUdpPort&) = delete;
};

TEST(UdpPorts, AHeldPortIsTakenAndTheSearchSkipsIt) {
    (void)lng_net_startup();
    EXPECT_EQ(lng_net_startup(), 1) << "started already";

    const HeldUdpPort held(0);
    ASSERT_GT(held.port, 0);
    EXPECT_FALSE(launcher_udp_port_available(held.port));
    EXPECT_EQ(launcher_udp_find_free_port(held.port, 1), -1);
    for (const int bad : {0, -1, 65536}) EXPECT_FALSE(launcher_udp_port_available(bad)) << bad;

    // The default search is 7777..7808: with every one of them held (or
    // held already by someone else) it finds nothing, and one more port
    // reaches 7809.
    std::vector<std::unique_ptr<HeldUdpPort>> range;
    for (int port = 7777; port <= 7808; ++port) range.push_back(std::make_unique<HeldUdpPort>(port));
    EXPECT_EQ(launcher_udp_find_free_port(0, 0), -1);
    EXPECT_EQ(launcher_udp_find_free_port(70000, -5), -1) << "out-of-range start and count read as the default";
    const int beyond = launcher_udp_find_free_port(0, 33);
    EXPECT_TRUE(beyond == 7809 || beyond == -1) << beyond;
    char bind[32];
    const int guest = launcher_udp_prepare_guest_bind(bind, sizeof bind);
    if (guest == 0) {
        EXPECT_STREQ(bind, "0.0.0.0:7809") << "7778..7808 are held";
    }

    // Released, the first of them that is free again is found.
    const int first_held = [&] {
        for (size_t i = 0; i < range.size(); ++i) {
            if (range[i]->port != 0) return 7777 + static_cast<int>(i);
        }
        return -1;
    }();
    ASSERT_NE(first_held, -1) << "every default port is held by another program";
    range.clear();
    const int found = launcher_udp_find_free_port(0, 0);
    EXPECT_GE(found, 7777);
    EXPECT_LE(found, first_held);

    // The search never passes 65535.
    const int top = launcher_udp_find_free_port(65535, 32);
    EXPECT_TRUE(top == 65535 || top == -1) << top;
}

TEST(UdpPorts, TheGuestBindNeedsRoomForItsText) {
    char small[15];
    EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
    char buf[16];
    if (launcher_udp_prepare_guest_bind(buf, sizeof buf) == 0) {
        const int port = std::stoi(std::string(buf).substr(8));
        EXPECT_EQ(std::string(buf, 8), "0.0.0.0:");
        EXPECT_GE(port, 7778);
        EXPECT_LE(port, 7809);
    }
}

TEST(EndpointPorts, ThePortAfterTheLastColon) {
    struct Case {
        const char* text;
        int port;
    } const cases[] = {
        {"192.168.1.4:9000", 9000}, {"[::1]:1", 1},          {"host:65535", 65535}, {nullptr, 7777},
        {"", 7777},                 {"192.168.1.4", 7777},   {"host:", 7777},       {"host:70000", 7777},
        {"host:0", 7777},           {"host:99999999999999999999", 7777},            {"host:12ab", 7777},
        {"host:-5", 7777},          {"a:1:2", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << (c.text ? c.text : "null");
}

TEST(EndpointPorts, RewritingKeepsTheHostAndRefusesWhatDoesNotFit) {
    struct Case {
        std::string text;
        size_t size;
        int port;
        int result;
        std::string after;
    } const cases[] = {
        {":1234", 32, 7800, 0, "0.0.0.0:7800"},
        {"", 32, 7800, 0, "0.0.0.0:7800"},
        {"10.0.0.2:7777", 32, 9, 0, "10.0.0.2:9"},
        {"lobby.example", 32, 7777, 0, "lobby.example:7777"},
        {"a:b:c", 32, 5, 0, "a:b:5"},
        {std::string(100, 'h') + ":1", 80, 5, 0, std::string(63, 'h') + ":5"},
        {"host:1", 3, 5, -1, "host:1"},
        {"host:1", 32, 0, -1, "host:1"},
        {"host:1", 32, 65536, -1, "host:1"},
        {"abcdef:1", 9, 12345, -1, "abcdef:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<char> buf(std::max<size_t>(c.size, c.text.size() + 1), '\0');
        std::memcpy(buf.data(), c.text.c_str(), c.text.size() + 1);
        EXPECT_EQ(launcher_endpoint_set_port(buf.data(), c.size, c.port), c.result);
        EXPECT_EQ(std::string(buf.data()), c.after);
    }
    EXPECT_EQ(launcher_endpoint_set_port(nullptr, 32, 5), -1);

    // A buffer without its terminator is read no further than its size.
    char unterminated[8];
    std::memset(unterminated, 'u', sizeof unterminated);
    EXPECT_EQ(launcher_endpoint_set_port(unterminated, sizeof unterminated, 5), -1);
    EXPECT_EQ(std::string(unterminated, sizeof unterminated), std::string(8, 'u'));
}

}  // namespace
