// One time synchronisation exchange on the tracker's own channel (UDP for
// network devices, a local stream for local services). It runs under a mutex
// of its own, since the pump thread and request threads both call it and
// disconnect tears the channel down.
#include "timesync.h"
#include "tracker_ktp.h"

tracker_error_t tracker_ktp_t::timesync(tracker_timesync_t* out) {
    if (!out) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    if (!timesync_mutex) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    {
        sif_scoped_lock lock(timesync_mutex);
        if (ensure_timesync_connected() != TRACKER_ERROR_NO_ERROR)
            return TRACKER_KTP_FAILED(this, TRACKER_ERROR_OPERATION_FAILED);
        const tracker_error_t exchanged = exchange_timesync(out);
        if (exchanged != TRACKER_ERROR_NO_ERROR) return exchanged;
    }
    // The callback runs without the channel's mutex, so it cannot hold up
    // a disconnect.
    if (!config.receive_timesync_data) return TRACKER_ERROR_OPERATION_FAILED;
    return config.receive_timesync_data(config.user_data, out) == 1 ? TRACKER_ERROR_NO_ERROR
                                                                    : TRACKER_ERROR_OPERATION_FAILED;
}

tracker_error_t tracker_ktp_t::ensure_timesync_connected() {
    if (timesync_transport) {
        // A probe: a channel whose peer went away reports it here. Whatever
        // it reads (a late reply) is dropped.
        uint64_t length = 0;
        void* data = nullptr;
        if (transport_receive(timesync_transport, &length, &data, nullptr) == TRANSPORT_ERROR_NO_ERROR)
            return TRACKER_ERROR_NO_ERROR;
        transport_disconnect(timesync_transport);
        transport_destroy(timesync_transport);
        timesync_transport = nullptr;
    }
    transport_t* transport = nullptr;
    if (transport_create(&transport, timesync_transport_area, sizeof timesync_transport_area, config.url,
                         tracker_transport_log, this) != TRANSPORT_ERROR_NO_ERROR) {
        disconnect_timesync();
        return TRACKER_KTP_FAILED(this, TRACKER_ERROR_CONNECTION_FAILED);
    }
    timesync_transport = transport;
    if (transport_connect(timesync_transport, TRANSPORT_MODE_DEVICE_TIMESYNC, TRACKER_KTP_CONNECT_TIMEOUT_US) !=
        TRANSPORT_ERROR_NO_ERROR) {
        disconnect_timesync();
        return TRACKER_KTP_FAILED(this, TRACKER_ERROR_CONNECTION_FAILED);
    }
    return TRACKER_ERROR_NO_ERROR;
}

tracker_error_t tracker_ktp_t::exchange_timesync(tracker_timesync_t* out) {
    const uint32_t sequence = ++timesync_counter;
    uint8_t request[32];
    const uint32_t length = ktp_timesync_timestamp(sequence, request, sizeof request);
    if (length == 0) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    out->system_request_time = int64_t(sif_get_timestamp_us(sif_context));

    for (int send = 0; send < TRACKER_KTP_TIMESYNC_SENDS; ++send) {
        if (transport_send(timesync_transport, request, length, -1) != TRANSPORT_ERROR_NO_ERROR) {
            disconnect_timesync();
            return TRACKER_KTP_FAILED(this, TRACKER_ERROR_OPERATION_FAILED);
        }
        const uint64_t deadline = sif_get_timestamp_us(sif_context) + TRACKER_KTP_TIMESYNC_WAIT_US;
        for (;;) {
            const uint64_t now = sif_get_timestamp_us(sif_context);
            if (now >= deadline) break;  // send again
            transport_t* channel[1] = {timesync_transport};
            const transport_error_t waited = transport_wait(channel, 1, deadline - now, nullptr);
            if (waited == TRANSPORT_ERROR_TIMED_OUT) break;
            uint64_t received = 0;
            void* data = nullptr;
            if (waited != TRANSPORT_ERROR_NO_ERROR ||
                transport_receive(timesync_transport, &received, &data, nullptr) != TRANSPORT_ERROR_NO_ERROR) {
                disconnect_timesync();
                return TRACKER_KTP_FAILED(this, TRACKER_ERROR_OPERATION_FAILED);
            }
            if (received == 0 || !data) continue;
            // A datagram holds one reply; a local stream may deliver several
            // back to back. Anything else is not a reply at all.
            if (received % KTP_TIMESYNC_SIZE != 0) {
                disconnect_timesync();
                return TRACKER_KTP_FAILED(this, TRACKER_ERROR_OPERATION_FAILED);
            }
            const int64_t response_time = int64_t(sif_get_timestamp_us(sif_context));
            for (uint64_t offset = 0; offset < received; offset += KTP_TIMESYNC_SIZE) {
                ktp_timesync_t reply;
                if (ktp_timesync_parse(static_cast<uint8_t*>(data) + offset, KTP_TIMESYNC_SIZE, &reply) !=
                    KTP_PARSER_ERROR_NO_ERROR)
                    return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
                if (reply.type != KTP_TIMESYNC_TIMESTAMP) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
                // A stale or duplicate reply to an earlier exchange: not ours,
                // keep waiting.
                if (reply.sequence != sequence) continue;
                out->system_response_time = response_time;
                out->tracker_time = int64_t(reply.data.time.seconds) * 1000000 + int64_t(reply.data.time.microseconds);
                return TRACKER_ERROR_NO_ERROR;
            }
        }
    }
    disconnect_timesync();
    return TRACKER_KTP_FAILED(this, TRACKER_ERROR_OPERATION_FAILED);
}
