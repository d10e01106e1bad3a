/*
 * Helpers the platform transports share: a bounded copy of the URL, the client id read from a
 * handshake reply, the common ending of a send, and the mapping from a mode to its IPv4 socket
 * kind and port for getaddrinfo. transport_ip_channel looks a mode up in a fixed table, and
 * transport_ip_resolve feeds that entry into the address lookup.
 */
#include "transport_connection_internal.h"

#include <string.h>

#include "transport_log.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace {

// Modes missing from this table, such as the signal and local service modes, have no network
// channel. Ports are strings because getaddrinfo takes the service as text.
const transport_ip_channel_t kIpChannels[] = {
    {TRANSPORT_MODE_DEVICE_DATA, SOCK_STREAM, IPPROTO_TCP, "4455"},
    {TRANSPORT_MODE_DEVICE_TIMESYNC, SOCK_DGRAM, IPPROTO_UDP, "4457"},
    {TRANSPORT_MODE_DEVICE_AUX, SOCK_STREAM, IPPROTO_TCP, "4459"},
    {TRANSPORT_MODE_RESEARCH_1, SOCK_STREAM, IPPROTO_TCP, "4453"},
    {TRANSPORT_MODE_RESEARCH_2, SOCK_STREAM, IPPROTO_TCP, "4454"},
};

}  // namespace

void transport_keep_url(char* url, size_t size, const char* text) {
    // Setting the terminator first means text that does not fit leaves the empty string.
    url[0] = '\0';
    size_t length = strnlen(text, size);
    // strnlen returns size when no terminator lies within size bytes. With size 256, a
    // 255-character text gives 255 and is copied with its terminator; a 256-character text gives
    // 256 and is not kept.
    if (length < size) {
        memcpy(url, text, length + 1);
    }
}

int32_t transport_reply_client_id(const uint8_t reply[4]) {
    int32_t id;
    // memcpy reads a reply that may not be 4-byte aligned, and the bytes keep the host's order
    // with no swap.
    memcpy(&id, reply, sizeof(id));
    return id;
}

transport_error_t transport_end_send(transport_t* transport, transport_error_t error, const char* file, int line,
                                     const char* function) {
    // Only a lost connection is closed. A time-out or any other failure leaves the transport
    // connected.
    if (error == TRANSPORT_ERROR_CONNECTION_FAILED) {
        transport->disconnect();
    }
    if (error != TRANSPORT_ERROR_NO_ERROR) {
        transport_log_failure(transport->log_callback, transport->log_user, file, line, error, function);
    }
    return error;
}

const transport_ip_channel_t* transport_ip_channel(transport_mode_t mode) {
    for (const transport_ip_channel_t& candidate : kIpChannels) {
        if (candidate.mode == mode) {
            return &candidate;
        }
    }
    return nullptr;
}

int transport_ip_resolve(const char* host, const transport_ip_channel_t* channel, struct addrinfo** found) {
    // IPv4 only, as the sockets are: unrestricted hints may give an IPv6
    // address first.
    struct addrinfo hints;
    // Zeroing leaves every hint field that is not set below at 0, including the flags.
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = channel->socket_type;
    hints.ai_protocol = channel->protocol;
    *found = nullptr;
    return getaddrinfo(host, channel->service, &hints, found);
}
