// What the transports of every platform share (transport_socket_posix.cpp,
// transport_tcp_win.cpp, transport_pipe_win.cpp): the URL each keeps, the
// client id of a handshake, how a send ends, and the network channel of a
// mode with its address lookup.
#ifndef KORVI_TRANSPORT_CONNECTION_INTERNAL_H
#define KORVI_TRANSPORT_CONNECTION_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "transport.h"

struct addrinfo;

// How a send on a connected transport ends: a lost connection is closed, so
// that its owner sees it gone, and every failure is logged (file and line are
// the caller's).
transport_error_t transport_end_send(transport_t* transport, transport_error_t error, const char* file, int line,
                                     const char* function);

// Keeps the URL in `url` (`size` bytes). A URL too long to keep is kept as the
// empty string, which no scheme matches.
void transport_keep_url(char* url, size_t size, const char* text);

// The client id a service answers a handshake with: 4 bytes in the host's order.
int32_t transport_reply_client_id(const uint8_t reply[4]);

// A network connection of a mode: socket kind and service.
struct transport_ip_channel_t {
    transport_mode_t mode;
    int socket_type;
    int protocol;
    const char* service;
};

// The channel of a mode; nullptr for a mode with no network connection.
const transport_ip_channel_t* transport_ip_channel(transport_mode_t mode);

// The IPv4 addresses of `host` for the channel, as getaddrinfo gives them:
// 0 or its error; what it finds is for freeaddrinfo.
int transport_ip_resolve(const char* host, const transport_ip_channel_t* channel, struct addrinfo** found);

#endif
