/*
 * Implements the IPv4 TCP and UDP transport on Winsock. connect checks the prefix, resolves the
 * host and tries each address in turn. A stream socket connects and waits for FD_CONNECT, while a
 * datagram socket stays unconnected and keeps the peer address for sendto and for filtering in
 * receive. Two events drive waiting: network_event, bound with WSAEventSelect, and cancel_event,
 * which cancel_wait sets from another thread. Reading the network events resets network_event, so
 * read_pending and peer_closed carry what was seen, and wait sets the event again while
 * read_pending stays set.
 */
#include "transport_tcp_win.h"

#include <ws2tcpip.h>

#include <string.h>

#include "transport_connection_internal.h"
#include "transport_io_win.h"
#include "transport_log.h"

static const char* const kFile = "transport_tcp_windows";

namespace {

// Either prefix is accepted, and everything after the last '/' is taken as the host.
const char* const kSchemes[] = {"vam-tcp://", "knrp-tcp://"};

bool has_scheme(const char* url) {
    for (const char* scheme : kSchemes) {
        if (strncmp(url, scheme, strlen(scheme)) == 0) {
            return true;
        }
    }
    return false;
}

// Only these two modes run the mode and process id handshake over TCP.
bool is_research_mode(transport_mode_t mode) {
    return mode == TRANSPORT_MODE_RESEARCH_1 || mode == TRANSPORT_MODE_RESEARCH_2;
}

// Errors that say the connection is gone.
bool connection_lost(int error) {
    // These become TRANSPORT_ERROR_CONNECTION_FAILED in send and receive; other errors are
    // internal.
    return error == WSAECONNABORTED || error == WSAECONNRESET || error == WSAENOTCONN || error == WSAETIMEDOUT ||
           error == WSAESHUTDOWN || error == WSAENETRESET;
}

// True for any address whose first byte is 127. ntohl is needed because s_addr is stored in
// network byte order.
bool loopback(const sockaddr_in& address) { return (ntohl(address.sin_addr.s_addr) >> 24) == 127; }

// Address and port only (the padding of an address need not match). Any
// loopback address stands for this machine: a local peer's replies may
// carry another loopback source than the one it was reached at (seen under
// Wine, which sends from 127.0.0.1 whatever loopback address was bound).
bool same_peer(const struct sockaddr_storage& from, int from_length, const struct sockaddr_storage& peer) {
    // A sender shorter than a sockaddr_in, or one that is not IPv4, never matches, so receive
    // drops its datagram.
    if (from_length < static_cast<int>(sizeof(sockaddr_in)) || from.ss_family != AF_INET) {
        return false;
    }
    const sockaddr_in& a = reinterpret_cast<const sockaddr_in&>(from);
    const sockaddr_in& b = reinterpret_cast<const sockaddr_in&>(peer);
    // Ports must be equal. Addresses must be equal too, unless both are loopback.
    return a.sin_port == b.sin_port && (a.sin_addr.s_addr == b.sin_addr.s_addr || (loopback(a) && loopback(b)));
}

}  // namespace

// Sets only the URL and empty handles; connect makes the socket and events.
transport_tcp_t::transport_tcp_t(const char* text)
    : socket_handle(INVALID_SOCKET),
      network_event(nullptr),
      cancel_event(nullptr),
      client_id(0),
      datagram(0),
      peer_closed(0),
      read_pending(0) {
    transport_keep_url(url, sizeof(url), text);
}

// disconnect runs first, so the socket and events are released before WSACleanup.
transport_tcp_t::~transport_tcp_t() {
    disconnect();
    WSACleanup();
}

transport_error_t transport_tcp_t::connect(transport_mode_t mode, uint64_t timeout_us) {
    // Connecting again must not leak what the previous connection left open.
    disconnect();
    // client_id and read_pending are cleared here because disconnect leaves them as they are.
    client_id = 0;
    read_pending = 0;
    if (!has_scheme(url)) {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INVALID_PARAMETER, "transport_tcp_t::connect");
        return TRANSPORT_ERROR_INVALID_PARAMETER;
    }
    const char* host = strrchr(url, '/') + 1;
    if (*host == '\0') {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INVALID_PARAMETER, "transport_tcp_t::connect");
        return TRANSPORT_ERROR_INVALID_PARAMETER;
    }
    transport_error_t error = open_socket(mode, host, timeout_us);
    // Only research modes exchange mode and process id; other modes are ready once the socket is
    // open.
    if (error == TRANSPORT_ERROR_NO_ERROR && is_research_mode(mode)) {
        error = research_handshake(mode);
    }
    if (error != TRANSPORT_ERROR_NO_ERROR) {
        disconnect();
        TRANSPORT_LOG(this, kFile, error, "transport_tcp_t::connect");
        return error;
    }
    // Data (or the close) that came with the connection had its network event
    // read here: read_pending wakes the first wait.
    return TRANSPORT_ERROR_NO_ERROR;
}

// A mode with no IP channel is an invalid parameter. When lookup fails, the resolver's code is
// logged.
transport_error_t transport_tcp_t::open_socket(transport_mode_t mode, const char* host, uint64_t timeout_us) {
    const transport_ip_channel_t* channel = transport_ip_channel(mode);
    if (channel == nullptr) {
        return TRANSPORT_ERROR_INVALID_PARAMETER;
    }
    struct addrinfo* found = nullptr;
    int resolved = transport_ip_resolve(host, channel, &found);
    if (resolved != 0 || found == nullptr) {
        transport_log_code(this, "Error getting address: %i", resolved);
        return TRANSPORT_ERROR_INTERNAL;
    }
    // datagram is set before the attempts because try_address uses it to choose the events to
    // select and whether to connect.
    datagram = channel->socket_type == SOCK_DGRAM;
    transport_error_t error = TRANSPORT_ERROR_INTERNAL;
    // Addresses are tried in resolution order, each failure closing its socket before the next,
    // and the last attempt's error is returned. Events made by the first attempt are reused by
    // later ones.
    for (const struct addrinfo* address = found; address != nullptr; address = address->ai_next) {
        error = try_address(address, timeout_us);
        if (error == TRANSPORT_ERROR_NO_ERROR) {
            break;
        }
        close_socket();
    }
    freeaddrinfo(found);
    return error;
}

// Opens a non-blocking socket and selects its events onto network_event. It then either stores the
// peer (datagram) or connects and waits up to timeout_us for FD_CONNECT.
transport_error_t transport_tcp_t::try_address(const struct addrinfo* address, uint64_t timeout_us) {
    socket_handle = ::socket(AF_INET, address->ai_socktype, address->ai_protocol);
    if (socket_handle == INVALID_SOCKET) {
        transport_log_code(this, "Error creating socket: %i", WSAGetLastError());
        return TRANSPORT_ERROR_INTERNAL;
    }
    u_long non_blocking = 1;
    if (ioctlsocket(socket_handle, FIONBIO, &non_blocking) != 0) {
        transport_log_code(this, "Error setting socket to non-blocking: %i", WSAGetLastError());
        return TRANSPORT_ERROR_INTERNAL;
    }
    if (network_event == nullptr) {
        network_event = WSACreateEvent();
    }
    if (cancel_event == nullptr) {
        // cancel_event is manual-reset and starts unset, so a cancel stays signalled until consume
        // resets it.
        cancel_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    if (network_event == WSA_INVALID_EVENT || cancel_event == nullptr) {
        // An invalid network event is stored as nullptr, so disconnect does not close it; a cancel
        // event that was created is kept for disconnect.
        network_event = network_event == WSA_INVALID_EVENT ? nullptr : network_event;
        return TRANSPORT_ERROR_INTERNAL;
    }
    // Clears any signal left by an earlier address before events are selected again.
    WSAResetEvent(network_event);
    // A datagram socket never connects or closes, so only FD_READ is asked for.
    const long selected = datagram ? FD_READ : FD_CONNECT | FD_READ | FD_CLOSE;
    if (WSAEventSelect(socket_handle, network_event, selected) != 0) {
        transport_log_code(this, "Error selecting event: %i", WSAGetLastError());
        return TRANSPORT_ERROR_INTERNAL;
    }
    if (datagram) {
        // Not connected: a connected datagram socket drops a local peer's
        // replies that come from another loopback address (see same_peer).
        // Datagrams go to the peer with sendto, and receive drops those from
        // anyone else, as a connected socket would.
        if (address->ai_addrlen > sizeof(peer_address)) {
            return TRANSPORT_ERROR_INTERNAL;
        }
        memcpy(&peer_address, address->ai_addr, address->ai_addrlen);
        peer_length = static_cast<int>(address->ai_addrlen);
        return TRANSPORT_ERROR_NO_ERROR;
    }
    if (::connect(socket_handle, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0) {
        return TRANSPORT_ERROR_NO_ERROR;
    }
    int failure = WSAGetLastError();
    // WSAEWOULDBLOCK is the normal answer of a non-blocking connect; anything else fails this
    // address.
    if (failure != WSAEWOULDBLOCK) {
        transport_log_code(this, "Error connecting socket: %i", failure);
        return TRANSPORT_ERROR_INTERNAL;
    }
    const uint64_t deadline = transport_clock_us() + timeout_us;
    for (;;) {
        const uint64_t now = transport_clock_us();
        DWORD waited = WaitForSingleObject(network_event, transport_wait_ms(now >= deadline ? 0 : deadline - now));
        // Running out of time is reported as a failed connection, and open_socket moves on to the
        // next address.
        if (waited == WAIT_TIMEOUT) {
            return TRANSPORT_ERROR_CONNECTION_FAILED;
        }
        if (waited != WAIT_OBJECT_0) {
            transport_log_code(this, "Wait error: %i", static_cast<int>(GetLastError()));
            return TRANSPORT_ERROR_INTERNAL;
        }
        // Enumerating resets network_event, so read and close events that come with the connection
        // are kept in the flags instead of being lost.
        WSANETWORKEVENTS events;
        if (WSAEnumNetworkEvents(socket_handle, network_event, &events) != 0) {
            return TRANSPORT_ERROR_INTERNAL;
        }
        if (events.lNetworkEvents & FD_CLOSE) {
            peer_closed = 1;
        }
        if (events.lNetworkEvents & (FD_READ | FD_CLOSE)) {
            read_pending = 1;
        }
        if (events.lNetworkEvents & FD_CONNECT) {
            // FD_CONNECT carries the connect's own result, and a nonzero code fails this address.
            return events.iErrorCode[FD_CONNECT_BIT] == 0 ? TRANSPORT_ERROR_NO_ERROR : TRANSPORT_ERROR_INTERNAL;
        }
    }
}

// Sends mode and process id as two 32-bit integers in host byte order, then reads the 4-byte reply
// that transport_reply_client_id turns into client_id. Any read failure is reported as internal.
transport_error_t transport_tcp_t::research_handshake(transport_mode_t mode) {
    int32_t hello[2] = {static_cast<int32_t>(mode), static_cast<int32_t>(GetCurrentProcessId())};
    transport_error_t error = send_all(reinterpret_cast<const uint8_t*>(hello), sizeof(hello));
    if (error != TRANSPORT_ERROR_NO_ERROR) {
        TRANSPORT_LOG(this, kFile, error, "transport_tcp_t::nrp_handshake");
        return error;
    }
    // Exactly 4 bytes, which may come in pieces, within a second.
    uint8_t reply[4];
    error = read_exactly(reply, sizeof(reply), TRANSPORT_TCP_HANDSHAKE_TIMEOUT_US);
    if (error != TRANSPORT_ERROR_NO_ERROR) {
        TRANSPORT_LOG(this, kFile, error, "transport_tcp_t::nrp_handshake");
        return TRANSPORT_ERROR_INTERNAL;
    }
    client_id = transport_reply_client_id(reply);
    return TRANSPORT_ERROR_NO_ERROR;
}

// Tries recv before waiting, so bytes already queued are taken at once. A recv of 0, or an error
// other than WSAEWOULDBLOCK, means the connection is gone.
transport_error_t transport_tcp_t::read_exactly(uint8_t* out, size_t length, uint64_t timeout_us) {
    const uint64_t deadline = transport_clock_us() + timeout_us;
    size_t got = 0;
    while (got < length) {
        int result = ::recv(socket_handle, reinterpret_cast<char*>(out + got), static_cast<int>(length - got), 0);
        if (result > 0) {
            got += static_cast<size_t>(result);
            continue;
        }
        if (result == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
            return TRANSPORT_ERROR_CONNECTION_FAILED;
        }
        const uint64_t now = transport_clock_us();
        if (now >= deadline) {
            return TRANSPORT_ERROR_TIMED_OUT;
        }
        // Enumerating after the wait resets network_event and records FD_READ and FD_CLOSE, so the
        // next wait still knows data may remain.
        if (WaitForSingleObject(network_event, transport_wait_ms(deadline - now)) == WAIT_OBJECT_0) {
            read_network_events();
        }
    }
    return TRANSPORT_ERROR_NO_ERROR;
}

transport_error_t transport_tcp_t::send_all(const uint8_t* data, uint64_t length) {
    // The system may take only part of a buffer: send in pieces until all is
    // gone, waiting for room no longer than the deadline.
    const uint64_t deadline = transport_clock_us() + TRANSPORT_TCP_SEND_DEADLINE_US;
    uint64_t sent = 0;
    while (sent < length) {
        uint64_t piece = length - sent;
        // Each resend starts where the last one stopped; in stream mode no call passes more than
        // TRANSPORT_TCP_SEND_PIECE bytes.
        if (piece > TRANSPORT_TCP_SEND_PIECE) {
            piece = TRANSPORT_TCP_SEND_PIECE;
        }
        const char* bytes = reinterpret_cast<const char*>(data + sent);
        int result = datagram ? ::sendto(socket_handle, bytes, static_cast<int>(length), 0,
                                         reinterpret_cast<const sockaddr*>(&peer_address), peer_length)
                              : ::send(socket_handle, bytes, static_cast<int>(piece), 0);
        if (result > 0) {
            sent += static_cast<uint64_t>(result);
            continue;
        }
        int failure = WSAGetLastError();
        // Only a full buffer is retried; any other failure ends the send.
        if (result == SOCKET_ERROR && failure == WSAEWOULDBLOCK) {
            const uint64_t now = transport_clock_us();
            if (now >= deadline) {
                // The peer keeps the connection open but reads nothing.
                TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_TIMED_OUT, "transport_tcp_t::send");
                return TRANSPORT_ERROR_CONNECTION_FAILED;
            }
            // Room to write, waited for without touching the network event
            // that the owner's waits rely on.
            const uint64_t left = deadline - now;
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(socket_handle, &writable);
            struct timeval limit;
            // The time left is split for select; e.g. 2500000 us left gives 2 s and 500000 us.
            // select's result is ignored, and the next send shows whether there is room.
            limit.tv_sec = static_cast<long>(left / 1000000u);
            limit.tv_usec = static_cast<long>(left % 1000000u);
            select(0, nullptr, &writable, nullptr, &limit);
            continue;
        }
        if (connection_lost(failure)) {
            return TRANSPORT_ERROR_CONNECTION_FAILED;
        }
        transport_log_code(this, "Error sending to socket: %i", failure);
        return TRANSPORT_ERROR_INTERNAL;
    }
    return TRANSPORT_ERROR_NO_ERROR;
}

// The client argument is ignored, since this transport has one peer.
transport_error_t transport_tcp_t::send(const void* data, uint64_t length, int) {
    if (socket_handle == INVALID_SOCKET) {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_CONNECTION_FAILED, "transport_tcp_t::send");
        return TRANSPORT_ERROR_CONNECTION_FAILED;
    }
    transport_error_t error = send_all(static_cast<const uint8_t*>(data), length);
    return transport_end_send(this, error, kFile, __LINE__, "transport_tcp_t::send");
}

// Returns one chunk of up to TRANSPORT_TCP_RECEIVE_SIZE bytes in receive_buffer; a zero length
// with no error means nothing usable arrived.
transport_error_t transport_tcp_t::receive(uint64_t* length, void** data, int* client) {
    *length = 0;
    *data = nullptr;
    if (client != nullptr) {
        *client = -1;
    }
    if (socket_handle == INVALID_SOCKET) {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_CONNECTION_FAILED, "transport_tcp_t::receive");
        return TRANSPORT_ERROR_CONNECTION_FAILED;
    }
    int result = 0;
    if (datagram) {
        struct sockaddr_storage from;
        int from_length = sizeof(from);
        // Datagrams are read with recvfrom so the sender can be checked against the stored peer.
        result = ::recvfrom(socket_handle, reinterpret_cast<char*>(receive_buffer), TRANSPORT_TCP_RECEIVE_SIZE, 0,
                            reinterpret_cast<sockaddr*>(&from), &from_length);
        if (result >= 0 && !same_peer(from, from_length, peer_address)) {
            return TRANSPORT_ERROR_NO_ERROR;  // not from the device
        }
    } else {
        result = ::recv(socket_handle, reinterpret_cast<char*>(receive_buffer), TRANSPORT_TCP_RECEIVE_SIZE, 0);
    }
    if (result > 0) {
        // More may follow in the socket (and the end, once the close was
        // seen): read_pending stays set until a receive finds it empty.
        *length = static_cast<uint64_t>(result);
        *data = receive_buffer;
        return TRANSPORT_ERROR_NO_ERROR;
    }
    if (result == 0 && datagram) {
        return TRANSPORT_ERROR_NO_ERROR;  // an empty datagram carries nothing
    }
    int failure = result == 0 ? 0 : WSAGetLastError();
    // A stream is over when recv returns 0, when the error says the connection was lost, or when
    // the close was seen and nothing is left to read.
    if (result == 0 || connection_lost(failure) || (failure == WSAEWOULDBLOCK && peer_closed && !datagram)) {
        disconnect();
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_CONNECTION_FAILED, "transport_tcp_t::receive");
        return TRANSPORT_ERROR_CONNECTION_FAILED;
    }
    if (failure == WSAEWOULDBLOCK) {
        read_pending = 0;  // drained: the socket posts the next read event
        return TRANSPORT_ERROR_NO_ERROR;
    }
    // An interrupted or busy call, or an oversized datagram, returns nothing and no error; the
    // truncated datagram is not handed on.
    if (failure == WSAEINTR || failure == WSAEINPROGRESS || failure == WSAEMSGSIZE) {
        return TRANSPORT_ERROR_NO_ERROR;
    }
    transport_log_code(this, "Error receiving from socket: %i", failure);
    TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, "transport_tcp_t::receive");
    return TRANSPORT_ERROR_INTERNAL;
}

// Reading the events resets network_event. FD_CLOSE also sets read_pending so that a receive finds
// the close, and a failed enumeration leaves both flags as they were.
void transport_tcp_t::read_network_events() {
    WSANETWORKEVENTS events;
    if (WSAEnumNetworkEvents(socket_handle, network_event, &events) != 0) {
        return;
    }
    if (events.lNetworkEvents & FD_CLOSE) {
        peer_closed = 1;
    }
    if (events.lNetworkEvents & (FD_READ | FD_CLOSE)) {
        read_pending = 1;
    }
}

// WSAEventSelect posts a read event again only after a receive, so while read_pending is set the
// event is set by hand; the wait then returns at once instead of sleeping on data already queued.
void transport_tcp_t::arm_wait() {
    if (read_pending && network_event != nullptr) {
        SetEvent(network_event);
    }
}

// cancel_event is manual-reset and must be reset here, or every later wait would return at once. A
// network wake records its events.
void transport_tcp_t::consume(HANDLE signalled) {
    if (signalled == cancel_event) {
        ResetEvent(cancel_event);
    } else if (signalled == network_event) {
        read_network_events();
    }
}

transport_error_t transport_tcp_t::wait(uint64_t timeout_us) {
    if (socket_handle == INVALID_SOCKET) {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_CONNECTION_FAILED, "transport_tcp_t::wait");
        return TRANSPORT_ERROR_CONNECTION_FAILED;
    }
    arm_wait();
    HANDLE handles[2] = {network_event, cancel_event};
    // Either handle ending the wait counts as success, its index choosing what consume resets; the
    // caller receives to learn whether data came.
    DWORD result = WaitForMultipleObjects(2, handles, FALSE, transport_wait_ms(timeout_us));
    if (result == WAIT_OBJECT_0 || result == WAIT_OBJECT_0 + 1) {
        consume(handles[result - WAIT_OBJECT_0]);
        return TRANSPORT_ERROR_NO_ERROR;
    }
    if (result == WAIT_TIMEOUT) {
        return TRANSPORT_ERROR_TIMED_OUT;
    }
    if (result == WAIT_FAILED) {
        transport_log_code(this, "Wait error: %i", static_cast<int>(GetLastError()));
    } else {
        transport_log_code(this, "Select error: %i", static_cast<int>(result));
    }
    TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, "transport_tcp_t::wait");
    return TRANSPORT_ERROR_INTERNAL;
}

transport_error_t transport_tcp_t::cancel_wait() {
    // Called from another thread, which must not close what the waiting
    // thread waits on: a failure is only reported.
    if (cancel_event == nullptr || !SetEvent(cancel_event)) {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, "transport_tcp_t::cancel_wait");
        return TRANSPORT_ERROR_INTERNAL;
    }
    return TRANSPORT_ERROR_NO_ERROR;
}

// Sets socket_handle back to INVALID_SOCKET, so a second call does nothing.
void transport_tcp_t::close_socket() {
    if (socket_handle != INVALID_SOCKET) {
        shutdown(socket_handle, SD_BOTH);
        closesocket(socket_handle);
        socket_handle = INVALID_SOCKET;
    }
}

// peer_closed is cleared, but read_pending and client_id are left for connect to clear.
transport_error_t transport_tcp_t::disconnect() {
    close_socket();
    if (network_event != nullptr) {
        WSACloseEvent(network_event);
        network_event = nullptr;
    }
    if (cancel_event != nullptr) {
        CloseHandle(cancel_event);
        cancel_event = nullptr;
    }
    peer_closed = 0;
    return TRANSPORT_ERROR_NO_ERROR;
}

// Half-closes sending, so the peer sees the end while receives go on; with no socket it does
// nothing.
transport_error_t transport_tcp_t::disconnect_send() {
    if (socket_handle != INVALID_SOCKET && shutdown(socket_handle, SD_SEND) != 0) {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, "transport_tcp_t::disconnect_send");
        return TRANSPORT_ERROR_INTERNAL;
    }
    return TRANSPORT_ERROR_NO_ERROR;
}
