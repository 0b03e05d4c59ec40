// A line client of the debug protocol over 127.0.0.1: connect, send bytes or
// a line, read one reply line with a time-out, see the server close.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/platform/sockets.h"

namespace kvtest {

class LineClient {
public:
    explicit LineClient(int port);
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool connected() const { return socket_ != korvane::platform::kNoSocket; }

    // Sends the bytes as they are; false when the connection failed.
    bool send(std::string_view bytes);
    // Sends the line and a line feed.
    bool send_line(std::string_view line) { return send(std::string(line) + "\n"); }

    // The next line the server sent, without its line feed; nothing when none
    // is complete within the time-out or the server closed first.
    std::optional<std::string> read_line(int timeout_ms = 2000);

    // Sends the line and reads the reply.
    std::optional<std::string> request(std::string_view line, int timeout_ms = 2000);

    // Whether bytes from the server (or its close) are waiting, within the
    // time-out; nothing is read.
    bool input_waiting(int timeout_ms);

    // Whether the server ends the connection within the time-out (a reset
    // counts); what it sent before is kept for read_line.
    bool closed_by_peer(int timeout_ms = 2000);

    // Closes this end.
    void close();

private:
    // Receives once within the time-out: false on time-out, close or error.
    bool receive_some(int timeout_ms);

    korvane::platform::Socket socket_ = korvane::platform::kNoSocket;
    std::string pending_;
    bool peer_closed_ = false;
};

}  // namespace kvtest
