// Transports: byte-stream and datagram connections to devices, local device
// services and the local engine service, plus signal objects whose only job is
// to wake a thread waiting on transports.
//
// A transport lives in memory its owner supplies (8-byte aligned) and never
// allocates. Owners create it with a factory, connect, send / receive / wait,
// disconnect and destroy. Nothing here throws.
#ifndef KORVI_TRANSPORT_H
#define KORVI_TRANSPORT_H

#include <stddef.h>
#include <stdint.h>

#include "enum_list.h"

#define TRANSPORT_ERROR_LIST(X)             \
    X(0, TRANSPORT_ERROR_NO_ERROR)          \
    X(1, TRANSPORT_ERROR_INTERNAL)          \
    X(2, TRANSPORT_ERROR_TIMED_OUT)         \
    X(3, TRANSPORT_ERROR_INVALID_PARAMETER) \
    X(4, TRANSPORT_ERROR_CONNECTION_FAILED) \
    X(5, TRANSPORT_ERROR_BUFFER_TOO_SMALL)

typedef enum transport_error_t {
    TRANSPORT_ERROR_LIST(KORVI_ENUM_VALUE)
} transport_error_t;

// What a connection is for: selects the TCP/UDP port of a network connection
// and the handshake of a local one.
typedef enum transport_mode_t {
    TRANSPORT_MODE_SIGNAL = 0,                 // signal transports; connect ignores it
    TRANSPORT_MODE_DEVICE_DATA = 1,            // TCP 4455 / one-byte handshake
    TRANSPORT_MODE_DEVICE_TIMESYNC = 3,        // UDP 4457 / one-byte handshake
    TRANSPORT_MODE_DEVICE_AUX = 4,             // TCP 4459 / one-byte handshake
    TRANSPORT_MODE_SERVICES_COMMANDS = 10001,  // local only; mode + process id handshake
    TRANSPORT_MODE_SERVICES_SUBSCRIPTIONS = 10002,
    TRANSPORT_MODE_RESEARCH_1 = 20001,  // TCP 4453 / mode + process id handshake
    TRANSPORT_MODE_RESEARCH_2 = 20002,  // TCP 4454 / mode + process id handshake
} transport_mode_t;

typedef enum transport_log_level_t {
    TRANSPORT_LOG_LEVEL_ERROR = 0,
    TRANSPORT_LOG_LEVEL_WARNING = 1,
    TRANSPORT_LOG_LEVEL_INFO = 2,
    TRANSPORT_LOG_LEVEL_DEBUG = 3,
    TRANSPORT_LOG_LEVEL_TRACE = 4,
} transport_log_level_t;

// Result of the listening side's callbacks: zero refuses.
typedef enum transport_callback_result_t {
    TRANSPORT_CALLBACK_RESULT_REFUSE = 0,
    TRANSPORT_CALLBACK_RESULT_ACCEPT = 1,
} transport_callback_result_t;

// get_type() values.
enum {
    TRANSPORT_TYPE_SOCKET = 1,  // POSIX socket transport
    TRANSPORT_TYPE_PIPE = 2,    // Windows named-pipe transport
    TRANSPORT_TYPE_TCP = 3,     // Windows TCP transport
    TRANSPORT_TYPE_SIGNAL = 4,
};

typedef void (*transport_log_callback_t)(void* user, transport_log_level_t level, const char* text);
typedef transport_callback_result_t (*transport_on_accept_t)(int client, transport_mode_t mode, int process_id,
                                                             void* user);
typedef transport_callback_result_t (*transport_on_disconnect_t)(int client, void* user);

// A time-out of this many microseconds waits without limit. Any other time-out
// too long for the system's wait is cut to the longest finite wait.
#define TRANSPORT_TIMEOUT_INFINITE UINT64_MAX

#define TRANSPORT_URL_MAX_LENGTH 255
// Storage every user gives: a socket or pipe transport, and a signal transport.
#define TRANSPORT_STORAGE_SIZE 18000
#define TRANSPORT_SIGNAL_STORAGE_SIZE 48
// Storage must be aligned at least this well.
#define TRANSPORT_STORAGE_ALIGNMENT 8
// transport_wait takes at most this many transports (POSIX).
#define TRANSPORT_WAIT_MAX_TRANSPORTS 16

// The abstract transport. The virtual operations keep this slot order.
class transport_t {
public:
    transport_t() : log_callback(nullptr), log_user(nullptr) {}
    virtual ~transport_t() {}

    virtual transport_error_t connect(transport_mode_t mode, uint64_t timeout_us) = 0;
    virtual transport_error_t listen(transport_on_accept_t on_accept, transport_on_disconnect_t on_disconnect,
                                     void* user) = 0;
    virtual transport_error_t disconnect() = 0;
    virtual transport_error_t disconnect_send() = 0;
    virtual transport_error_t disconnect_client(int client) = 0;
    // client is -1 on the connecting side.
    virtual transport_error_t send(const void* data, uint64_t length, int client) = 0;
    // The data stays owned by the transport and is valid until the next receive.
    virtual transport_error_t receive(uint64_t* length, void** data, int* client) = 0;
    virtual transport_error_t wait(uint64_t timeout_us) = 0;
    // Wakes a thread in wait or transport_wait; meant to be called from another thread.
    virtual transport_error_t cancel_wait() = 0;
    virtual int get_type() = 0;
    virtual int get_client_id() = 0;

    transport_log_callback_t log_callback;
    void* log_user;

private:
    transport_t(const transport_t&) = delete;
    transport_t& operator=(const transport_t&) = delete;
};

// Name of an error as used in every log line; "Unknown transport error" for
// any other value.
const char* transport_string_from_error(transport_error_t error);

// Builds a transport for the URL ("vam-tcp://", "knrp-tcp://", "korvi-ktp://",
// "korvi-fcsp://", "korvi-nrp://") inside the storage. Nothing connects yet.
transport_error_t transport_create(transport_t** out, void* storage, size_t storage_size, const char* url,
                                   transport_log_callback_t log_callback, void* log_user);
// Builds a signal transport; connect creates what it waits on.
transport_error_t transport_signal_create(transport_t** out, void* storage, size_t storage_size,
                                          transport_log_callback_t log_callback, void* log_user);

// Forwarders: a NULL transport gives TRANSPORT_ERROR_INVALID_PARAMETER without a log line.
transport_error_t transport_connect(transport_t* transport, transport_mode_t mode, uint64_t timeout_us);
transport_error_t transport_listen(transport_t* transport, transport_on_accept_t on_accept,
                                   transport_on_disconnect_t on_disconnect, void* user);
transport_error_t transport_disconnect(transport_t* transport);
transport_error_t transport_disconnect_send(transport_t* transport);
transport_error_t transport_disconnect_client(transport_t* transport, int client);
transport_error_t transport_send(transport_t* transport, const void* data, uint64_t length, int client);
transport_error_t transport_receive(transport_t* transport, uint64_t* length, void** data, int* client);
transport_error_t transport_cancel_wait(transport_t* transport);
// -1 for a NULL transport.
int transport_get_client_id(transport_t* transport);
// NULL on POSIX.
const char* transport_get_pipe_name(transport_t* transport);

// Runs the destructor in place; does not disconnect and does not free the storage.
transport_error_t transport_destroy(transport_t* transport);
void transport_disconnect_all(transport_t** transports, int count);

// With a signal transport: false when no wake-up can be pending, so that a
// wait of 0 to take one back may be skipped; true when one may be (and for
// any other transport). POSIX tracks this; elsewhere always true.
bool transport_signal_may_be_raised(transport_t* transport);

// After a receive of `length` bytes: true when the transport may hold more
// at once, false when that piece was shorter than the transport takes in one
// receive (the connection held no more then; a later arrival shows in the
// next wait). Lets a reader stop without a receive that finds nothing.
bool transport_receive_may_have_more(transport_t* transport, uint64_t length);

// The system calls the POSIX transports have made on descriptors since the
// process started, over every transport and thread: polls, reads (receives
// and wake-pipe reads) and writes (sends and wake bytes). Relaxed counters,
// always kept: benchmarks read them as the cost per record. Zero elsewhere.
typedef struct transport_call_counts_t {
    uint64_t polls;
    uint64_t reads;
    uint64_t writes;
} transport_call_counts_t;
void transport_get_call_counts(transport_call_counts_t* counts);

// Waits until one of the transports has data or was woken by cancel_wait.
// The transports are only lent for the wait: it never disconnects them.
// ready_index (may be NULL) receives the array position of the last ready
// transport. TRANSPORT_ERROR_TIMED_OUT when nothing happened in time.
transport_error_t transport_wait(transport_t** transports, int count, uint64_t timeout_us, int* ready_index);

#endif
