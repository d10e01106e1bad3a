#include "transport_socket_posix.h"

#include "transport_connection_internal.h"
#include "transport_io_posix.h"
#include "transport_local_address.h"
#include "transport_log.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

// Module name passed to every TRANSPORT_LOG call in this file.
static const char* const kFile = "transport_socket_posix";

#ifndef MSG_NOSIGNAL
// Where the system has no MSG_NOSIGNAL, the flag becomes 0 and send passes no flag at all.
#define MSG_NOSIGNAL 0
#endif

namespace {

const char kTcpScheme[] = "vam-tcp://";
// connect tries these in order, and the first prefix that matches selects connect_local.
const char* const kLocalSchemes[] = {"korvi-ktp://", "korvi-fcsp://", "korvi-nrp://"};

const char* after_prefix(const char* text, const char* prefix) {
    size_t length = strlen(prefix);
    return strncmp(text, prefix, length) == 0 ? text + length : nullptr;
}

// Shuts down both directions before closing. A negative descriptor counts as already closed, and
// nothing is called for it.
void close_socket(int* fd) {
    if (*fd >= 0) {
        shutdown(*fd, SHUT_WR);
        shutdown(*fd, SHUT_RD);
        transport_close(fd);
    }
}

}  // namespace

// Only records the URL and the storage. No descriptor is opened, and the receive buffer stays null
// until connect has checked the area's size.
transport_socket_t::transport_socket_t(const char* text, void* storage_area, size_t storage_area_size)
    : receive_buffer(nullptr),
      receive_buffer_size(0),
      listening(0),
      area(static_cast<uint8_t*>(storage_area)),
      area_size(storage_area_size),
      wake_read(-1),
      wake_write(-1),
      socket_fd(-1),
      client_id(0),
      datagram(0),
      on_accept(nullptr),
      on_disconnect(nullptr),
      callback_user(nullptr),
      clients(nullptr),
      client_room(0),
      clients_used(0),
      next_client(0),
      bound_length(0) {
    // transport_keep_url is given the array's size as its bound.
    transport_keep_url(url, sizeof(url), text);
    memset(&bound_address, 0, sizeof(bound_address));
}

transport_error_t transport_socket_t::connect(transport_mode_t mode, uint64_t timeout_us) {
    // Connecting again must not leak what the previous connection left open.
    if (socket_fd >= 0 || wake_read >= 0 || wake_write >= 0) {
        disconnect();
    }
    // A connect always makes this a client transport, even on an object that listened before.
    listening = 0;
    // The receive buffer is carved from the start of the area, so an area smaller than
    // TRANSPORT_SOCKET_RECEIVE_SIZE is refused before anything is opened.
    if (area_size < TRANSPORT_SOCKET_RECEIVE_SIZE) {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_BUFFER_TOO_SMALL, "transport_socket_t::connect");
        return TRANSPORT_ERROR_BUFFER_TOO_SMALL;
    }
    receive_buffer = area;
    receive_buffer_size = TRANSPORT_SOCKET_RECEIVE_SIZE;

    // The wake pipe is made before the socket, so wait and cancel_wait have it as soon as a
    // connection exists; on failure, disconnect closes both ends.
    if (transport_open_pipe(&wake_read, &wake_write) != 0) {
        disconnect();
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, "transport_socket_t::connect");
        return TRANSPORT_ERROR_INTERNAL;
    }

    // Starting from invalid parameter means a URL with no known prefix returns this error.
    transport_error_t error = TRANSPORT_ERROR_INVALID_PARAMETER;
    const char* rest = after_prefix(url, kTcpScheme);
    if (rest != nullptr) {
        error = connect_ip(rest, mode, timeout_us);
    } else {
        for (const char* scheme : kLocalSchemes) {
            rest = after_prefix(url, scheme);
            if (rest != nullptr) {
                error = connect_local(rest, mode, timeout_us);
                break;
            }
        }
        // No prefix matched, so only the pipe is open and disconnect closes it; connect_ip and
        // connect_local already disconnect on their own failures.
        if (rest == nullptr) {
            disconnect();
        }
    }
    if (error != TRANSPORT_ERROR_NO_ERROR) {
        TRANSPORT_LOG(this, kFile, error, "transport_socket_t::connect");
    }
    return error;
}

// Opens an IPv4 socket of the type and protocol named by the mode's channel, resolves host and
// connects to the first address; no handshake follows on this path. Every failure is undone by
// disconnect, which also closes the wake pipe.
transport_error_t transport_socket_t::connect_ip(const char* host, transport_mode_t mode, uint64_t timeout_us) {
    const transport_ip_channel_t* channel = transport_ip_channel(mode);
    transport_error_t error = TRANSPORT_ERROR_NO_ERROR;
    struct sockaddr_storage address;
    socklen_t address_length = 0;
    if (channel == nullptr) {
        error = TRANSPORT_ERROR_INVALID_PARAMETER;
    } else {
        socket_fd = ::socket(AF_INET, channel->socket_type, channel->protocol);
        if (socket_fd < 0 || transport_prepare_descriptor(socket_fd) != 0 || transport_socket_options(socket_fd) != 0) {
            error = TRANSPORT_ERROR_INTERNAL;
        }
    }
    if (error == TRANSPORT_ERROR_NO_ERROR) {
        struct addrinfo* found = nullptr;
        // The resolved length is checked against sockaddr_storage before the copy, so memcpy stays
        // inside the local address.
        if (transport_ip_resolve(host, channel, &found) != 0 || found == nullptr ||
            found->ai_addrlen > sizeof(address)) {
            error = TRANSPORT_ERROR_INTERNAL;
        } else {
            // Only the first address found is tried.
            memcpy(&address, found->ai_addr, found->ai_addrlen);
            address_length = found->ai_addrlen;
        }
        // The list is freed on both paths, including a failed resolve that still returned one.
        if (found != nullptr) {
            freeaddrinfo(found);
        }
    }
    if (error == TRANSPORT_ERROR_NO_ERROR) {
        // For a datagram channel, connect only fixes the default peer, and receive then treats a
        // zero-length read as an empty datagram.
        datagram = channel->socket_type == SOCK_DGRAM;
        error = attempt_connect(reinterpret_cast<struct sockaddr*>(&address), address_length, timeout_us);
    }
    if (error != TRANSPORT_ERROR_NO_ERROR) {
        disconnect();
        TRANSPORT_LOG(this, kFile, error, "transport_socket_t::connect_ip");
    }
    return error;
}

// Local services are always reached over a stream socket. datagram is cleared, and once connected,
// handshake sends the mode the service expects.
transport_error_t transport_socket_t::connect_local(const char* name, transport_mode_t mode, uint64_t timeout_us) {
    transport_error_t error = TRANSPORT_ERROR_NO_ERROR;
    struct sockaddr_un address;
    socklen_t address_length = 0;
    socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (socket_fd < 0 || transport_prepare_descriptor(socket_fd) != 0 || transport_socket_options(socket_fd) != 0) {
        error = TRANSPORT_ERROR_INTERNAL;
    } else if (transport_local_address(name, &address, &address_length) != 0) {
        // The system refuses such names; refusing here avoids handing it an overlong address.
        error = TRANSPORT_ERROR_INTERNAL;
    } else {
        datagram = 0;
        error = attempt_connect(reinterpret_cast<struct sockaddr*>(&address), address_length, timeout_us);
    }
    if (error != TRANSPORT_ERROR_NO_ERROR) {
        disconnect();
        TRANSPORT_LOG(this, kFile, error, "transport_socket_t::connect_local");
        return error;
    }
    // handshake disconnects on its own when its send fails.
    return handshake(mode);
}

transport_error_t transport_socket_t::attempt_connect(const struct sockaddr* address, socklen_t length,
                                                      uint64_t timeout_us) {
    // With a time-out, a refused or busy endpoint is tried 11 times, a tenth
    // of the time-out apart; without one, exactly once.
    const int max_attempts = timeout_us > 0 ? 11 : 1;
    // Worked example: with timeout_us 1000000, step is 100000. An EINPROGRESS on the first attempt
    // counts 100000 as used and leaves 900000 for wait_for_connection.
    const uint64_t step = timeout_us / 10u;
    for (int attempts = 1;; ++attempts) {
        if (::connect(socket_fd, address, length) == 0) {
            return TRANSPORT_ERROR_NO_ERROR;
        }
        int failure = errno;
        // After the eleventh failure the call gives up as an internal error, whatever errno was.
        // Without a time-out this check never fires, and the switch decides.
        if (attempts >= max_attempts && timeout_us > 0) {
            return TRANSPORT_ERROR_INTERNAL;
        }
        switch (failure) {
            case ECONNREFUSED:
                // For a local socket, transport_local_refusal_is_final decides whether a refusal
                // ends the attempts; otherwise a refusal is retried like EAGAIN.
                if (address->sa_family == AF_UNIX && transport_local_refusal_is_final()) {
                    return TRANSPORT_ERROR_CONNECTION_FAILED;  // a socket file left by a service that is gone
                }
                [[fallthrough]];
            case EAGAIN:
                // Without a time-out there is no step to sleep, so a refused or busy endpoint
                // fails at once.
                if (timeout_us == 0) {
                    return TRANSPORT_ERROR_INTERNAL;
                }
                transport_sleep_us(step);
                break;
            case EINPROGRESS:
            case EINTR: {
                // The connection goes on in the background; wait for what is left.
                uint64_t used = step * static_cast<uint64_t>(attempts);
                // used counts a full step per attempt so far; when it reaches the time-out, the
                // wait gets 0 instead of an underflowed value.
                return wait_for_connection(used >= timeout_us ? 0 : timeout_us - used);
            }
            // ENOTCONN, and ENOENT (such as a local path with no socket file), report a failed
            // connection rather than an internal error.
            case ENOTCONN:
            case ENOENT: return TRANSPORT_ERROR_CONNECTION_FAILED;
            default: return TRANSPORT_ERROR_INTERNAL;
        }
    }
}

// Polls for writability, which a pending connect signals whether it succeeded or not. SO_ERROR
// then tells the two apart, so a refused connection that wakes the poll is reported as internal.
transport_error_t transport_socket_t::wait_for_connection(uint64_t timeout_us) {
    short revents = 0;
    int result = transport_poll_one(socket_fd, POLLOUT, timeout_us, &revents);
    // No ready descriptor means the time-out passed with the connect still pending.
    if (result == 0) {
        return TRANSPORT_ERROR_TIMED_OUT;
    }
    if (result < 0) {
        return TRANSPORT_ERROR_INTERNAL;
    }
    int pending = 0;
    socklen_t pending_length = sizeof(pending);
    if (getsockopt(socket_fd, SOL_SOCKET, SO_ERROR, &pending, &pending_length) != 0 || pending != 0) {
        return TRANSPORT_ERROR_INTERNAL;
    }
    if ((revents & POLLOUT) == 0) {
        return TRANSPORT_ERROR_INTERNAL;
    }
    return TRANSPORT_ERROR_NO_ERROR;
}

// Two handshakes exist. Modes named by transport_mode_sends_process_id send mode and process id as
// two 32-bit integers in host byte order and read a client id back. Every other mode sends one
// byte and gets no id.
transport_error_t transport_socket_t::handshake(transport_mode_t mode) {
    if (transport_mode_sends_process_id(mode)) {
        int32_t hello[2] = {static_cast<int32_t>(mode), static_cast<int32_t>(getpid())};
        transport_error_t error = send_all(socket_fd, reinterpret_cast<const uint8_t*>(hello), sizeof(hello),
                                           "transport_socket_t::handshake");
        if (error != TRANSPORT_ERROR_NO_ERROR) {
            disconnect();
            return error;
        }
        // A failed wait or read leaves the socket open for the caller to disconnect.
        return read_client_id();
    }
    // Only the low byte of the mode goes out; e.g. a mode of 258 would send 2, so modes that
    // differ only above the low byte send the same byte.
    const uint8_t hello = static_cast<uint8_t>(static_cast<int>(mode) & 0xff);
    // -1 marks that this connection has no client id given by the service.
    client_id = -1;
    transport_error_t error = send_all(socket_fd, &hello, 1, "transport_socket_t::handshake");
    if (error != TRANSPORT_ERROR_NO_ERROR) {
        disconnect();
        return error;
    }
    transport_sleep_us(TRANSPORT_SOCKET_BYTE_HANDSHAKE_PAUSE_US);
    return TRANSPORT_ERROR_NO_ERROR;
}

// Collects the reply through wait, so a cancel_wait from another thread or the time-out can end
// the read; transport_reply_client_id turns the 4 bytes into client_id.
transport_error_t transport_socket_t::read_client_id() {
    // The 4 bytes may arrive in pieces: read until complete or the deadline passes.
    uint8_t reply[4];
    size_t got = 0;
    const uint64_t deadline = transport_clock_us() + TRANSPORT_SOCKET_HANDSHAKE_TIMEOUT_US;
    while (got < sizeof(reply)) {
        uint64_t now = transport_clock_us();
        // The time left is recomputed each round; past the deadline, wait gets 0 and returns at
        // once if nothing is ready.
        transport_error_t error = wait(now >= deadline ? 0 : deadline - now);
        // A time-out before any byte stays TIMED_OUT, while one after a partial reply becomes an
        // internal error.
        if (error == TRANSPORT_ERROR_TIMED_OUT && got > 0) {
            error = TRANSPORT_ERROR_INTERNAL;  // a short reply
        }
        if (error != TRANSPORT_ERROR_NO_ERROR) {
            TRANSPORT_LOG(this, kFile, error, "transport_socket_t::read_client_id");
            return error;
        }
        transport_count_read();
        ssize_t result = ::recv(socket_fd, reply + got, sizeof(reply) - got, 0);
        if (result > 0) {
            got += static_cast<size_t>(result);
        } else if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            continue;  // woken by cancel_wait, or nothing yet
        } else {
            // A recv of 0 means the service closed before sending all 4 bytes.
            TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, "transport_socket_t::read_client_id");
            return TRANSPORT_ERROR_INTERNAL;
        }
    }
    client_id = transport_reply_client_id(reply);
    return TRANSPORT_ERROR_NO_ERROR;
}

// Before each piece it polls up to one second for room, ignoring the result, then sends at most
// TRANSPORT_SOCKET_SEND_PIECE bytes. For example, 10000 bytes go out as 4096, 4096 and 1808 when
// each piece is taken whole. MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE.
transport_error_t transport_socket_t::send_all(int fd, const uint8_t* data, uint64_t length, const char* function) {
    const uint64_t deadline = transport_clock_us() + TRANSPORT_SOCKET_SEND_DEADLINE_US;
    uint64_t sent = 0;
    while (sent < length) {
        uint64_t now = transport_clock_us();
        uint64_t left = now >= deadline ? 0 : deadline - now;
        transport_poll_one(fd, POLLOUT, left < 1000000u ? left : 1000000u, nullptr);
        uint64_t piece = length - sent;
        if (piece > TRANSPORT_SOCKET_SEND_PIECE) {
            piece = TRANSPORT_SOCKET_SEND_PIECE;
        }
        transport_count_write();
        ssize_t result = ::send(fd, data + sent, static_cast<size_t>(piece), MSG_NOSIGNAL);
        if (result > 0) {
            sent += static_cast<uint64_t>(result);
            continue;
        }
        // A zero return or a full buffer is retried until the deadline. Past it, the send is
        // reported as a failed connection, although the log records a time-out.
        if (result == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            if (transport_clock_us() >= deadline) {
                // The peer keeps the connection open but reads nothing.
                TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_TIMED_OUT, function);
                return TRANSPORT_ERROR_CONNECTION_FAILED;
            }
            continue;
        }
        // EPIPE means the peer has closed; it is returned without a log entry here, leaving the
        // report to the caller.
        if (errno == EPIPE) {
            return TRANSPORT_ERROR_CONNECTION_FAILED;
        }
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, function);
        return TRANSPORT_ERROR_INTERNAL;
    }
    return TRANSPORT_ERROR_NO_ERROR;
}

// When listening, client picks the slot to write to; when connected, client is ignored. A zero
// length returns success without touching the socket.
transport_error_t transport_socket_t::send(const void* data, uint64_t length, int client) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (listening) {
        if (!valid_client(client)) {
            TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INVALID_PARAMETER, "transport_socket_t::send");
            return TRANSPORT_ERROR_INVALID_PARAMETER;
        }
        int fd = clients[client].socket;
        transport_error_t error = fd < 0        ? TRANSPORT_ERROR_CONNECTION_FAILED
                                  : length == 0 ? TRANSPORT_ERROR_NO_ERROR
                                                : send_all(fd, bytes, length, "transport_socket_t::send");
        // A failed client is dropped through disconnect_client, so later receives skip its slot;
        // other errors leave the slot in place.
        if (error == TRANSPORT_ERROR_CONNECTION_FAILED) {
            disconnect_client(client);
        }
        if (error != TRANSPORT_ERROR_NO_ERROR) {
            TRANSPORT_LOG(this, kFile, error, "transport_socket_t::send");
        }
        return error;
    }
    transport_error_t error = socket_fd < 0 ? TRANSPORT_ERROR_CONNECTION_FAILED
                              : length == 0 ? TRANSPORT_ERROR_NO_ERROR
                                            : send_all(socket_fd, bytes, length, "transport_socket_t::send");
    return transport_end_send(this, error, kFile, __LINE__, "transport_socket_t::send");
}

// Returns at most one chunk per call, and a zero length with no error means nothing was ready.
// *data points into the receive buffer, which the next receive overwrites.
transport_error_t transport_socket_t::receive(uint64_t* length, void** data, int* client) {
    *length = 0;
    *data = nullptr;
    if (listening) {
        if (client != nullptr) {
            *client = -1;
        }
        // accept_pending runs before the scan, and any error from it ends the call.
        transport_error_t error = accept_pending();
        if (error != TRANSPORT_ERROR_NO_ERROR) {
            return error;
        }
        for (int visited = 0; visited < clients_used; ++visited) {
            // The scan starts at next_client and wraps, so each call begins after the slot served
            // last; e.g. with 3 slots and next_client 2 the order is 2, 0, 1. With clients_used 0
            // the loop never runs, so the modulo never divides by zero.
            int slot = (next_client + visited) % clients_used;
            if (clients[slot].socket < 0) {
                continue;
            }
            // A slot in mode -1 has not finished its handshake, and only a return above 0 lets its
            // data be read on this pass.
            if (clients[slot].mode == -1 && serve_handshake(slot) <= 0) {
                continue;
            }
            transport_count_read();
            ssize_t result = ::recv(clients[slot].socket, receive_buffer, receive_buffer_size, 0);
            if (result > 0) {
                *length = static_cast<uint64_t>(result);
                *data = receive_buffer;
                if (client != nullptr) {
                    *client = slot;
                }
                next_client = slot + 1;
                return TRANSPORT_ERROR_NO_ERROR;
            }
            if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                continue;
            }
            if (result < 0) {
                TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, "transport_socket_t::receive");
            }
            drop_client(slot);  // closed by the peer, or broken
        }
        // No client had data: success with nothing returned.
        return TRANSPORT_ERROR_NO_ERROR;
    }

    transport_count_read();
    ssize_t result = ::recv(socket_fd, receive_buffer, receive_buffer_size, 0);
    if (result > 0) {
        *length = static_cast<uint64_t>(result);
        *data = receive_buffer;
        return TRANSPORT_ERROR_NO_ERROR;
    }
    if (result == 0 && datagram) {
        return TRANSPORT_ERROR_NO_ERROR;  // an empty datagram carries nothing
    }
    // A stream read of 0 means the peer closed, so the transport tears itself down.
    if (result == 0) {
        disconnect();
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_CONNECTION_FAILED, "transport_socket_t::receive");
        return TRANSPORT_ERROR_CONNECTION_FAILED;
    }
    // Nothing to read, or an interrupted call, is not an error; the caller waits and tries again.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return TRANSPORT_ERROR_NO_ERROR;
    }
    TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, "transport_socket_t::receive");
    return TRANSPORT_ERROR_INTERNAL;
}

int transport_socket_t::add_wait_descriptors(struct pollfd* set, int capacity) const {
    int count = 0;
    // Negative descriptors are skipped rather than added, so closed client slots take no room.
    // false means the set is full.
    auto add = [&](int fd) {
        if (fd < 0) {
            return true;
        }
        if (count >= capacity) {
            return false;
        }
        set[count].fd = fd;
        set[count].events = POLLIN;
        set[count].revents = 0;
        ++count;
        return true;
    };
    if (socket_fd < 0) {
        return 0;  // not connected: nothing to wait for
    }
    // The socket comes first, then the wake pipe, then the clients in slot order.
    if (!add(socket_fd) || !add(wake_read)) {
        return -1;
    }
    if (listening) {
        for (int slot = 0; slot < clients_used; ++slot) {
            if (!add(clients[slot].socket)) {
                return -1;
            }
        }
    }
    return count;
}

// Waits on the socket, the wake pipe and, when listening, every client. No error only says
// something became ready or a wake came, so callers still call receive to find out which.
transport_error_t transport_socket_t::wait(uint64_t timeout_us) {
    struct pollfd set[TRANSPORT_POLL_CAPACITY];
    int count = add_wait_descriptors(set, TRANSPORT_POLL_CAPACITY);
    if (count <= 0) {
        // An empty set means there is no socket. A set too large for TRANSPORT_POLL_CAPACITY is an
        // internal error.
        transport_error_t error = count == 0 ? TRANSPORT_ERROR_CONNECTION_FAILED : TRANSPORT_ERROR_INTERNAL;
        TRANSPORT_LOG(this, kFile, error, "transport_socket_t::wait");
        return error;
    }
    int result = transport_poll(set, count, timeout_us);
    if (result == 0) {
        return TRANSPORT_ERROR_TIMED_OUT;
    }
    // A failed poll tears the connection down.
    if (result < 0) {
        disconnect();
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_CONNECTION_FAILED, "transport_socket_t::wait");
        return TRANSPORT_ERROR_CONNECTION_FAILED;
    }
    for (int i = 0; i < count; ++i) {
        // The wake byte is consumed here, so the next wait blocks again.
        if (set[i].fd == wake_read && transport_revents_readable(set[i].revents)) {
            if (transport_drain_pipe(wake_read, 128) != 0) {
                // The owner's own wait: a broken wake pipe ends the connection.
                disconnect();
                TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_CONNECTION_FAILED, "transport_socket_t::wait");
                return TRANSPORT_ERROR_CONNECTION_FAILED;
            }
        }
    }
    return TRANSPORT_ERROR_NO_ERROR;
}

transport_error_t transport_socket_t::clear_signal_pipe() {
    if (transport_drain_pipe(wake_read, 128) != 0) {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_CONNECTION_FAILED, "transport_socket_t::clear_signal_pipe");
        return TRANSPORT_ERROR_CONNECTION_FAILED;
    }
    return TRANSPORT_ERROR_NO_ERROR;
}

transport_error_t transport_socket_t::cancel_wait() {
    // Only wakes the waiter: the descriptors belong to the thread that waits.
    transport_error_t error = clear_signal_pipe();
    if (error != TRANSPORT_ERROR_NO_ERROR) {
        return error;
    }
    if (transport_write_wake_byte(wake_write) != 0) {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_CONNECTION_FAILED, "transport_socket_t::cancel_wait");
        return TRANSPORT_ERROR_CONNECTION_FAILED;
    }
    return TRANSPORT_ERROR_NO_ERROR;
}

// Closes the wake pipe, then the socket, and always returns no error; drop_client failures are
// only logged.
transport_error_t transport_socket_t::disconnect() {
    transport_close(&wake_read);
    transport_close(&wake_write);
    close_socket(&socket_fd);
    if (listening && bound_length > 0) {
        // Clients can no longer reach the endpoint once it is gone.
        transport_local_remove(&bound_address, bound_length);
        bound_length = 0;
    }
    // clients_used and next_client go back to 0, so a later receive scans nothing. The listening
    // flag itself stays set; connect clears it.
    if (listening) {
        for (int slot = 0; slot < clients_used; ++slot) {
            if (clients[slot].socket >= 0 && drop_client(slot) != TRANSPORT_ERROR_NO_ERROR) {
                TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_CONNECTION_FAILED, "transport_socket_t::disconnect");
            }
        }
        clients_used = 0;
        next_client = 0;
    }
    return TRANSPORT_ERROR_NO_ERROR;
}

// Half-closes the socket: the peer sees the end of the stream while this side can still receive.
// With no socket there is nothing to do, and no error.
transport_error_t transport_socket_t::disconnect_send() {
    if (socket_fd >= 0 && shutdown(socket_fd, SHUT_WR) != 0) {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, "transport_socket_t::disconnect_send");
        return TRANSPORT_ERROR_INTERNAL;
    }
    return TRANSPORT_ERROR_NO_ERROR;
}
