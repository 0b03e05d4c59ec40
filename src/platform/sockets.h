// TCP sockets on the loopback interface: a listener on 127.0.0.1, accepted
// connections, and the client end that tools and tests connect with; UDP
// sockets bound on every interface, for the netplay port checks. Handles
// are closed on exec, so a child process never inherits a connection, and no
// call here raises SIGPIPE.
#pragma once

#include <string_view>

#include "src/platform/types.h"

namespace korvane::platform {

using Socket = int;
inline constexpr Socket kNoSocket = -1;

// A new IPv4 stream socket with SO_REUSEADDR set; kNoSocket on failure.
Socket tcp_socket();

// Binds the socket to 127.0.0.1 and `port` (0: a free port of the system's
// choice). A port outside 0..65535 fails.
bool socket_bind_loopback(Socket socket, int port);

// A new IPv4 datagram socket, without SO_REUSEADDR (a port another socket
// holds cannot be bound); kNoSocket on failure.
Socket udp_socket();

// Binds the socket to 0.0.0.0 and `port`; a port outside 0..65535 fails.
bool socket_bind_any(Socket socket, int port);

bool socket_listen(Socket socket, int backlog);

// The local port the socket is bound to; 0 when it is not bound.
int socket_local_port(Socket socket);

// Waits for a connection on a listening socket; kNoSocket when the wait
// fails (a signal, a socket shut down by another thread, a full process).
Socket socket_accept(Socket listener);

// A connection to 127.0.0.1:`port`; kNoSocket when it is refused.
Socket tcp_connect_loopback(int port);

// Receives up to `size` bytes: the count, 0 once the peer closed its side,
// -1 on an error (a reset, a socket shut down). An interrupted call resumes.
i64 socket_receive(Socket socket, void* buffer, u64 size);

// Sends every byte, looping over short sends; false when the connection
// failed first (a peer that went away gives false, never a signal).
bool socket_send_all(Socket socket, std::string_view bytes);

// Makes a send that cannot go on for `timeout_ms` (the peer reads nothing
// and the system's buffers are full) fail instead of waiting for ever.
bool socket_set_send_timeout(Socket socket, int timeout_ms);

// Whether bytes (or the peer's close) can be received within `timeout_ms`
// (negative: no limit).
bool socket_wait_readable(Socket socket, int timeout_ms);

// Ends the connection in both directions: a receive or accept blocked on the
// socket in another thread returns. The handle stays open.
void socket_shutdown(Socket socket);

// Closes the handle (kNoSocket: nothing).
void socket_close(Socket socket);

}  // namespace korvane::platform
