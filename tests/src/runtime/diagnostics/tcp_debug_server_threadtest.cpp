// The debug server on a real loopback socket: its lifecycle, stop() from
// another thread, the line framing and the connections it refuses to serve.
#include "src/runtime/diagnostics/tcp_debug_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "src/platform/sockets.h"
#include "tests/support/line_client.h"

namespace {

using namespace korvane;
using korvane::debug::TcpDebugServer;
using Context = TcpDebugServer::Context;
using kvtest::LineClient;

const std::string kPing = R"({"ok":true,"who":"korvane_native"})";
const std::string kUnknown = R"({"ok":false,"error":"unknown command"})";
const std::string kTooLong = R"({"ok":false,"error":"line too long"})";

// run() on a thread of its own with a copy of the Context, on a port of the
// system's choice.
class ServerThread {
public:
    explicit ServerThread(Context context = {}, int stalled_client_ms = 10000) : context_(std::move(context)) {
        server.stalled_client_ms = stalled_client_ms;
        thread_ = std::thread([this] {
            result_ = server.run(0, context_);
            done_.store(true);
        });
    }
    ~ServerThread() {
        server.stop();
        if (thread_.joinable()) thread_.join();
    }

    // The listening port, once run listens.
    int port() {
        for (int i = 0; i < 2000 && server.bound_port() == 0 && !done_.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return server.bound_port();
    }

    bool returns_within(int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done_.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done_.load();
    }

    // What run returned (after it returned).
    bool result() {
        if (thread_.joinable()) thread_.join();
        return result_;
    }

    TcpDebugServer server;

private:
    Context context_;
    std::atomic<bool> done_{false};
    bool result_ = false;
    std::thread thread_;
};

TEST(TcpDebugServer, QuitAnswersThenEndsTheServer) {
    testing::internal::CaptureStdout();
    ServerThread running;
    const int port = running.port();
    ASSERT_GT(port, 0);
    {
        LineClient client(port);
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(client.request("ping"), kPing);
        EXPECT_EQ(client.request(R"({"cmd":"quit"})"), R"({"ok":true,"bye":true})");
        EXPECT_TRUE(client.closed_by_peer());
    }
    ASSERT_TRUE(running.returns_within(2000));
    EXPECT_TRUE(running.result());
    EXPECT_FALSE(LineClient(port).connected());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "native: tcp_debug_server listening on 127.0.0.1:" + std::to_string(port) + "\n");
}

TEST(TcpDebugServer, StopEndsRunWhileWaitingForAClient) {
    ServerThread running;
    ASSERT_GT(running.port(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // blocked in accept by now
    running.server.stop();
    ASSERT_TRUE(running.returns_within(1000));
    EXPECT_TRUE(running.result());
}

TEST(TcpDebugServer, StopEndsRunAndTheConnectionBeingServed) {
    std::atomic<int> pauses{0};
    Context context;
    context.pause = [&] { ++pauses; };
    ServerThread running(context);
    LineClient client(running.port());
    ASSERT_EQ(client.request(R"({"cmd":"pause"})"), R"({"ok":true,"run":"paused"})");
    running.server.stop();  // the server waits in its receive
    ASSERT_TRUE(running.returns_within(1000));
    EXPECT_TRUE(running.result());
    EXPECT_TRUE(client.closed_by_peer());
    EXPECT_EQ(client.read_line(0), std::nullopt);
    EXPECT_EQ(pauses.load(), 1);
}

TEST(TcpDebugServer, StopBeforeRunListensOnceAndReturns) {
    TcpDebugServer server;
    server.stop();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(server.run(0, {}));
    const int port = server.bound_port();
    ASSERT_GT(port, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "native: tcp_debug_server listening on 127.0.0.1:" + std::to_string(port) + "\n");
    EXPECT_FALSE(LineClient(port).connected());
    server.stop();  // after run: nothing left to do
}

TEST(TcpDebugServer, PortHeldElsewhereFailsTheSetUp) {
    const platform::Socket holder = platform::tcp_socket();
    ASSERT_TRUE(platform::socket_bind_loopback(holder, 0));
    ASSERT_TRUE(platform::socket_listen(holder, 1));
    const int port = platform::socket_local_port(holder);

    TcpDebugServer server;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(server.run(port, {}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tcp_debug_server: bind 127.0.0.1:" + std::to_string(port) + " failed\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(server.bound_port(), 0);
    platform::socket_close(holder);
}

TEST(TcpDebugServer, LinesAreFramedByLineFeeds) {
    ServerThread running;
    LineClient client(running.port());
    const std::pair<std::string, std::string> exchanges[] = {
        {"ping\r\n", kPing},
        {"ping \n", kUnknown},
        {"PING\n", kUnknown},
        {"ping\r\r\n", kUnknown},  // only the one carriage return before the line feed goes
        {"\n", kUnknown},
        {"\r\n", kUnknown},
    };
    for (const auto& [request, reply] : exchanges) {
        ASSERT_TRUE(client.send(request));
        EXPECT_EQ(client.read_line(), reply) << request;
    }

    // Two requests in one write, answered in order.
    ASSERT_TRUE(client.send("ping\n{\"cmd\":\"frame\"}\n"));
    EXPECT_EQ(client.read_line(), kPing);
    EXPECT_EQ(client.read_line(), R"({"ok":true,"frame":0})");

    // A request split over writes, answered once its line feed arrives.
    ASSERT_TRUE(client.send("pi"));
    EXPECT_EQ(client.read_line(50), std::nullopt);
    ASSERT_TRUE(client.send("n"));
    EXPECT_EQ(client.read_line(50), std::nullopt);
    ASSERT_TRUE(client.send("g\nping"));
    EXPECT_EQ(client.read_line(), kPing);
    EXPECT_EQ(client.read_line(50), std::nullopt);
    ASSERT_TRUE(client.send("\n"));
    EXPECT_EQ(client.read_line(), kPing);
    EXPECT_FALSE(client.closed_by_peer(0));
}

TEST(TcpDebugServer, PartialLineBeyondTheLimitEndsTheConnection) {
    ServerThread running;
    {
        // A whole line of the limit's length is still answered.
        LineClient client(running.port());
        ASSERT_TRUE(client.send(std::string(TcpDebugServer::kMaxLineBytes, 'a')));
        EXPECT_EQ(client.read_line(100), std::nullopt);
        EXPECT_FALSE(client.closed_by_peer(0));
        ASSERT_TRUE(client.send("\n"));
        EXPECT_EQ(client.read_line(), kUnknown);
        EXPECT_EQ(client.request("ping"), kPing);
    }
    {
        // One byte more without a line feed is refused.
        LineClient client(running.port());
        ASSERT_TRUE(client.send(std::string(TcpDebugServer::kMaxLineBytes, 'a')));
        EXPECT_EQ(client.read_line(100), std::nullopt);
        ASSERT_TRUE(client.send("a"));
        EXPECT_EQ(client.read_line(), kTooLong);
        EXPECT_TRUE(client.closed_by_peer());
    }
    // Complete lines before the long tail are answered first.
    LineClient client(running.port());
    ASSERT_TRUE(client.send("ping\n" + std::string(TcpDebugServer::kMaxLineBytes + 1, 'b')));
    EXPECT_EQ(client.read_line(), kPing);
    EXPECT_EQ(client.read_line(), kTooLong);
    EXPECT_TRUE(client.closed_by_peer());
    EXPECT_EQ(LineClient(running.port()).request("ping"), kPing);
}

// A web page can make a browser connect to 127.0.0.1; such a connection is
// closed at its first line, without a reply.
TEST(TcpDebugServer, HttpRequestsAreClosedWithoutReply) {
    Context context;
    std::atomic<int> offered{0};
    context.extension_handler = [&](const std::string&, std::string&) {
        ++offered;
        return false;
    };
    ServerThread running(context);
    const char* const first_lines[] = {
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "POST /x HTTP/1.1\r\nContent-Type: text/plain\r\n\r\n{\"cmd\":\"quit\"}\n",
        "PUT /\n",
        "HEAD /\n",
        "OPTIONS * HTTP/1.1\r\n",
        "{\"cmd\":\"ping\"} HTTP/1.0\n",
    };
    for (const char* request : first_lines) {
        LineClient client(running.port());
        ASSERT_TRUE(client.send(request));
        EXPECT_TRUE(client.closed_by_peer()) << request;
        EXPECT_EQ(client.read_line(0), std::nullopt) << request;
    }
    EXPECT_EQ(offered.load(), 0);

    // Only the first line counts; the server still serves.
    LineClient client(running.port());
    EXPECT_EQ(client.request("ping"), kPing);
    EXPECT_EQ(client.request("GET / HTTP/1.1"), kUnknown);
    EXPECT_EQ(offered.load(), 2);
}

TEST(TcpDebugServer, ClientLeavingMidReplyLeavesTheServerServing) {
    // More than the socket buffers take at once, so the send is still going.
    auto big = std::make_shared<std::string>(R"({"ok":true,"data":")");
    big->append(8 << 20, 'f').append("\"}");
    Context context;
    context.extension_handler = [big](const std::string& line, std::string& reply) {
        if (line != "big") return false;
        reply = *big;
        return true;
    };
    ServerThread running(context);
    {
        LineClient client(running.port());
        ASSERT_TRUE(client.send_line("big"));
        ASSERT_TRUE(client.input_waiting(2000));
        client.close();  // the server is still sending the reply
    }
    LineClient(running.port()).close();  // a client that sends nothing
    LineClient client(running.port());
    EXPECT_EQ(client.request("ping", 5000), kPing);
}

// A client that asks for replies and reads none of them holds the server
// only until its send gives up: the next client is served.
TEST(TcpDebugServer, ClientThatNeverReadsIsDroppedAfterTheTimeout) {
    auto big = std::make_shared<std::string>(R"({"ok":true,"data":")");
    big->append(8 << 20, 'f').append("\"}");
    Context context;
    context.extension_handler = [big](const std::string& line, std::string& reply) {
        if (line != "big") return false;
        reply = *big;
        return true;
    };
    ServerThread running(context, 300);
    LineClient stalled(running.port());
    ASSERT_TRUE(stalled.send_line("big"));
    const auto start = std::chrono::steady_clock::now();
    LineClient next(running.port());
    EXPECT_EQ(next.request("ping", 5000), kPing);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// A "cmd" member picks the command: a path named "quit" does not end the server.
TEST(TcpDebugServer, ArgumentValueNeverPicksTheCommand) {
    ServerThread running;
    LineClient client(running.port());
    EXPECT_EQ(client.request(R"({"cmd":"savestate_load","path":"quit"})"),
              R"({"ok":false,"error":"savestate_load callback not wired"})");
    EXPECT_EQ(client.request(R"({"path":"quit"})"), R"({"ok":true,"bye":true})");
    EXPECT_TRUE(client.closed_by_peer());
    EXPECT_TRUE(running.returns_within(1000));
}

}  // namespace
