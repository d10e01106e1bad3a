#ifndef KORVI_TRACKER_KTP_H
#define KORVI_TRACKER_KTP_H

/* The wire-protocol tracker: talks to an eye tracker ("vam-tcp://" URLs) or
 * to a local device service ("korvi-ktp://" URLs) over the device wire
 * protocol.
 *
 * Locking. One mutex guards the data transport, the parser, the send
 * buffer, the response area and the request counter. A request raises the
 * interrupt signal and then locks it (blocking); the pump only ever
 * try-locks it and, when a request holds it, waits on the data-ready signal
 * instead, which the request thread raises once for every batch it parses
 * (the bytes of one receive) that delivered a stream or notification package
 * while it waits for its response, and once more when it lets go of the
 * mutex, so that data arriving after the response never wait for the pump's
 * time-out (a wait on lent transports follows the same rule). The pump
 * raises it once per pass that delivered something, for another thread that
 * may wait on it; the signal keeps one wake-up pending at most, so that costs
 * no system call while nobody waits.
 * reconnect and terminate wake the pump and take the mutex the way a request
 * does. A request's time-out counts only the time the device stays silent:
 * delivering data queued ahead of its response moves the deadline on, within
 * TRACKER_KTP_RESPONSE_OUTER_FACTOR time-outs. Receive callbacks run
 * with the mutex held, on whichever thread parses. The on-connected function
 * runs on the connecting thread while that thread holds the mutex: a
 * thread-local mark makes get_mutex() answer NULL there, so requests made
 * from inside it run without locking.
 *
 * Time synchronisation runs on a channel of its own under a mutex of its
 * own; disconnect tears that channel down under the same mutex.
 *
 * The rules the compiler can follow are written as thread-safety
 * annotations (KORVI_REQUIRES, KORVI_GUARDED_BY); the pump's try-lock and
 * the mutex lent with the transports are marked where it cannot.
 *
 * Every buffer lives inside the object: it allocates nothing while idle. */

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "ktp_parser.h"
#include "ktp_parser_error.h"
#include "ktp_protocol.h"
#include "sif.h"
#include "sif_lock.h"
#include "tls.h"
#include "tracker.h"
#include "transport.h"

#define TRACKER_KTP_SEND_INLINE_SIZE 1024u
#define TRACKER_KTP_PARSER_AREA_SIZE 8192u
#define TRACKER_KTP_RESPONSE_AREA_SIZE 8192u
#define TRACKER_KTP_SIF_AREA_SIZE SIF_STORAGE_KTP_TRACKER

/* Time-outs in microseconds. */
#define TRACKER_KTP_CONNECT_TIMEOUT_US 100000u
#define TRACKER_KTP_VERSION_TIMEOUT_US 3000000u
#define TRACKER_KTP_REQUEST_TIMEOUT_US 3000000u
#define TRACKER_KTP_RESPONSE_POLL_US 50000u
/* Time spent delivering stream data that arrived ahead of a response does
 * not count against the request's time-out; the whole wait still ends after
 * this many time-outs. */
#define TRACKER_KTP_RESPONSE_OUTER_FACTOR 10u
#define TRACKER_KTP_TIMESYNC_WAIT_US 1000000u
#define TRACKER_KTP_TIMESYNC_SENDS 3

/* process_data reads at most this many chunks per call, so a fast stream
 * cannot keep the tracker's lock from a waiting request. */
#define TRACKER_KTP_PROCESS_BATCH 16

/* Why a stream record was not delivered; counted per stream. */
enum tracker_ktp_drop_reason {
    TRACKER_KTP_DROP_NO_TIME_STAMP,
    TRACKER_KTP_DROP_SIZE_MISMATCH,
    TRACKER_KTP_DROP_NO_PIXELS,
    TRACKER_KTP_DROP_REFUSED,
    TRACKER_KTP_DROP_REASONS
};
/* Streams the decoder knows. */
#define TRACKER_KTP_DROP_STREAMS 8

/* The protocol versions offered on every connection, lowest first. */
#define TRACKER_KTP_VERSION_FIRST 0x00010000u
#define TRACKER_KTP_VERSION_LAST 0x00010008u

/* Log sink handed to the tracker's transports; the user data is the tracker. */
void tracker_transport_log(void* user, transport_log_level_t level, const char* text);

/* A parser error as a tracker error. */
tracker_error_t tracker_error_from_parser_error(ktp_parser_error_t error);

class tracker_ktp_t : public tracker_t {
public:
    tracker_ktp_t();
    ~tracker_ktp_t() override;

    tracker_error_t initialize(const tracker_config_t* config, const tracker_custom_alloc_t* alloc,
                               const tracker_custom_log_t* log, tracker_on_connected_t on_connected,
                               void* user_data) override;
    tracker_error_t terminate() override;
    TRACKER_OPERATIONS(TRACKER_OVERRIDE_OPERATION)

    /* ---- request machinery, shared by every request ---- */

    /* The tracker's mutex, or NULL on a thread that carries the on-connected
     * mark (it already holds the mutex). */
    sif_mutex_t* get_mutex();
    /* Wakes a pump waiting in wait_for_data so that it lets go of the mutex. */
    void raise_interrupt();
    /* Wakes a pump waiting on the data-ready signal. */
    void raise_data_ready();
    /* Raises the data-ready signal when the batch parsed since the last call
     * delivered a stream or notification package (mutex held). */
    void raise_data_ready_for_batch() KORVI_REQUIRES(mutex);
    /* With the mutex held by the pump: takes back an interrupt signal that no
     * request waits on any more (one raised while no pump was waiting), so
     * that it is not mistaken for a request that wants the mutex now. */
    void drop_stale_interrupt();
    /* The transaction id of the next request; never 0, even after wrapping. */
    uint32_t next_transaction_id() KORVI_REQUIRES(mutex);
    /* Grows the send buffer to at least `size` bytes; it never shrinks. */
    tracker_error_t ensure_send_buffer_size(uint64_t size);
    /* The send buffer's capacity as the request builders take it. */
    uint32_t send_buffer_size() const {
        return send_buffer_capacity > UINT32_MAX ? UINT32_MAX : uint32_t(send_buffer_capacity);
    }
    /* Sends a built request and waits for the response to the last
     * transaction id, delivering stream data meanwhile. A time-out of 0 waits
     * without a deadline. The response's values stay valid in the response
     * area until the next matched response; read them before unlocking. */
    tracker_error_t send_and_retrieve_response(const void* bytes, uint64_t length, ktp_package_t* response,
                                               uint64_t timeout_us) KORVI_REQUIRES(mutex);
    tracker_error_t send_and_ensure_response(const void* bytes, uint64_t length, uint64_t timeout_us)
        KORVI_REQUIRES(mutex);
    /* 0 when the package holds exactly these values, in this order. */
    tracker_error_t validate_package(const ktp_package_t* package, ktp_value_type_t t1);
    tracker_error_t validate_package(const ktp_package_t* package, ktp_value_type_t t1, ktp_value_type_t t2);
    tracker_error_t validate_package(const ktp_package_t* package, ktp_value_type_t t1, ktp_value_type_t t2,
                                     ktp_value_type_t t3);
    tracker_error_t validate_package(const ktp_package_t* package, ktp_value_type_t t1, ktp_value_type_t t2,
                                     ktp_value_type_t t3, ktp_value_type_t t4);
    tracker_error_t validate_package(const ktp_package_t* package, ktp_value_type_t t1, ktp_value_type_t t2,
                                     ktp_value_type_t t3, ktp_value_type_t t4, ktp_value_type_t t5);
    tracker_error_t validate_package(const ktp_package_t* package, ktp_value_type_t t1, ktp_value_type_t t2,
                                     ktp_value_type_t t3, ktp_value_type_t t4, ktp_value_type_t t5, ktp_value_type_t t6,
                                     ktp_value_type_t t7, ktp_value_type_t t8);

    /* ---- stream and notification decoding (mutex held) ---- */

    /* Streams and notifications go to the receive callbacks; every package
     * but a response marks the batch as delivered, for
     * raise_data_ready_for_batch. */
    tracker_error_t process_package(const ktp_package_t* package) KORVI_REQUIRES(mutex);
    tracker_error_t process_subscription(const ktp_package_t* package) KORVI_REQUIRES(mutex);
    tracker_error_t process_notification(const ktp_package_t* package) KORVI_REQUIRES(mutex);
    /* Logs one line per stream and reason for the records dropped since the
     * last call, and starts counting again. */
    void report_drops();

    /* ---- logging and memory ---- */

    void internal_log(tracker_log_level_t level, const char* text);
    void internal_logf(tracker_log_level_t level, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;
    /* Logs one failure line under `function` and returns the error; 0 logs nothing. */
    tracker_error_t logged_error(tracker_error_t error, const char* function, int line);
    void* internal_malloc(size_t size);
    void internal_free(void* memory);

    /* ---- state; the requests read it with the mutex held ---- */

    tracker_config_t config;
    bool has_allocator;
    tracker_custom_alloc_t allocator;
    bool has_logger;
    tracker_custom_log_t logger;
    uint32_t request_counter KORVI_GUARDED_BY(mutex);           /* transaction id of the last request built */
    uint32_t timesync_counter KORVI_GUARDED_BY(timesync_mutex); /* sequence number of the last time synchronisation */
    /* Accepted by the device at the last connection; 0 before. Read without
     * the lock by get_device_protocol_version. */
    std::atomic<uint32_t> protocol_version;

    /* Threads that have raised the interrupt signal and wait for the mutex.
     * They count themselves before raising it, so a pump that reads 0 after
     * taking the signal back has not taken anyone's wake-up. */
    std::atomic<uint32_t> requests_waiting;

    /* Requests are built here: the inline buffer until a larger one is needed. */
    uint8_t* send_buffer;
    uint64_t send_buffer_capacity;

    /* Rows and images dropped because they could not be delivered sound:
     * a row without its device time stamp, an image whose size does not
     * match its dimensions, an image row without pixels; and records a
     * receive callback refused. */
    std::atomic<uint64_t> dropped_rows;
    std::atomic<uint64_t> dropped_images;
    std::atomic<uint64_t> dropped_images_without_pixels;
    std::atomic<uint64_t> refused_records;

    /* Set when the data connection failed under a request or the pump; the
     * pump then answers a lost connection at once instead of sleeping out
     * its time-out on a socket that adds nothing to wait on. Cleared by the
     * next connection. */
    std::atomic<bool> data_connection_lost;

private:
    friend class tracker_ktp_request_lock;
    friend void* tracker_ktp_alloc(void* user, size_t size);
    friend void tracker_ktp_free(void* user, void* memory);

    tracker_error_t connect(tracker_on_connected_t on_connected, void* user_data) KORVI_REQUIRES(mutex);
    tracker_error_t negotiate_version() KORVI_REQUIRES(mutex);
    tracker_error_t disconnect();
    tracker_error_t disconnect_timesync() KORVI_REQUIRES(timesync_mutex);
    tracker_error_t ensure_timesync_connected() KORVI_REQUIRES(timesync_mutex);
    tracker_error_t exchange_timesync(tracker_timesync_t* out) KORVI_REQUIRES(timesync_mutex);
    tracker_error_t process_until_response(uint64_t timeout_us, uint32_t wanted_id, ktp_package_t* response,
                                           tracker_error_t* response_error, bool* matched) KORVI_REQUIRES(mutex);
    tracker_error_t parse_all_added_data(uint32_t wanted_id, ktp_package_t* response, tracker_error_t* response_error,
                                         bool* matched) KORVI_REQUIRES(mutex);
    tracker_error_t copy_package_data(ktp_package_t* package) KORVI_REQUIRES(mutex);
    static uint64_t response_outer_limit_us(uint64_t timeout_us);
    /* Marks the data connection lost and logs the failure. */
    tracker_error_t data_connection_failed();
    /* Counts one dropped record of the stream at `stream_slot` of the
     * decoder's table (mutex held). */
    void count_drop(size_t stream_slot, int reason);
    tracker_error_t validate_types(const ktp_package_t* package, const ktp_value_type_t* types, int count);
    tracker_error_t start_stream(uint32_t stream_index);
    tracker_error_t stop_stream(uint32_t stream_index);

    /* The data channel: requests, responses, stream data and notifications. */
    transport_t* data_transport;
    alignas(16) uint8_t data_transport_area[TRANSPORT_STORAGE_SIZE];
    alignas(16) uint8_t send_inline[TRACKER_KTP_SEND_INLINE_SIZE];
    ktp_parser_t* parser;
    alignas(16) uint8_t parser_area[TRACKER_KTP_PARSER_AREA_SIZE];
    /* The values of the last matched response, copied out of the parser. */
    alignas(16) uint8_t response_area[TRACKER_KTP_RESPONSE_AREA_SIZE];
    /* A response blob that does not fit in the response area; kept and reused. */
    uint8_t* blob_buffer;
    uint64_t blob_buffer_capacity;

    sif_context_t* sif_context;
    alignas(16) uint8_t sif_area[TRACKER_KTP_SIF_AREA_SIZE];
    sif_mutex_t* mutex;
    sif_mutex_t* timesync_mutex;
    transport_t* data_ready;
    alignas(16) uint8_t data_ready_area[TRANSPORT_SIGNAL_STORAGE_SIZE];
    transport_t* interrupt;
    alignas(16) uint8_t interrupt_area[TRANSPORT_SIGNAL_STORAGE_SIZE];
    /* The time synchronisation channel, made at the first exchange. */
    transport_t* timesync_transport KORVI_GUARDED_BY(timesync_mutex);
    alignas(16) uint8_t timesync_transport_area[TRANSPORT_STORAGE_SIZE];

    /* One block lent to the parser again and again for large payloads. */
    void* cached_block;
    void* owned_block;
    size_t owned_block_size;

    tls_key_t on_connected_key;
    bool has_tls_key;
    /* Set only when every part of the construction was made. */
    bool constructed;

    sif_mutex_t* lent_mutex;
    bool transports_lent;

    /* A package other than a response was parsed since the data-ready signal
     * was last raised for a batch (mutex held). */
    bool batch_delivered;
    /* The pump's last pass stopped at its chunk limit with a full receive:
     * the socket holds more, and the next wait need not poll (mutex held). */
    bool more_pending;

    /* Records dropped since the last report_drops, by stream slot and
     * reason (mutex held). */
    uint32_t drops_pending[TRACKER_KTP_DROP_STREAMS][TRACKER_KTP_DROP_REASONS];
    bool drops_to_report;
};

/* Holds the tracker's mutex for one request: raises the interrupt signal so
 * that a waiting pump lets go, then locks (nothing is locked on a thread
 * inside the on-connected function). With interrupt_first false the lock is
 * taken first and the interrupt raised afterwards. Letting go raises the
 * data-ready signal, so that a pump that waited for the request reads what
 * arrived after its response. */
class KORVI_SCOPED_CAPABILITY tracker_ktp_request_lock {
public:
    explicit tracker_ktp_request_lock(tracker_ktp_t* tracker, bool interrupt_first = true)
        KORVI_ACQUIRE(tracker->mutex);
    ~tracker_ktp_request_lock() KORVI_RELEASE();
    tracker_ktp_request_lock(const tracker_ktp_request_lock&) = delete;
    tracker_ktp_request_lock& operator=(const tracker_ktp_request_lock&) = delete;

private:
    tracker_ktp_t* tracker_;
    sif_mutex_t* mutex_;
};

/* Logs `error` under the calling function's name and returns it. */
#define TRACKER_KTP_FAILED(tracker, error) ((tracker)->logged_error((error), __func__, __LINE__))

#endif
