#include <atomic>
#include <thread>

#include "bench/bench.h"
#include "src/platform/sockets.h"
#include "src/runtime/diagnostics/tcp_debug_server.h"

// Round trips per second of one client that sends "ping" to the debug server
// over 127.0.0.1 and waits for each reply before the next request.
namespace {

using namespace korvane;

constexpr int kRoundTrips = 20000;

// Sends "ping" and reads the reply line; false when the connection failed.
bool ping(platform::Socket client) {
    if (!platform::socket_send_all(client, "ping\n")) return false;
    char reply[256];
    for (;;) {
        const i64 n = platform::socket_receive(client, reply, sizeof reply);
        if (n <= 0) return false;
        if (reply[n - 1] == '\n') return true;  // replies never hold a line feed before their end
    }
}

}  // namespace

KV_BENCH(debug_server_ping) {
    debug::TcpDebugServer server;
    std::atomic<bool> ended{false};
    std::thread serving([&] {
        server.run(0, {});  // prints its listening line
        ended.store(true);
    });
    while (server.bound_port() == 0 && !ended.load()) std::this_thread::yield();
    const platform::Socket client = platform::tcp_connect_loopback(server.bound_port());
    bool ok = client != platform::kNoSocket;
    const double seconds = kvbench::best_seconds(3, [&] {
        for (int i = 0; i < kRoundTrips && ok; ++i) ok = ping(client);
    });
    platform::socket_close(client);
    server.stop();
    serving.join();
    return {ok ? kRoundTrips / seconds : 0.0, "round trips/s", 10000};
}
