// The "--tcp" session of the program as users run it: a client drives the
// key-echo image through the debug server while the guest runs on the
// executor thread, on the bridge and through the forced interpreter.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "src/platform/clock.h"
#include "src/platform/sockets.h"
#include "tests/game/session_e2e.h"
#include "tests/support/line_client.h"

namespace {

namespace platform = korvane::platform;

// A port nothing listens on at the moment.
int free_loopback_port() {
    const platform::Socket s = platform::tcp_socket();
    EXPECT_TRUE(platform::socket_bind_loopback(s, 0));
    const int port = platform::socket_local_port(s);
    platform::socket_close(s);
    return port;
}

// Connects to the program once it listens (it starts in a child process).
std::optional<std::string> connect_and_ping(std::unique_ptr<kvtest::LineClient>& client, int port) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        client = std::make_unique<kvtest::LineClient>(port);
        if (client->connected()) return client->request(R"({"cmd":"ping"})", 10000);
        platform::sleep_ns(10'000'000);
    }
    return std::nullopt;
}

// The halfword of `data` (hex digits, little-endian) at byte `at`.
unsigned halfword(const std::string& reply, size_t at) {
    const size_t data = reply.find("\"data\":\"") + 8;
    return static_cast<unsigned>(std::stoul(reply.substr(data + 2 * at + 2, 2) + reply.substr(data + 2 * at, 2), nullptr, 16));
}

TEST(DebugServerE2e, ClientDrivesTheGuestAndTheSessionTearsDown) {
    for (const char* forced : {"0", "1"}) {
        SCOPED_TRACE(std::string("KORVANE_FORCE_INTERP=") + forced);
        e2e::Scratch s;
        const std::string rom = kvtest::rom_path("runner_key_echo");
        const std::string state = s.file("served.state");
        kvtest::ChildResult served;
        int port = free_loopback_port();
        std::unique_ptr<kvtest::LineClient> client;
        std::optional<std::string> pong;
        for (int tries = 0; tries < 2 && !pong; ++tries) {  // once more when another program took the port
            std::thread program([&] {
                served = s.run(s.boot(rom, {"--no-window", "--tcp", std::to_string(port)}), {{"KORVANE_FORCE_INTERP", forced}});
            });
            pong = connect_and_ping(client, port);
            if (!pong) {
                program.join();
                port = free_loopback_port();
                continue;
            }
            EXPECT_EQ(*pong, R"({"ok":true,"who":"korvane_native"})");
            const std::string ran = client->request(R"({"cmd":"run_frames","n":10,"keyinput":1022})").value_or("");
            EXPECT_EQ(ran.rfind(R"({"ok":true,"frames":10,"frame":)", 0), 0u) << ran;
            // The guest saw the keys at its latest frame: they were set on its own thread.
            const std::string counter = client->request(R"({"cmd":"read_ewram","addr":33554432,"len":4})").value_or("");
            const unsigned frame = halfword(counter, 0);
            EXPECT_GE(frame, 8u) << counter;
            const std::string log = client->request(R"({"cmd":"read_ewram","addr":33554448,"len":512})").value_or("");
            EXPECT_EQ(halfword(log, 2 * (frame & 255)), 0x3FEu) << log;
            EXPECT_NE(client->request(R"({"cmd":"registers"})").value_or("").find("\"ok\":true"), std::string::npos);
            EXPECT_NE(client->request(R"({"cmd":"read_iwram","addr":50331648,"len":16})").value_or("").find("\"ok\":true"),
                      std::string::npos);
            EXPECT_NE(client->request(R"({"cmd":"audio_state"})").value_or("").find("\"ok\":true"), std::string::npos);
            EXPECT_NE(client->request(R"({"cmd":"irq_cap"})").value_or("").find("\"ok\":true"), std::string::npos);
            // Through the extension handler.
            EXPECT_NE(client->request(R"({"cmd":"touch_status"})").value_or("").find("\"ok\":true"), std::string::npos);
            EXPECT_EQ(client->request(R"({"cmd":"mod_cheats"})").value_or(""),
                      R"({"ok":true,"active":false,"frames_applied":0,"cheats":[]})");
            const std::string status = client->request(R"({"cmd":"run_status"})").value_or("");
            EXPECT_NE(status.find(R"("run":"paused","parked":true)"), std::string::npos) << status;
            EXPECT_EQ(client->request(R"({"cmd":"savestate_save","path":")" + state + "\"}").value_or(""),
                      R"({"ok":true,"saved":")" + state + "\"}");
            EXPECT_EQ(client->request(R"({"cmd":"quit"})").value_or(""), R"({"ok":true,"bye":true})");
            program.join();
        }
        ASSERT_TRUE(pong) << served.err;
        EXPECT_EQ(served.exit_code, 0) << served.err;
        ASSERT_TRUE(std::filesystem::exists(state));

        const auto loaded = s.run(s.boot(rom, {"--no-window", "--frames", "1", "--load-state", state}),
                                  {{"KORVANE_FORCE_INTERP", forced}});
        EXPECT_EQ(loaded.exit_code, 0) << loaded.err;
        EXPECT_TRUE(e2e::contains(loaded.out, "savestate_loaded path=\"" + state + "\"")) << loaded.out;
    }
}

// A windowed session with the observing server: reads answer, a state save
// is carried out between frames, pause holds the frame loop, and commands
// that would change the machine from the server's thread are refused. The
// paced session would last ten seconds; it is ended (as the system ends a
// program) once the client has finished.
TEST(DebugServerE2e, ObservingServerBesideThePacedWindow) {
    for (const char* forced : {"0", "1"}) {
        SCOPED_TRACE(std::string("KORVANE_FORCE_INTERP=") + forced);
        e2e::Scratch s;
        s.without_fast_boot();
        const std::string state = s.file("observed.state");
        kvtest::ChildResult served;
        int port = free_loopback_port();
        std::unique_ptr<kvtest::LineClient> client;
        std::optional<std::string> pong;
        for (int tries = 0; tries < 2 && !pong; ++tries) {
            const std::unique_ptr<kvtest::RunningProgram> program =
                s.start(s.boot(kvtest::rom_path("runner_key_echo"),
                               {"--window", "--frames", "600", "--tcp-observe", std::to_string(port)}),
                        e2e::dummy_with({{"KORVANE_FORCE_INTERP", forced}}));
            pong = connect_and_ping(client, port);
            if (!pong) {
                served = program->wait();
                port = free_loopback_port();
                continue;
            }
            std::string status = client->request(R"({"cmd":"run_status"})").value_or("");
            EXPECT_NE(status.find(R"("run":"windowed","parked":false)"), std::string::npos) << status;
            EXPECT_NE(client->request(R"({"cmd":"read_ewram","addr":33554432,"len":4})").value_or("").find("\"ok\":true"),
                      std::string::npos);
            EXPECT_EQ(client->request(R"({"cmd":"savestate_save","path":")" + state + "\"}").value_or(""),
                      R"({"ok":true,"saved":")" + state + "\"}");
            for (const char* refused : {R"({"cmd":"write_mem","addr":33554432,"data":"00"})",
                                        R"({"cmd":"set_keyinput","value":1022})", R"({"cmd":"run_frames","n":1})",
                                        R"({"cmd":"audio_samples","n":16})"}) {
                EXPECT_EQ(client->request(refused).value_or(""),
                          R"({"ok":false,"error":"not available in observe mode"})")
                    << refused;
            }
            client->request(R"({"cmd":"pause"})");
            for (int i = 0; i < 500 && status.find(R"("run":"paused")") == std::string::npos; ++i) {
                platform::sleep_ns(10'000'000);
                status = client->request(R"({"cmd":"run_status"})").value_or("");
            }
            EXPECT_NE(status.find(R"("run":"paused","parked":true)"), std::string::npos) << status;
            status = client->request(R"({"cmd":"resume"})").value_or("");
            client->close();
            program->terminate();
            served = program->wait();
        }
        ASSERT_TRUE(pong) << served.err;
        EXPECT_EQ(served.exit_code, 0) << served.err;
        EXPECT_TRUE(e2e::contains(served.err, "[korvane:runtime] windowed observe TCP on 127.0.0.1:" +
                                                  std::to_string(port) + " (reads, touch_*, game commands"))
            << served.err;
        EXPECT_TRUE(e2e::contains(served.out, "observer_savestate_saved path=\"" + state + "\" ok=1")) << served.out;
        EXPECT_TRUE(std::filesystem::exists(state));
    }
}

TEST(DebugServerE2e, ObservePortFromTheEnvironment) {
    const struct {
        const char* value;
        bool serves;
    } cases[] = {{nullptr, true}, {"70000", false}};
    for (const auto& c : cases) {
        e2e::Scratch s;
        s.without_fast_boot();
        const std::string port = c.value != nullptr ? c.value : std::to_string(free_loopback_port());
        SCOPED_TRACE("KORVANE_TCP_OBSERVE=" + port);
        const auto r = s.run(s.boot(kvtest::rom_path("runner_key_echo"), {"--window", "--uncapped", "--frames", "5"}),
                             e2e::dummy_with({{"KORVANE_TCP_OBSERVE", port}}));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(e2e::contains(r.err, "[korvane:runtime] windowed observe TCP on 127.0.0.1:" + port), c.serves) << r.err;
    }
}

// A server that cannot start still tears the session down as usual: the
// exit dumps are written, and the session ends with 1.
TEST(DebugServerE2e, PortHeldElsewhereEndsTheSessionWithExitOne) {
    const platform::Socket holder = platform::tcp_socket();
    ASSERT_TRUE(platform::socket_bind_loopback(holder, 0));
    ASSERT_TRUE(platform::socket_listen(holder, 1));
    const int port = platform::socket_local_port(holder);
    e2e::Scratch s;
    const std::string dump = s.file("held_iwram.bin");
    const auto r = s.run(s.boot(kvtest::rom_path("runner_key_echo"), {"--no-window", "--tcp", std::to_string(port)}),
                         {{"KORVANE_IWRAM_DUMP", dump}});
    platform::socket_close(holder);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(e2e::contains(r.err, "tcp_debug_server: bind 127.0.0.1:" + std::to_string(port) + " failed")) << r.err;
    EXPECT_EQ(kvtest::read_bytes(dump).size(), 32768u) << "the teardown wrote the exit dump";
}

}  // namespace
