// The POSIX socket transport: IPv4 TCP and UDP connections to devices
// ("vam-tcp://") and local stream sockets to device services and the engine
// service ("korvi-ktp://", "korvi-fcsp://", "korvi-nrp://"), plus the
// listening side local services use. Every descriptor is non-blocking and
// every wait has a time-out.
#ifndef KORVI_TRANSPORT_SOCKET_POSIX_H
#define KORVI_TRANSPORT_SOCKET_POSIX_H

#include "transport.h"

#include <poll.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/un.h>

// Size of the receive buffer at the start of the area after the object.
#define TRANSPORT_SOCKET_RECEIVE_SIZE 8192
// Largest piece one send hands to the system.
#define TRANSPORT_SOCKET_SEND_PIECE 4096
// How long one send keeps trying while the peer reads nothing: a device that
// stops reading must not hang the host.
#define TRANSPORT_SOCKET_SEND_DEADLINE_US 5000000u
// How long the mode + process id handshake waits for the 4-byte client id.
#define TRANSPORT_SOCKET_HANDSHAKE_TIMEOUT_US 1000000u
// Pause after the one-byte handshake, for the service to set the channel up.
#define TRANSPORT_SOCKET_BYTE_HANDSHAKE_PAUSE_US 200000u

// Modes whose local handshake sends the process id and gets a client id back.
static inline bool transport_mode_sends_process_id(int mode) {
    return mode == TRANSPORT_MODE_SERVICES_COMMANDS || mode == TRANSPORT_MODE_SERVICES_SUBSCRIPTIONS ||
           mode == TRANSPORT_MODE_RESEARCH_1 || mode == TRANSPORT_MODE_RESEARCH_2;
}

// One client of a listening transport; mode -1 until its handshake has arrived.
struct transport_client_slot_t {
    int socket;
    int mode;
};

class transport_socket_t : public transport_t {
public:
    // area: the caller's storage after the object, at least TRANSPORT_SOCKET_RECEIVE_SIZE bytes.
    transport_socket_t(const char* url, void* area, size_t area_size);
    ~transport_socket_t() override {}

    transport_error_t connect(transport_mode_t mode, uint64_t timeout_us) override;
    transport_error_t listen(transport_on_accept_t on_accept, transport_on_disconnect_t on_disconnect,
                             void* user) override;
    transport_error_t disconnect() override;
    transport_error_t disconnect_send() override;
    transport_error_t disconnect_client(int client) override;
    transport_error_t send(const void* data, uint64_t length, int client) override;
    transport_error_t receive(uint64_t* length, void** data, int* client) override;
    transport_error_t wait(uint64_t timeout_us) override;
    transport_error_t cancel_wait() override;
    int get_type() override { return TRANSPORT_TYPE_SOCKET; }
    int get_client_id() override { return listening ? -1 : client_id; }

    // For waits over several transports: appends the socket, the wake pipe and
    // (listening) every client to the set. Returns how many were added, or -1
    // when they do not fit in capacity.
    int add_wait_descriptors(struct pollfd* set, int capacity) const;
    int wake_descriptor() const { return wake_read; }
    // Empties the wake pipe; never closes anything.
    transport_error_t clear_signal_pipe();

    const char* get_url() const { return url; }
    // The most one receive returns.
    uint64_t receive_capacity() const { return receive_buffer_size; }

private:
    transport_error_t connect_ip(const char* host, transport_mode_t mode, uint64_t timeout_us);
    transport_error_t connect_local(const char* name, transport_mode_t mode, uint64_t timeout_us);
    transport_error_t attempt_connect(const struct sockaddr* address, socklen_t length, uint64_t timeout_us);
    transport_error_t wait_for_connection(uint64_t timeout_us);
    transport_error_t handshake(transport_mode_t mode);
    transport_error_t read_client_id();
    // Sends everything in pieces; 4 when the peer is gone or reads nothing
    // until the deadline (the stream can no longer be kept in step).
    transport_error_t send_all(int fd, const uint8_t* data, uint64_t length, const char* function);

    // Listening side.
    transport_error_t accept_pending();
    // 1 when the client's handshake is complete and it was accepted, 0 when
    // it is still pending, -1 when it was dropped.
    int serve_handshake(int slot);
    transport_error_t drop_client(int slot);
    bool valid_client(int client) const;

    uint8_t* receive_buffer;
    size_t receive_buffer_size;
    int listening;
    char url[TRANSPORT_URL_MAX_LENGTH + 1];
    uint8_t* area;
    size_t area_size;
    int wake_read;
    int wake_write;
    int socket_fd;
    int client_id;
    int datagram;  // a zero-length read is an empty datagram, not a closed peer

    // Listening side only.
    transport_on_accept_t on_accept;
    transport_on_disconnect_t on_disconnect;
    void* callback_user;
    transport_client_slot_t* clients;
    int client_room;
    int clients_used;
    int next_client;
    struct sockaddr_un bound_address;
    socklen_t bound_length;
};

#endif
