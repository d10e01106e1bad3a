// The Windows TCP transport: IPv4 TCP and UDP connections to devices
// ("vam-tcp://", "knrp-tcp://"). The socket is non-blocking; a network event
// (connect, data, close) and a manual-reset cancel event are what waits wait on.
#ifndef KORVI_TRANSPORT_TCP_WIN_H
#define KORVI_TRANSPORT_TCP_WIN_H

#include <winsock2.h>
#include <windows.h>

#include <stdint.h>

#include "transport.h"

// The receive buffer inside the object, and the most one receive takes.
#define TRANSPORT_TCP_BUFFER_SIZE 8192
#define TRANSPORT_TCP_RECEIVE_SIZE 4085
// Largest piece one send hands to the system.
#define TRANSPORT_TCP_SEND_PIECE 4096
// How long one send keeps trying while the peer reads nothing: a device that
// stops reading must not hang the host.
#define TRANSPORT_TCP_SEND_DEADLINE_US 5000000u
// How long the research handshake waits for the 4-byte client id.
#define TRANSPORT_TCP_HANDSHAKE_TIMEOUT_US 1000000u

class transport_tcp_t : public transport_t {
public:
    // Winsock must have been started for this transport (the factory does);
    // the destructor cleans it up once.
    explicit transport_tcp_t(const char* url);
    ~transport_tcp_t() override;

    transport_error_t connect(transport_mode_t mode, uint64_t timeout_us) override;
    transport_error_t listen(transport_on_accept_t, transport_on_disconnect_t, void*) override {
        return TRANSPORT_ERROR_NO_ERROR;
    }
    transport_error_t disconnect() override;
    transport_error_t disconnect_send() override;
    transport_error_t disconnect_client(int) override { return TRANSPORT_ERROR_NO_ERROR; }
    transport_error_t send(const void* data, uint64_t length, int client) override;
    transport_error_t receive(uint64_t* length, void** data, int* client) override;
    transport_error_t wait(uint64_t timeout_us) override;
    transport_error_t cancel_wait() override;
    int get_type() override { return TRANSPORT_TYPE_TCP; }
    int get_client_id() override { return client_id; }

    // What transport_wait waits on; NULL when not connected.
    HANDLE network_handle() const { return network_event; }
    HANDLE cancel_handle() const { return cancel_event; }
    // After a wait saw one of the two handles: reads and clears the network
    // events, or resets the cancel event.
    void consume(HANDLE signalled);
    // Before every wait: data already announced but not yet read makes the
    // wait return at once.
    void arm_wait();

private:
    transport_error_t open_socket(transport_mode_t mode, const char* host, uint64_t timeout_us);
    transport_error_t try_address(const struct addrinfo* address, uint64_t timeout_us);
    transport_error_t research_handshake(transport_mode_t mode);
    transport_error_t read_exactly(uint8_t* out, size_t length, uint64_t timeout_us);
    transport_error_t send_all(const uint8_t* data, uint64_t length);
    void read_network_events();
    void close_socket();

    SOCKET socket_handle;
    HANDLE network_event;
    HANDLE cancel_event;
    int client_id;
    int datagram;     // a zero-length read is an empty datagram, not a closed peer
    int peer_closed;  // the close was seen by a wait; the data before it is still read
    // A read or close event was taken from the socket and no receive has found
    // it empty since. The socket posts no new read event until it is read, so
    // every wait starts by setting the network event again while this holds.
    int read_pending;
    char url[TRANSPORT_URL_MAX_LENGTH + 1];
    struct sockaddr_storage peer_address;  // datagram mode: where datagrams go and come from
    int peer_length;
    uint8_t receive_buffer[TRANSPORT_TCP_BUFFER_SIZE];
};

#endif
