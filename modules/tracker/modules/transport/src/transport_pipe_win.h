// The Windows named-pipe transport for local endpoints: device services
// ("korvi-ktp://"), the local engine service ("korvi-fcsp://") and research
// endpoints ("korvi-nrp://"). A connection is two one-way message-mode pipes:
// the client opens the server's pipe for writing and creates a receive pipe
// of its own, named in its handshake, on which the server connects back.
//
// Reads stay posted between receives, overlapped on the read event; writes
// have their own overlapped record and event and are waited for (bounded);
// cancel_wait sets a separate cancel event, so a wake-up given while no read
// is posted is never lost. Waits are not alertable.
//
// Every pipe grants access to the current user and SYSTEM only, is created as
// the first instance of its name, and refuses remote clients; the receive
// pipe's name carries a random part.
#ifndef KORVI_TRANSPORT_PIPE_WIN_H
#define KORVI_TRANSPORT_PIPE_WIN_H

#include <winsock2.h>
#include <windows.h>

#include <stdint.h>

#include "transport.h"

// The copy-out buffer and the read buffer at the start of the area.
#define TRANSPORT_PIPE_BUFFER_SIZE 8192
#define TRANSPORT_PIPE_AREA_MIN (2 * TRANSPORT_PIPE_BUFFER_SIZE)
// Longest time a write may stay pending while the peer reads nothing.
#define TRANSPORT_PIPE_WRITE_DEADLINE_MS 5000u
// How long a client waits for the server to connect back.
#define TRANSPORT_PIPE_CONNECT_BACK_MS 3000u
// Longest receive-pipe name a handshake may carry.
#define TRANSPORT_PIPE_NAME_MAX 251
// Bytes one listening slot reads at a time.
#define TRANSPORT_PIPE_SLOT_BUFFER 1024

// What every pipe name starts with: \\.\pipe\ and then the name.
extern const char transport_pipe_root[];

// True when the URL's scheme names a service that may listen here.
bool transport_pipe_can_listen(const char* url);

// Closes a handle that may be NULL or invalid, and forgets it.
void transport_pipe_close_handle(HANDLE* handle);

// One client of a listening transport, kept in the caller's area.
struct transport_pipe_slot_t {
    int state;  // 0 free, 1 waiting for a client, 2 reading its handshake, 4 connected
    int read_posted;
    HANDLE server;  // this side's inbound instance
    HANDLE reply;   // the client's receive pipe, opened for writing
    OVERLAPPED overlapped;
    uint8_t buffer[TRANSPORT_PIPE_SLOT_BUFFER];
};

class transport_pipe_t : public transport_t {
public:
    transport_pipe_t(const char* url, void* area, size_t area_size);
    ~transport_pipe_t() override;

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
    int get_type() override { return TRANSPORT_TYPE_PIPE; }
    int get_client_id() override { return listening ? -1 : client_id; }

    // What transport_wait waits on (NULL when not connected): the read event
    // (left set until the next receive) and the cancel event.
    HANDLE read_handle() const { return read_event; }
    HANDLE cancel_handle() const { return cancel_event; }
    // After a wait saw the cancel event: forgets the wake-up.
    void consume(HANDLE signalled);
    // Milliseconds after which a listening transport wants to be served again
    // without an event; 0 for none.
    uint64_t retry_delay_ms() const { return 0; }
    // The server pipe's full name on a listening transport, else NULL.
    const char* listening_pipe_name() const { return listening ? server_name : nullptr; }

private:
    transport_error_t connect_to(const char* server, const char* base, int wants_id, int32_t mode, uint64_t timeout_us);
    transport_error_t post_read();
    transport_error_t write_all(HANDLE pipe, const void* data, uint64_t length);
    void close_client();
    // Listening side (transport_pipe_listen_win.cpp).
    transport_error_t receive_listening(uint64_t* length, void** data, int* client);
    void arm_slot(int slot);
    void drop_slot(int slot, bool notify);
    void advance_slot(int slot);
    void accept_handshake(int slot, DWORD length);

    int listening;
    char url[TRANSPORT_URL_MAX_LENGTH + 1];
    uint8_t* area;
    size_t area_size;
    SECURITY_ATTRIBUTES security;
    PSECURITY_DESCRIPTOR descriptor;
    HANDLE read_event;
    HANDLE cancel_event;
    HANDLE write_event;
    OVERLAPPED read_overlapped;
    HANDLE receive_pipe;
    HANDLE write_pipe;
    int read_pending;
    uint8_t* read_buffer;
    uint8_t* copy_buffer;
    int32_t client_id_value;
    int client_id;
    char receive_name[256];

    // Listening side.
    transport_on_accept_t on_accept;
    transport_on_disconnect_t on_disconnect;
    void* callback_user;
    char server_name[TRANSPORT_URL_MAX_LENGTH + 16];
    transport_pipe_slot_t* slots;
    int slot_count;
    int next_slot;
    int instances_created;
};

#endif
