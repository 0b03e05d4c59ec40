/* UDP ports for netplay sessions: free local ports to bind, and the port of
 * an endpoint text "host:port" read or rewritten. Compiles as C11 and as
 * C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_UDP_PORT_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_UDP_PORT_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LAUNCHER_UDP_DEFAULT_PORT 7777

/* The socket library's start-up: POSIX sockets need none, so 0 on the first
 * call (started now) and 1 after (already started). */
int lng_net_startup(void);
/* Whether a UDP socket can be bound to 0.0.0.0 at `port` (1..65535; the
 * socket is closed again at once). A port another socket holds is taken. */
bool launcher_udp_port_available(int port);
/* The first bindable port of `count` from `start` on (start outside
 * 1..65535: 7777; count 0 or less: 32), never past 65535; -1 when none. */
int launcher_udp_find_free_port(int start, int count);
/* "0.0.0.0:<port>" with the first bindable port of 7778..7809 into `buf`;
 * 0 on success, -1 when no port is free, buf is null, size is below 16 or
 * the text does not fit. */
int launcher_udp_prepare_guest_bind(char* buf, size_t size);
/* The number after the last ":" when it is a port 1..65535; 7777 for a null
 * or empty text, none, an empty or out-of-range number, or other text. */
int launcher_endpoint_port(const char* text);
/* Rewrites the text of the `size`-byte buffer as host ":" port, the host
 * being what stood before the last ":" (or the whole text) cut to 63
 * characters, "0.0.0.0" when empty. 0 on success; -1 for a null text, a size
 * below 4, a port outside 1..65535 or a result that does not fit (the text
 * is then unchanged). */
int launcher_endpoint_set_port(char* text, size_t size, int port);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
