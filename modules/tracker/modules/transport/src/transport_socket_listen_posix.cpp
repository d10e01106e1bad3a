// The listening side of the socket transport, for local services that accept
// "korvi-fcsp://" and "korvi-nrp://" connections. Clients live in a table
// placed in the caller's area after the receive buffer.
#include "transport_io_posix.h"
#include "transport_local_address.h"
#include "transport_log.h"
#include "transport_socket_posix.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static const char* const kFile = "transport_socket_posix";

namespace {

// A slot whose mode is -1 has not finished its handshake yet; drop_client puts slots back to this
// value.
const int kModeUnknown = -1;
// Values are in microseconds: 5 ms for the 4-byte mode, and a further 1 ms for the process id that
// follows.
const uint64_t kModeWaitUs = 5000;
const uint64_t kProcessIdWaitUs = 1000;
const int kListenBacklog = 128;

struct listen_scheme_t {
    const char* prefix;
    // The same value goes to every client of the scheme: 1 for fcsp and 2 for nrp.
    int client_id;  // handed to every client in the handshake reply
};

const listen_scheme_t kListenSchemes[] = {
    {"korvi-fcsp://", 1},
    {"korvi-nrp://", 2},
};

// Reads until want bytes are in the buffer: 1 complete, 0 the deadline
// passed first, -1 the client closed or failed.
int read_until(int fd, uint8_t* buffer, size_t want, size_t* got, uint64_t deadline) {
    // got counts bytes already in the buffer and may start above 0, so a caller can hand over a
    // partial read. For example, after 2 of 4 mode bytes, only 2 more are requested.
    while (*got < want) {
        ssize_t result = ::recv(fd, buffer + *got, want - *got, 0);
        if (result > 0) {
            *got += static_cast<size_t>(result);
            continue;
        }
        // recv returning 0 means the client closed; errors other than "would block" or an
        // interrupt are treated the same way.
        if (result == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return -1;
        }
        uint64_t now = transport_clock_us();
        if (now >= deadline) {
            return 0;
        }
        // The poll's own result is ignored, and the loop retries recv, then checks the deadline
        // again.
        transport_poll_one(fd, POLLIN, deadline - now, nullptr);
    }
    return 1;
}

}  // namespace

transport_error_t transport_socket_t::listen(transport_on_accept_t accept_callback,
                                             transport_on_disconnect_t disconnect_callback, void* user) {
    // Any client or listening state from an earlier call is torn down before the table is rebuilt.
    if (socket_fd >= 0 || wake_read >= 0 || wake_write >= 0) {
        disconnect();
    }
    listening = 1;
    on_accept = accept_callback;
    on_disconnect = disconnect_callback;
    callback_user = user;
    clients_used = 0;
    next_client = 0;
    client_room = 0;
    clients = nullptr;

    if (area_size > TRANSPORT_SOCKET_RECEIVE_SIZE) {
        // The area holds the receive buffer first, then the client table. Example: with room for
        // 10 slots after the buffer, client_room is 10, unless TRANSPORT_POLL_CAPACITY - 2 is
        // smaller.
        size_t room = (area_size - TRANSPORT_SOCKET_RECEIVE_SIZE) / sizeof(transport_client_slot_t);
        // Every client must fit in one wait beside the listening socket and the wake pipe.
        const size_t most = TRANSPORT_POLL_CAPACITY - 2;
        client_room = static_cast<int>(room < most ? room : most);
    }
    if (client_room == 0) {
        listening = 0;
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_BUFFER_TOO_SMALL, "transport_socket_t::listen");
        return TRANSPORT_ERROR_BUFFER_TOO_SMALL;
    }
    receive_buffer = area;
    receive_buffer_size = TRANSPORT_SOCKET_RECEIVE_SIZE;
    clients = reinterpret_cast<transport_client_slot_t*>(area + TRANSPORT_SOCKET_RECEIVE_SIZE);

    const char* name = nullptr;
    // The loop has no break. Each URL matches at most one prefix, so name and client_id come from
    // that one match.
    for (const listen_scheme_t& scheme : kListenSchemes) {
        size_t length = strlen(scheme.prefix);
        if (strncmp(url, scheme.prefix, length) == 0) {
            name = url + length;
            client_id = scheme.client_id;
        }
    }
    if (name == nullptr) {
        listening = 0;
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INVALID_PARAMETER, "transport_socket_t::listen");
        return TRANSPORT_ERROR_INVALID_PARAMETER;
    }

    transport_error_t error = TRANSPORT_ERROR_NO_ERROR;
    struct sockaddr_un address;
    socklen_t address_length = 0;
    if (transport_open_pipe(&wake_read, &wake_write) != 0 ||
        transport_local_address(name, &address, &address_length) != 0) {
        error = TRANSPORT_ERROR_INTERNAL;
    } else {
        // A socket file left by a listener that is gone would make binding fail.
        transport_local_remove(&address, address_length);
        socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (socket_fd < 0 || transport_prepare_descriptor(socket_fd) != 0 || transport_socket_options(socket_fd) != 0 ||
            ::bind(socket_fd, reinterpret_cast<struct sockaddr*>(&address), address_length) != 0) {
            error = TRANSPORT_ERROR_INTERNAL;
        } else {
            // Bound: the endpoint is this listener's to remove from now on.
            bound_address = address;
            bound_length = address_length;
            if (transport_local_open_to_all(&bound_address, bound_length) != 0 ||
                ::listen(socket_fd, kListenBacklog) != 0) {
                error = TRANSPORT_ERROR_INTERNAL;
            }
        }
    }
    // disconnect closes the wake pipe and socket and removes a bound endpoint. listening is
    // cleared after it, so the failed listener is left in client state.
    if (error != TRANSPORT_ERROR_NO_ERROR) {
        disconnect();
        listening = 0;
        TRANSPORT_LOG(this, kFile, error, "transport_socket_t::listen");
    }
    return error;
}

// An index below clients_used can still be a closed slot (socket -1); drop_client treats that as
// nothing to do.
bool transport_socket_t::valid_client(int client) const { return listening && client >= 0 && client < clients_used; }

transport_error_t transport_socket_t::accept_pending() {
    for (;;) {
        // Accepts every pending connection until accept would block; errors other than EINTR or
        // ECONNABORTED end the batch with only a log entry.
        int fd = ::accept(socket_fd, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, "transport_socket_t::accept_pending");
            }
            return TRANSPORT_ERROR_NO_ERROR;
        }
        int slot = 0;
        // The first closed slot is reused before the table grows, so clients_used only rises when
        // every used slot holds a socket.
        while (slot < clients_used && clients[slot].socket >= 0) {
            ++slot;
        }
        // When the table is full, the connection just accepted is closed, and the rest stay in the
        // listen backlog until a later call.
        if (slot == clients_used && clients_used == client_room) {
            close(fd);  // no room: the client is refused
            TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_BUFFER_TOO_SMALL, "transport_socket_t::accept_pending");
            return TRANSPORT_ERROR_BUFFER_TOO_SMALL;
        }
        // A connection whose options cannot be set is closed, and accepting continues with the
        // next one.
        if (transport_prepare_descriptor(fd) != 0 || transport_socket_options(fd) != 0) {
            close(fd);
            TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, "transport_socket_t::accept_pending");
            continue;
        }
        if (slot == clients_used) {
            ++clients_used;
        }
        clients[slot].socket = fd;
        // The mode is unknown until serve_handshake has read it, so a later receive runs the
        // handshake for this slot.
        clients[slot].mode = kModeUnknown;
    }
}

// Returns 1 when the client is accepted, 0 when it has sent nothing yet and is kept, and -1 when
// its slot was dropped.
int transport_socket_t::serve_handshake(int slot) {
    const int fd = clients[slot].socket;
    uint8_t hello[8];
    size_t got = 0;
    // A client that has sent nothing yet is looked at again on a later
    // receive; once it has begun, its hello must be complete in time.
    transport_poll_one(fd, POLLIN, kModeWaitUs, nullptr);
    // At most 4 bytes are read here, so a process id sent in the same segment is left for
    // read_until.
    ssize_t first = ::recv(fd, hello, 4, 0);
    if (first < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return 0;
    }
    if (first <= 0) {
        drop_client(slot);
        return -1;
    }
    got = static_cast<size_t>(first);
    if (read_until(fd, hello, 4, &got, transport_clock_us() + kModeWaitUs) != 1) {
        drop_client(slot);  // a short mode
        return -1;
    }
    int32_t mode;
    memcpy(&mode, hello, sizeof(mode));
    if (mode == kModeUnknown) {
        drop_client(slot);  // not a mode anyone speaks, and it would read as "still unknown"
        return -1;
    }
    int32_t process_id = 0;
    if (transport_mode_sends_process_id(mode)) {
        // got is at most 4 here, so this reads bytes 4 to 7 within 1 ms of the mode being
        // complete.
        if (read_until(fd, hello, 8, &got, transport_clock_us() + kProcessIdWaitUs) != 1) {
            TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, "transport_socket_t::serve_handshake");
            drop_client(slot);
            return -1;
        }
        memcpy(&process_id, hello + 4, sizeof(process_id));
        int32_t reply = client_id;
        // The reply is the scheme's client_id as 4 raw bytes. A failed reply is only logged, and
        // the client goes on to on_accept.
        if (send_all(fd, reinterpret_cast<const uint8_t*>(&reply), sizeof(reply),
                     "transport_socket_t::serve_handshake") != TRANSPORT_ERROR_NO_ERROR) {
            TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, "transport_socket_t::serve_handshake");
        }
    }
    // The mode is stored before on_accept runs, so a client rejected by on_accept goes through
    // drop_client, and on_disconnect, like any other.
    clients[slot].mode = mode;
    if (on_accept != nullptr && on_accept(slot, static_cast<transport_mode_t>(mode), process_id, callback_user) == 0) {
        drop_client(slot);
        return -1;
    }
    return 1;
}

transport_error_t transport_socket_t::drop_client(int slot) {
    // Calling it on an empty slot is a no-op and does not invoke on_disconnect.
    if (clients[slot].socket < 0) {
        return TRANSPORT_ERROR_NO_ERROR;
    }
    transport_callback_result_t result = TRANSPORT_CALLBACK_RESULT_ACCEPT;
    if (on_disconnect != nullptr) {
        // on_disconnect runs while the socket is still open; its zero result is turned into
        // TRANSPORT_ERROR_CONNECTION_FAILED below.
        result = on_disconnect(slot, callback_user);
    }
    shutdown(clients[slot].socket, SHUT_RDWR);
    transport_close(&clients[slot].socket);
    // Resetting the mode makes a reused slot go through the handshake again.
    clients[slot].mode = kModeUnknown;
    return result == 0 ? TRANSPORT_ERROR_CONNECTION_FAILED : TRANSPORT_ERROR_NO_ERROR;
}

transport_error_t transport_socket_t::disconnect_client(int client) {
    // Invalid indexes are ignored. The result of drop_client is not passed on, so this always
    // reports success.
    if (valid_client(client)) {
        drop_client(client);
    }
    return TRANSPORT_ERROR_NO_ERROR;
}
