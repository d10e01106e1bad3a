#ifndef KORVI_TRACKER_KTP_REQUEST_PATTERN_H
#define KORVI_TRACKER_KTP_REQUEST_PATTERN_H

/* The one pattern every wire-protocol request follows, shared by the request
 * files: the version gate, the request lock, building with the next
 * transaction id, the exchange, and reading the response while the lock is
 * still held (the response area is only valid until the lock is let go). */

#include <string.h>

#include <initializer_list>

#include "ktp_requests.h"
#include "text_copy.h"
#include "tracker_ktp.h"

/* Diagnostics may take the device a long while, but a silent device must not
 * hold the tracker's lock (and terminate, reconnect and every other caller
 * behind it) for ever. */
#define TRACKER_KTP_DIAGNOSTICS_TIMEOUT_US 120000000u
/* Requests that carry or fetch bulk data. */
#define TRACKER_KTP_BULK_TIMEOUT_US 15000000u
#define TRACKER_KTP_CALIBRATION_POINT_TIMEOUT_US 15000000u
#define TRACKER_KTP_CALIBRATION_POINT_3D_TIMEOUT_US 10000000u
#define TRACKER_KTP_CALIBRATION_COMPUTE_TIMEOUT_US 30000000u
/* Room kept in the send buffer beside a request's bulk data. */
#define TRACKER_KTP_BULK_HEADROOM 1024u

namespace tracker_ktp_request {

/* Logs a failure under the operation's name. */
#define TRACKER_KTP_FAILED_AS(tracker, error, name) ((tracker)->logged_error((error), (name), __LINE__))

/* True while the negotiated protocol version is below `minimum`. */
inline bool below(const tracker_ktp_t* t, uint32_t minimum) { return t->protocol_version.load() < minimum; }

/* An eye selection as the wire carries it, and back. */
inline uint32_t eye_to_wire(tracker_enabled_eye_t eye) {
    return eye == TRACKER_ENABLED_EYE_LEFT || eye == TRACKER_ENABLED_EYE_RIGHT ? uint32_t(eye) : 3u;
}
inline tracker_enabled_eye_t eye_from_wire(uint32_t value) {
    return value == 1 ? TRACKER_ENABLED_EYE_LEFT : value == 2 ? TRACKER_ENABLED_EYE_RIGHT : TRACKER_ENABLED_EYE_BOTH;
}

inline ktp_point3d_t to_wire(const tracker_point3d_t& p) { return ktp_point3d_t{p.x, p.y, p.z}; }

/* Whether coordinates fit the wire's fixed 22.42 fields. A request with one
 * that does not is refused as an invalid parameter before anything is sent:
 * its builder would fail, and that is no fault of the link. */
inline bool coordinates_fit(std::initializer_list<float> values) {
    for (float v : values)
        if (!ktp_fits_fixed22x42(double(v))) return false;
    return true;
}
inline bool point_fits(const tracker_point3d_t& p) { return coordinates_fit({p.x, p.y, p.z}); }
inline tracker_point3d_t from_wire(const ktp_point3d_t& p) { return tracker_point3d_t{p.x, p.y, p.z}; }

/* How a request takes the lock: normally the interrupt first, so that a
 * waiting pump lets go of the mutex. */
struct lock_order {
    bool interrupt_first = true;
};

/* Sends the request `build` writes (build(transaction id, buffer, size) ->
 * length) and, on a matched response, hands it to `read`, which checks and
 * copies it out (read(response) -> error). `prepare` runs with the lock held
 * before building (grows the send buffer). Failures are logged under `name`. */
template <typename Prepare, typename Build, typename Read>
tracker_error_t query(tracker_ktp_t* t, const char* name, uint64_t timeout_us, Prepare prepare, Build build, Read read,
                      lock_order order = lock_order()) {
    tracker_ktp_request_lock lock(t, order.interrupt_first);
    tracker_error_t result = prepare();
    if (result != TRACKER_ERROR_NO_ERROR) return TRACKER_KTP_FAILED_AS(t, result, name);
    const uint32_t length = build(t->next_transaction_id(), t->send_buffer, t->send_buffer_size());
    if (length == 0) return TRACKER_KTP_FAILED_AS(t, TRACKER_ERROR_INTERNAL, name);
    ktp_package_t response;
    result = t->send_and_retrieve_response(t->send_buffer, length, &response, timeout_us);
    if (result != TRACKER_ERROR_NO_ERROR) return TRACKER_KTP_FAILED_AS(t, result, name);
    result = read(response);
    if (result != TRACKER_ERROR_NO_ERROR) return TRACKER_KTP_FAILED_AS(t, result, name);
    return TRACKER_ERROR_NO_ERROR;
}

inline tracker_error_t nothing_to_prepare() { return TRACKER_ERROR_NO_ERROR; }

template <typename Build, typename Read>
tracker_error_t query(tracker_ktp_t* t, const char* name, uint64_t timeout_us, Build build, Read read) {
    return query(t, name, timeout_us, nothing_to_prepare, build, read);
}

/* A plain command: the exchange's result is returned as it is, without a
 * second log line (the exchange has logged it). A build that fails gives
 * INTERNAL, logged by the exchange. */
template <typename Build>
tracker_error_t command(tracker_ktp_t* t, uint64_t timeout_us, Build build) {
    tracker_ktp_request_lock lock(t);
    const uint32_t length = build(t->next_transaction_id(), t->send_buffer, t->send_buffer_size());
    return t->send_and_ensure_response(t->send_buffer, length, timeout_us);
}

/* A plain command carrying `data_size` bytes of bulk data: the send buffer is
 * grown (with the lock held) to hold them and the request around them; it
 * keeps that size for later requests. */
template <typename Build>
tracker_error_t bulk_command(tracker_ktp_t* t, const char* name, uint64_t data_size, uint64_t timeout_us, Build build) {
    tracker_ktp_request_lock lock(t);
    const tracker_error_t grown = t->ensure_send_buffer_size(data_size + TRACKER_KTP_BULK_HEADROOM);
    if (grown != TRACKER_ERROR_NO_ERROR) return TRACKER_KTP_FAILED_AS(t, grown, name);
    const uint32_t length = build(t->next_transaction_id(), t->send_buffer, t->send_buffer_size());
    if (length == 0) return TRACKER_KTP_FAILED_AS(t, TRACKER_ERROR_INTERNAL, name);
    return t->send_and_ensure_response(t->send_buffer, length, timeout_us);
}

/* Bulk data the wire can carry: a blob's length is a u32 and the request
 * around it must fit as well. */
inline bool bulk_size_fits(uint64_t size) { return size <= uint64_t(UINT32_MAX) - 2 * TRACKER_KTP_BULK_HEADROOM; }

/* The operations without arguments: one row each. `log_again` logs a failed
 * exchange once more under the operation's name. */
struct plain_row {
    const char* name;
    uint32_t min_version; /* 0: always sent */
    uint64_t timeout_us;
    bool log_again;
    uint32_t (*build)(uint32_t transaction_id, void* buffer, uint32_t size);
};

inline tracker_error_t plain(tracker_ktp_t* t, const plain_row& row) {
    if (row.min_version && below(t, row.min_version)) return TRACKER_ERROR_NOT_SUPPORTED;
    const tracker_error_t result = command(t, row.timeout_us, row.build);
    return row.log_again ? TRACKER_KTP_FAILED_AS(t, result, row.name) : result;
}

/* Reads one value of `type` from a response; INTERNAL (logged) otherwise. */
inline tracker_error_t one_value(tracker_ktp_t* t, const ktp_package_t& r, ktp_value_type_t type,
                                 const ktp_value_t** value) {
    if (t->validate_package(&r, type) != TRACKER_ERROR_NO_ERROR) return TRACKER_ERROR_INTERNAL;
    *value = &r.values[0];
    return TRACKER_ERROR_NO_ERROR;
}

/* Hands a response's one blob to the caller's receiver. */
inline tracker_error_t deliver_blob(tracker_ktp_t* t, const ktp_package_t& r, tracker_data_receiver_t receiver,
                                    void* user_data) {
    const ktp_value_t* v;
    if (one_value(t, r, KTP_VALUE_TYPE_BLOB, &v)) return TRACKER_ERROR_INTERNAL;
    receiver(v->data.blob.data, v->data.blob.size, user_data);
    return TRACKER_ERROR_NO_ERROR;
}

}  // namespace tracker_ktp_request

#endif
