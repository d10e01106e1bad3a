// The wire-protocol tracker's lifecycle: construction, initialize, connect
// with the version negotiation, disconnect, reconnect and terminate, plus
// its logging and memory helpers.
#include "tracker_ktp.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "ktp_requests.h"
#include "tracker_log.h"

namespace {

const char kSourceName[] = "tracker_ktp";

// The parser's and the transports' own lines keep their levels 1 to 4.
tracker_log_level_t adapted_level(int level) {
    return (level >= 1 && level <= 4) ? tracker_log_level_t(level) : TRACKER_LOG_LEVEL_ERROR;
}

void tracker_ktp_log(void* user, ktp_parser_log_level_t level, const char* text) {
    static_cast<tracker_ktp_t*>(user)->internal_log(adapted_level(int(level)), text);
}

}  // namespace

void tracker_transport_log(void* user, transport_log_level_t level, const char* text) {
    static_cast<tracker_ktp_t*>(user)->internal_log(adapted_level(int(level)), text);
}

// Payload blocks for the parser: one owned block is lent out again and again,
// so a steady stream of large payloads does not allocate per packet.
void* tracker_ktp_alloc(void* user, size_t size) {
    tracker_ktp_t* t = static_cast<tracker_ktp_t*>(user);
    if (t->cached_block) {
        if (t->owned_block_size >= size) {
            void* block = t->cached_block;
            t->cached_block = nullptr;
            return block;
        }
        t->internal_free(t->cached_block);
        t->cached_block = nullptr;
        t->owned_block = nullptr;
        t->owned_block_size = 0;
    }
    void* block = t->internal_malloc(size);
    // A payload grows into ever larger blocks while it arrives: the largest
    // becomes the one kept, and the smaller one it replaces (still in use,
    // its bytes being copied) is released when handed back.
    if (block && (!t->owned_block || size > t->owned_block_size)) {
        t->owned_block = block;
        t->owned_block_size = size;
    }
    return block;
}

void tracker_ktp_free(void* user, void* memory) {
    tracker_ktp_t* t = static_cast<tracker_ktp_t*>(user);
    if (!memory) return;
    if (memory == t->owned_block)
        t->cached_block = memory;
    else
        t->internal_free(memory);
}

tracker_ktp_t::tracker_ktp_t()
    : has_allocator(false),
      has_logger(false),
      request_counter(0),
      timesync_counter(0),
      protocol_version(0),
      requests_waiting(0),
      send_buffer(send_inline),
      send_buffer_capacity(TRACKER_KTP_SEND_INLINE_SIZE),
      dropped_rows(0),
      dropped_images(0),
      dropped_images_without_pixels(0),
      refused_records(0),
      data_connection_lost(false),
      data_transport(nullptr),
      parser(nullptr),
      blob_buffer(nullptr),
      blob_buffer_capacity(0),
      sif_context(nullptr),
      mutex(nullptr),
      timesync_mutex(nullptr),
      data_ready(nullptr),
      interrupt(nullptr),
      timesync_transport(nullptr),
      cached_block(nullptr),
      owned_block(nullptr),
      owned_block_size(0),
      on_connected_key(),
      has_tls_key(false),
      constructed(false),
      lent_mutex(nullptr),
      transports_lent(false),
      batch_delivered(false),
      more_pending(false),
      drops_to_report(false) {
    memset(drops_pending, 0, sizeof drops_pending);
    memset(&config, 0, sizeof config);
    memset(&allocator, 0, sizeof allocator);
    memset(&logger, 0, sizeof logger);
    // Whatever fails here leaves `constructed` false, and initialize refuses
    // the object instead of using half-made parts.
    sif_context = sif_context_create(2, 1, 0, sif_area, sizeof sif_area);
    if (!sif_context) return;
    if (!tls_create(&on_connected_key, sizeof(void*))) return;
    has_tls_key = true;
    mutex = sif_mutex_create(sif_context);
    timesync_mutex = sif_mutex_create(sif_context);
    if (!mutex || !timesync_mutex) return;
    transport_t* signal = nullptr;
    if (transport_signal_create(&signal, data_ready_area, sizeof data_ready_area, tracker_transport_log, this) != 0)
        return;
    data_ready = signal;
    if (transport_connect(data_ready, TRANSPORT_MODE_SIGNAL, 0) != 0) return;
    signal = nullptr;
    if (transport_signal_create(&signal, interrupt_area, sizeof interrupt_area, tracker_transport_log, this) != 0)
        return;
    interrupt = signal;
    if (transport_connect(interrupt, TRANSPORT_MODE_SIGNAL, 0) != 0) return;
    constructed = true;
}

tracker_ktp_t::~tracker_ktp_t() {
    if (cached_block) internal_free(cached_block);
    cached_block = owned_block = nullptr;
    if (blob_buffer) internal_free(blob_buffer);
    blob_buffer = nullptr;
    if (mutex) sif_mutex_destroy(mutex);
    if (timesync_mutex) sif_mutex_destroy(timesync_mutex);
    if (sif_context) sif_context_destroy(sif_context);
    if (send_buffer != send_inline) internal_free(send_buffer);
    send_buffer = send_inline;
    if (has_tls_key) tls_destroy(&on_connected_key);
    for (transport_t* signal : {data_ready, interrupt}) {
        if (!signal) continue;
        transport_disconnect(signal);
        transport_destroy(signal);
    }
}

tracker_error_t tracker_ktp_t::initialize(const tracker_config_t* new_config, const tracker_custom_alloc_t* alloc,
                                          const tracker_custom_log_t* log, tracker_on_connected_t on_connected,
                                          void* user_data) {
    if (!constructed || !sif_context) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    if (!new_config) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    config = *new_config;
    config.url[sizeof config.url - 1] = '\0';
    if (alloc) {
        if (!alloc->malloc_func || !alloc->free_func) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INVALID_PARAMETER);
        allocator = *alloc;
        has_allocator = true;
    }
    if (log) {
        if (!log->log_func) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INVALID_PARAMETER);
        logger = *log;
        has_logger = true;
    }
    tracker_error_t result;
    {
        sif_scoped_lock lock(mutex);
        result = connect(on_connected, user_data);
    }
    return TRACKER_KTP_FAILED(this, result);
}

tracker_error_t tracker_ktp_t::connect(tracker_on_connected_t on_connected, void* user_data) {
    if (ktp_parser_create(&parser, parser_area, sizeof parser_area, tracker_ktp_log, this, tracker_ktp_alloc,
                          tracker_ktp_free, this) != KTP_PARSER_ERROR_NO_ERROR) {
        parser = nullptr;
        disconnect();
        return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    }
    transport_t* transport = nullptr;
    if (transport_create(&transport, data_transport_area, sizeof data_transport_area, config.url, tracker_transport_log,
                         this) != TRANSPORT_ERROR_NO_ERROR) {
        disconnect();
        return TRACKER_KTP_FAILED(this, TRACKER_ERROR_CONNECTION_FAILED);
    }
    data_transport = transport;
    if (transport_connect(data_transport, TRANSPORT_MODE_DEVICE_DATA, TRACKER_KTP_CONNECT_TIMEOUT_US) !=
        TRANSPORT_ERROR_NO_ERROR) {
        disconnect();
        return TRACKER_KTP_FAILED(this, TRACKER_ERROR_CONNECTION_FAILED);
    }
    data_connection_lost = false;
    tracker_error_t result = negotiate_version();
    if (result != TRACKER_ERROR_NO_ERROR) {
        disconnect();
        return TRACKER_KTP_FAILED(this, result);
    }
    if (!on_connected) return TRACKER_ERROR_NO_ERROR;

    // The on-connected function may issue requests: the mark tells them
    // that this thread already holds the mutex.
    if (!tls_set(&on_connected_key, this)) {
        disconnect();
        return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    }
    result = on_connected(this, user_data);
    const bool cleared = tls_set(&on_connected_key, nullptr);
    if (!cleared) TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    if (result != TRACKER_ERROR_NO_ERROR) {
        disconnect();
        return TRACKER_KTP_FAILED(this, result);
    }
    if (!cleared) {
        disconnect();
        return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    }
    return TRACKER_ERROR_NO_ERROR;
}

tracker_error_t tracker_ktp_t::negotiate_version() {
    uint32_t versions[TRACKER_KTP_VERSION_LAST - TRACKER_KTP_VERSION_FIRST + 1];
    for (uint32_t i = 0; i < sizeof versions / sizeof versions[0]; ++i) versions[i] = TRACKER_KTP_VERSION_FIRST + i;
    const uint32_t length =
        ktp_upgrade_channel_protocol(next_transaction_id(), versions, sizeof versions / sizeof versions[0], send_buffer,
                                     send_buffer_size(), nullptr);
    ktp_package_t response;
    const tracker_error_t result =
        send_and_retrieve_response(send_buffer, length, &response, TRACKER_KTP_VERSION_TIMEOUT_US);
    if (result != TRACKER_ERROR_NO_ERROR) return TRACKER_KTP_FAILED(this, result);
    if (validate_package(&response, KTP_VALUE_TYPE_U32) != TRACKER_ERROR_NO_ERROR)
        return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    protocol_version = response.values[0].data.u32;
    return TRACKER_ERROR_NO_ERROR;
}

tracker_error_t tracker_ktp_t::disconnect() {
    tracker_error_t result = TRACKER_ERROR_NO_ERROR;
    {
        sif_scoped_lock lock(timesync_mutex);
        result = disconnect_timesync();
    }
    if (data_transport) {
        if (transport_disconnect(data_transport) != TRANSPORT_ERROR_NO_ERROR) {
            TRACKER_KTP_FAILED(this, TRACKER_ERROR_CONNECTION_FAILED);
            if (!result) result = TRACKER_ERROR_CONNECTION_FAILED;
        }
        if (transport_destroy(data_transport) != TRANSPORT_ERROR_NO_ERROR) {
            TRACKER_KTP_FAILED(this, TRACKER_ERROR_CONNECTION_FAILED);
            if (!result) result = TRACKER_ERROR_CONNECTION_FAILED;
        }
    }
    data_transport = nullptr;
    if (parser && ktp_parser_destroy(parser) != KTP_PARSER_ERROR_NO_ERROR) {
        TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
        if (!result) result = TRACKER_ERROR_INTERNAL;
    }
    parser = nullptr;
    return result;
}

tracker_error_t tracker_ktp_t::disconnect_timesync() {
    tracker_error_t result = TRACKER_ERROR_NO_ERROR;
    if (timesync_transport) {
        if (transport_disconnect(timesync_transport) != TRANSPORT_ERROR_NO_ERROR) {
            result = TRACKER_KTP_FAILED(this, TRACKER_ERROR_CONNECTION_FAILED);
        }
        if (transport_destroy(timesync_transport) != TRANSPORT_ERROR_NO_ERROR) {
            TRACKER_KTP_FAILED(this, TRACKER_ERROR_CONNECTION_FAILED);
            if (!result) result = TRACKER_ERROR_CONNECTION_FAILED;
        }
    }
    timesync_transport = nullptr;
    return result;
}

tracker_error_t tracker_ktp_t::reconnect(tracker_on_connected_t on_connected, void* user_data) {
    if (!mutex) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    // Like a request: a pump that holds the mutex for its wait lets go at
    // once instead of winning the race for the mutex cycle after cycle.
    ++requests_waiting;
    raise_interrupt();
    tracker_error_t connected;
    {
        sif_scoped_lock lock(mutex);
        --requests_waiting;
        const tracker_error_t disconnected = disconnect();
        if (disconnected != TRACKER_ERROR_NO_ERROR) TRACKER_KTP_FAILED(this, disconnected);
        connected = connect(on_connected, user_data);
    }
    // The pump may wait on the data-ready signal: the new connection may
    // already carry data, or none at all.
    raise_data_ready();
    return TRACKER_KTP_FAILED(this, connected);
}

tracker_error_t tracker_ktp_t::terminate() {
    if (!mutex) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    ++requests_waiting;
    raise_interrupt();
    sif_scoped_lock lock(mutex);
    --requests_waiting;
    return disconnect();
}

tracker_error_t tracker_ktp_t::get_device_protocol_version(uint32_t* version) {
    if (!version) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    *version = protocol_version;
    return TRACKER_ERROR_NO_ERROR;
}

// The wire protocol has no head pose stream.
tracker_error_t tracker_ktp_t::head_pose_start() { return TRACKER_ERROR_NOT_SUPPORTED; }
tracker_error_t tracker_ktp_t::head_pose_stop() { return TRACKER_ERROR_NOT_SUPPORTED; }

sif_mutex_t* tracker_ktp_t::get_mutex() {
    if (has_tls_key && tls_get(&on_connected_key)) return nullptr;
    return mutex;
}

void tracker_ktp_t::raise_interrupt() {
    if (interrupt) transport_cancel_wait(interrupt);
}

void tracker_ktp_t::raise_data_ready() {
    if (data_ready) transport_cancel_wait(data_ready);
}

void tracker_ktp_t::raise_data_ready_for_batch() {
    if (!batch_delivered) return;
    batch_delivered = false;
    raise_data_ready();
}

void tracker_ktp_t::drop_stale_interrupt() {
    if (!interrupt) return;
    // Nothing to take back when no wake-up is pending and no request waits:
    // the pump's every pass would otherwise cost a poll. A request that
    // counts itself after these reads raises the signal itself and wants the
    // mutex for real.
    if (!transport_signal_may_be_raised(interrupt) && requests_waiting.load() == 0) return;
    transport_t* signal[1] = {interrupt};
    transport_wait(signal, 1, 0, nullptr);  // consumes a raised signal, if any
    // A request may have raised it and still wait for the mutex: raise it
    // again for that one. One that counts itself after this read raises the
    // signal itself.
    if (requests_waiting.load() > 0) raise_interrupt();
}

uint32_t tracker_ktp_t::next_transaction_id() {
    // 0 is never used: a zeroed package must not look like an answer.
    if (++request_counter == 0) ++request_counter;
    return request_counter;
}

void tracker_ktp_t::internal_log(tracker_log_level_t level, const char* text) {
    if (has_logger && logger.log_func) logger.log_func(logger.user_data, level, text);
}

void tracker_ktp_t::internal_logf(tracker_log_level_t level, const char* format, ...) {
    if (!has_logger) return;
    va_list args;
    va_start(args, format);
    internal_vlogf_ex(&logger, level, format, args);
    va_end(args);
}

tracker_error_t tracker_ktp_t::logged_error(tracker_error_t error, const char* function, int line) {
    if (error == TRACKER_ERROR_NO_ERROR || !has_logger) return error;
    return logged_error_ex(&logger, error, kSourceName, function, line);
}

void* tracker_ktp_t::internal_malloc(size_t size) {
    return has_allocator ? allocator.malloc_func(allocator.user_data, size) : malloc(size);
}

void tracker_ktp_t::internal_free(void* memory) {
    if (!memory) return;
    if (has_allocator)
        allocator.free_func(allocator.user_data, memory);
    else
        free(memory);
}

// Inside the on-connected function get_mutex() answers NULL and nothing is
// locked: the connecting thread already holds the tracker's mutex, so the
// guard's promise holds either way, but the analysis cannot see it.
tracker_ktp_request_lock::tracker_ktp_request_lock(tracker_ktp_t* tracker,
                                                   bool interrupt_first) KORVI_NO_THREAD_SAFETY_ANALYSIS
    : tracker_(tracker),
      mutex_(tracker->get_mutex()) {
    if (interrupt_first) {
        ++tracker->requests_waiting;
        tracker->raise_interrupt();
    }
    if (mutex_) sif_mutex_lock(mutex_);
    if (interrupt_first)
        --tracker->requests_waiting;
    else
        tracker->raise_interrupt();
}

tracker_ktp_request_lock::~tracker_ktp_request_lock() KORVI_NO_THREAD_SAFETY_ANALYSIS {
    if (mutex_) sif_mutex_unlock(mutex_);
    // A pump that let go of the mutex for this request waits on the
    // data-ready signal, which only the packages this request delivered have
    // raised. Stream data that arrived after the response would sit in the
    // socket until the pump's time-out: wake it to read them.
    tracker_->raise_data_ready();
}
