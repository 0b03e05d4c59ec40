#include "src/platform/sockets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace korvane::platform;

// A listener on a free loopback port with one accepted connection.
struct Loopback {
    Socket listener = tcp_socket();
    Socket client = kNoSocket;
    Socket server = kNoSocket;
    int port = 0;

    Loopback() {
        EXPECT_TRUE(socket_bind_loopback(listener, 0));
        EXPECT_TRUE(socket_listen(listener, 1));
        port = socket_local_port(listener);
        client = tcp_connect_loopback(port);  // completes in the backlog, before the accept
        server = socket_accept(listener);
    }
    ~Loopback() {
        socket_close(client);
        socket_close(server);
        socket_close(listener);
    }
};

std::string receive_text(Socket socket) {
    char buffer[256];
    const i64 n = socket_receive(socket, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

TEST(Sockets, LoopbackConnectionCarriesBytesBothWaysUntilShutDown) {
    Loopback link;
    ASSERT_GT(link.port, 0);
    ASSERT_NE(link.client, kNoSocket);
    ASSERT_NE(link.server, kNoSocket);

    EXPECT_FALSE(socket_wait_readable(link.server, 20));
    ASSERT_TRUE(socket_send_all(link.client, "ping\n"));
    ASSERT_TRUE(socket_wait_readable(link.server, 2000));
    EXPECT_EQ(receive_text(link.server), "ping\n");
    ASSERT_TRUE(socket_send_all(link.server, "pong\n"));
    EXPECT_EQ(receive_text(link.client), "pong\n");

    socket_shutdown(link.server);  // the peer reads the end, this side's receive ends too
    char byte;
    EXPECT_EQ(socket_receive(link.client, &byte, 1), 0);
    EXPECT_LE(socket_receive(link.server, &byte, 1), 0);
}

TEST(Sockets, HeldOrInvalidPortsCannotBeBound) {
    Loopback link;
    const Socket second = tcp_socket();
    EXPECT_FALSE(socket_bind_loopback(second, link.port));  // SO_REUSEADDR does not share a listening port
    for (const int port : {-1, 65536, 65536 + link.port}) {
        EXPECT_FALSE(socket_bind_loopback(second, port)) << port;
    }
    EXPECT_EQ(socket_local_port(second), 0);
    socket_close(second);
}

TEST(Sockets, ConnectingToAClosedPortIsRefused) {
    int port;
    {
        Loopback link;
        port = link.port;
    }
    EXPECT_EQ(tcp_connect_loopback(port), kNoSocket);
    EXPECT_EQ(tcp_connect_loopback(0), kNoSocket);
}

TEST(Sockets, ShutDownListenerFailsItsAccept) {
    Loopback link;
    socket_shutdown(link.listener);
    EXPECT_EQ(socket_accept(link.listener), kNoSocket);
}

// Without MSG_NOSIGNAL the second send into a reset connection raises
// SIGPIPE and ends this test executable.
TEST(Sockets, SendingToAPeerThatLeftFailsWithoutSignal) {
    Loopback link;
    socket_close(link.client);
    link.client = kNoSocket;
    const std::string block(1 << 20, 'x');
    bool sent = true;
    for (int i = 0; i < 16 && sent; ++i) sent = socket_send_all(link.server, block);
    EXPECT_FALSE(sent);
}

// The netplay port checks rely on a held UDP port refusing a second bind.
TEST(Sockets, AUdpPortOnEveryInterfaceIsHeldByOneSocket) {
    const Socket first = udp_socket();
    ASSERT_NE(first, kNoSocket);
    ASSERT_TRUE(socket_bind_any(first, 0));
    const int port = socket_local_port(first);
    ASSERT_GT(port, 0);
    const Socket second = udp_socket();
    EXPECT_FALSE(socket_bind_any(second, port));
    EXPECT_FALSE(socket_bind_any(second, 65536));
    socket_close(first);
    EXPECT_TRUE(socket_bind_any(second, port)) << "free again once the first closed";
    socket_close(second);
}

}  // namespace
