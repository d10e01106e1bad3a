// The machinery every request shares: send, wait for the response with the
// request's transaction id while stream data keep being delivered, copy the
// response out of the parser and check its value types.
#include <string.h>

#include "tracker_ktp.h"

namespace {

// Each slot is read by the parser error's numeric value in tracker_error_from_parser_error, so the
// entries must stay in the order of the names beside them; inserting a row shifts every mapping
// after it.
const tracker_error_t kParserErrorTable[] = {
    TRACKER_ERROR_NO_ERROR,              // NO_ERROR
    TRACKER_ERROR_INTERNAL,              // NEED_MORE_DATA
    TRACKER_ERROR_INTERNAL,              // UNKNOWN
    TRACKER_ERROR_INTERNAL,              // BUFFER_TOO_SMALL
    TRACKER_ERROR_INTERNAL,              // MESSAGE_TOO_BIG
    TRACKER_ERROR_INTERNAL,              // PROTOCOL
    TRACKER_ERROR_INTERNAL,              // INVALID_PARAMETER
    TRACKER_ERROR_INTERNAL,              // PROTOCOL_LEGACY_BAD_FORMAT
    TRACKER_ERROR_INTERNAL,              // PROTOCOL_LEGACY_MISSING_UPGRADE
    TRACKER_ERROR_NOT_SUPPORTED,         // PROTOCOL_UNKNOWN_OPERATION
    TRACKER_ERROR_NOT_SUPPORTED,         // PROTOCOL_UNSUPPORTED_OPERATION
    TRACKER_ERROR_OPERATION_FAILED,      // PROTOCOL_OPERATION_FAILED
    TRACKER_ERROR_INTERNAL,              // PROTOCOL_INVALID_PAYLOAD
    TRACKER_ERROR_NOT_SUPPORTED,         // PROTOCOL_UNKNOWN_ID
    TRACKER_ERROR_INTERNAL,              // PROTOCOL_UNAUTHORIZED
    TRACKER_ERROR_NOT_SUPPORTED,         // PROTOCOL_EXTENSION_REQUIRED
    TRACKER_ERROR_INTERNAL,              // PROTOCOL_INTERNAL_ERROR
    TRACKER_ERROR_BAD_STATE,             // PROTOCOL_STATE_ERROR
    TRACKER_ERROR_INVALID_PARAMETER,     // PROTOCOL_INVALID_PARAMETER
    TRACKER_ERROR_INTERNAL,              // PROTOCOL_OPERATION_ABORTED
    TRACKER_ERROR_INTERNAL,              // PROTOCOL_NOT_ENABLED
    TRACKER_ERROR_TOO_MANY_SUBSCRIBERS,  // PROTOCOL_TOO_MANY_SUBSCRIBERS
};

// Adds without wrapping: with a = UINT64_MAX - 5 and b = 10 the result is UINT64_MAX rather than
// 4, so a huge time-out gives a deadline that never arrives instead of one already in the past.
uint64_t saturated_sum(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// Copies of the variable parts are kept 8-byte aligned, so that the records
// they hold can be read in place.
uint64_t aligned(uint64_t offset) { return (offset + 7) & ~uint64_t(7); }

}  // namespace

tracker_error_t tracker_error_from_parser_error(ktp_parser_error_t error) {
    const uint32_t value = uint32_t(error);
    // A value past the end of the table, such as a parser error newer than it, maps to INTERNAL
    // instead of reading beyond the array.
    if (value < sizeof kParserErrorTable / sizeof kParserErrorTable[0]) return kParserErrorTable[value];
    return TRACKER_ERROR_INTERNAL;
}

// The send buffer only grows; a request of at most the current capacity returns at once. The old
// contents are not carried over, so callers fill the buffer after sizing it. On any failure the
// old buffer and capacity stay as they were.
tracker_error_t tracker_ktp_t::ensure_send_buffer_size(uint64_t size) {
    if (size <= send_buffer_capacity) return TRACKER_ERROR_NO_ERROR;
    // Only matters where size_t is narrower than 64 bits; without it the cast below would truncate
    // the size.
    if (size > SIZE_MAX) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_ALLOCATION_FAILED);
    uint8_t* grown = static_cast<uint8_t*>(internal_malloc(size_t(size)));
    if (!grown) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_ALLOCATION_FAILED);
    // The inline storage belongs to the object itself and is never freed; only a heap buffer from
    // an earlier growth is released.
    if (send_buffer != send_inline) internal_free(send_buffer);
    send_buffer = grown;
    send_buffer_capacity = size;
    return TRACKER_ERROR_NO_ERROR;
}

// The response is matched against the current request_counter, so the bytes sent must already
// carry that transaction id. On a match the caller receives the response's own error; otherwise it
// receives the error that ended the wait.
tracker_error_t tracker_ktp_t::send_and_retrieve_response(const void* bytes, uint64_t length, ktp_package_t* response,
                                                          uint64_t timeout_us) {
    // An empty request is a caller bug and is refused before the transport is touched.
    if (length == 0) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    // A missing transport or parser is reported without marking the data connection lost.
    if (!data_transport || !parser) return TRACKER_ERROR_CONNECTION_FAILED;
    // A failed send marks the connection lost, as do wait and receive failures in the loop.
    if (transport_send(data_transport, bytes, length, -1) != TRANSPORT_ERROR_NO_ERROR) return data_connection_failed();
    tracker_error_t response_error = TRACKER_ERROR_NO_ERROR;
    bool matched = false;
    const tracker_error_t result =
        process_until_response(timeout_us, request_counter, response, &response_error, &matched);
    // The loop's result goes through the failure macro even when a response matched, so errors
    // seen while waiting still reach the log.
    TRACKER_KTP_FAILED(this, result);
    // A stream record refused while waiting is logged above but does not
    // fail a request whose response arrived.
    return matched ? response_error : result;
}

// For requests whose answer carries nothing the caller reads: the response is received into a
// local and dropped, and only its error is returned.
tracker_error_t tracker_ktp_t::send_and_ensure_response(const void* bytes, uint64_t length, uint64_t timeout_us) {
    ktp_package_t response;
    return send_and_retrieve_response(bytes, length, &response, timeout_us);
}

tracker_error_t tracker_ktp_t::process_until_response(uint64_t timeout_us, uint32_t wanted_id, ktp_package_t* response,
                                                      tracker_error_t* response_error, bool* matched) {
    if (!data_transport || !parser) return TRACKER_ERROR_CONNECTION_FAILED;
    // Cleared so a caller sees an empty package, not stale data, when no response matches.
    memset(response, 0, sizeof *response);
    *matched = false;
    // The time-out measures how long the device stays silent about the
    // request. Stream data queued ahead of the response are delivered on
    // this thread first, and the time that takes (a slow receiver, a busy
    // machine) moves the deadline on: the device answered, we were only slow
    // to read it. The outer limit still ends a request whose device streams
    // for ever without answering.
    const uint64_t start = sif_get_timestamp_us(sif_context);
    // Example: with a 100 ms time-out, a batch of stream data that takes 40 ms to deliver moves
    // this deadline to start + 140 ms, while the outer deadline below stays fixed.
    uint64_t deadline = saturated_sum(start, timeout_us);
    const uint64_t outer_deadline = saturated_sum(start, response_outer_limit_us(timeout_us));
    tracker_error_t first = TRACKER_ERROR_NO_ERROR;
    for (;;) {
        // Checked at the top so the loop ends right after the batch that held the response,
        // without a further time-out check.
        if (*matched) break;
        const uint64_t now = sif_get_timestamp_us(sif_context);
        // A time-out of 0 disables both deadlines: the loop then waits until a response matches or
        // the transport fails.
        if (timeout_us > 0 && (now >= deadline || now >= outer_deadline)) {
            // Drop reports are flushed on the time-out path as well as after a match.
            report_drops();
            return TRACKER_KTP_FAILED(this, TRACKER_ERROR_FIRMWARE_NO_RESPONSE);
        }
        transport_t* channel[1] = {data_transport};
        // Waiting in short slices brings the loop back to the deadline check at least once per
        // slice, even while the device is silent.
        const transport_error_t waited = transport_wait(channel, 1, TRACKER_KTP_RESPONSE_POLL_US, nullptr);
        if (waited == TRANSPORT_ERROR_TIMED_OUT) continue;
        if (waited != TRANSPORT_ERROR_NO_ERROR) return data_connection_failed();
        uint64_t length = 0;
        void* data = nullptr;
        const transport_error_t received = transport_receive(data_transport, &length, &data, nullptr);
        // A receive that times out is not an error; with no data it simply loops back.
        if (received != TRANSPORT_ERROR_NO_ERROR && received != TRANSPORT_ERROR_TIMED_OUT)
            return data_connection_failed();
        if (length == 0 || !data) continue;
        // The parser takes 32-bit lengths; a larger chunk is refused rather than truncated.
        if (length > UINT32_MAX || ktp_parser_add_data(parser, data, uint32_t(length)) != KTP_PARSER_ERROR_NO_ERROR)
            return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
        // Only the time spent parsing and dispatching this batch extends the deadline; time spent
        // waiting on the transport does not.
        const uint64_t delivering = sif_get_timestamp_us(sif_context);
        const tracker_error_t parsed = parse_all_added_data(wanted_id, response, response_error, matched);
        // Wakes a pump that waits while this thread delivers: once per batch.
        raise_data_ready_for_batch();
        deadline = saturated_sum(deadline, sif_get_timestamp_us(sif_context) - delivering);
        // Only the first processing error is kept and returned; each one is already logged inside
        // parse_all_added_data.
        if (parsed != TRACKER_ERROR_NO_ERROR && first == TRACKER_ERROR_NO_ERROR)
            first = TRACKER_KTP_FAILED(this, parsed);
    }
    report_drops();
    return first;
}

// Overflow saturates: when timeout_us * factor would exceed UINT64_MAX, the limit becomes
// UINT64_MAX.
uint64_t tracker_ktp_t::response_outer_limit_us(uint64_t timeout_us) {
    const uint64_t factor = TRACKER_KTP_RESPONSE_OUTER_FACTOR;
    return timeout_us > UINT64_MAX / factor ? UINT64_MAX : timeout_us * factor;
}

// Only transport failures set the lost flag; parser and protocol errors leave it clear.
tracker_error_t tracker_ktp_t::data_connection_failed() {
    data_connection_lost = true;
    return TRACKER_KTP_FAILED(this, TRACKER_ERROR_CONNECTION_FAILED);
}

// Drains every complete packet the parser holds and dispatches each one, the matched response
// included, through process_package. A failed packet does not stop the loop; the first error of
// the batch is returned.
tracker_error_t tracker_ktp_t::parse_all_added_data(uint32_t wanted_id, ktp_package_t* response,
                                                    tracker_error_t* response_error, bool* matched) {
    tracker_error_t first = TRACKER_ERROR_NO_ERROR;
    for (;;) {
        // Zeroed first: a packet that fails before its header is read must
        // not keep the kind or id of the one before.
        ktp_package_t package;
        memset(&package, 0, sizeof package);
        const ktp_parser_error_t parsed = ktp_parser_parse(parser, &package);
        // Only running out of buffered data ends the loop; parse errors go on to the next packet.
        if (parsed == KTP_PARSER_ERROR_NEED_MORE_DATA) break;
        // Besides being logged, this mapped value becomes the caller's response error when this
        // packet is the response.
        const tracker_error_t mapped = tracker_error_from_parser_error(parsed);
        if (parsed != KTP_PARSER_ERROR_NO_ERROR) {
            TRACKER_KTP_FAILED(this, mapped);
            if (first == TRACKER_ERROR_NO_ERROR) first = mapped;
        } else {
            const tracker_error_t dispatched = process_package(&package);
            if (dispatched != TRACKER_ERROR_NO_ERROR) {
                TRACKER_KTP_FAILED(this, dispatched);
                if (first == TRACKER_ERROR_NO_ERROR) first = dispatched;
            }
        }
        // Only a response answers a request: a stream or notification packet
        // that happens to carry the same id is not it.
        if (response && response_error && matched && !*matched && wanted_id != 0 &&
            package.kind == KTP_PACKAGE_KIND_RESPONSE && package.transaction_id == wanted_id) {
            *matched = true;
            *response = package;
            *response_error = mapped;
            // Reached only for the first response with the wanted id, never for a wanted_id of 0.
            // Values are copied out of the parser only after a clean parse; a response that failed
            // to parse keeps its mapped error.
            if (parsed == KTP_PARSER_ERROR_NO_ERROR) {
                // A failed copy replaces the response's error, so the caller sees INTERNAL or
                // ALLOCATION_FAILED instead of a package whose pointers were not rewritten.
                const tracker_error_t copied = copy_package_data(response);
                if (copied != TRACKER_ERROR_NO_ERROR) *response_error = copied;
            }
        }
    }
    return first;
}

// Copies the value records into response_area, then each string, vector, list and small blob after
// them, rewriting every pointer to the copy. Large blobs go to blob_buffer. Afterwards the package
// refers only to this object's memory, and that memory is reused by the next copy.
tracker_error_t tracker_ktp_t::copy_package_data(ktp_package_t* package) {
    // A reservation must end at or before limit, so the last byte of the area is never handed out.
    const uint64_t limit = TRACKER_KTP_RESPONSE_AREA_SIZE - 1;
    // A negative count, or a positive count with no value array, is refused before anything is
    // copied.
    if (package->value_count < 0 || (package->value_count > 0 && !package->values))
        return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    const uint64_t count = uint64_t(package->value_count);
    const uint64_t records = count * sizeof(ktp_value_t);
    if (records > limit) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    if (records) memcpy(response_area, package->values, size_t(records));
    // From here the records being rewritten are the copies; the parser's own records are left
    // untouched.
    ktp_value_t* values = reinterpret_cast<ktp_value_t*>(response_area);
    uint64_t used = records;

    // Reserves `length` bytes of the response area, or NULL when they would
    // not fit.
    auto reserve = [&](uint64_t length) -> uint8_t* {
        // Example: with used = 13, reserve(5) starts at 16 and leaves used at 21.
        const uint64_t start = aligned(used);
        // Comparing length with limit - start avoids the overflow that start + length could cause
        // for a huge length.
        if (start > limit || length > limit - start) return nullptr;
        used = start + length;
        return response_area + start;
    };

    for (uint64_t i = 0; i < count; ++i) {
        ktp_value_data_t& d = values[i].data;
        uint64_t item_size = 0;
        switch (values[i].type) {
            case KTP_VALUE_TYPE_FLOAT_VECTOR: {
                // A null array is accepted only with a count of zero.
                if (d.floats.count && !d.floats.values) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
                uint8_t* copy = reserve(uint64_t(d.floats.count) * sizeof(float));
                if (!copy) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
                if (d.floats.count) memcpy(copy, d.floats.values, d.floats.count * sizeof(float));
                d.floats.values = reinterpret_cast<float*>(copy);
                break;
            }
            case KTP_VALUE_TYPE_STRING: {
                // A null string is stored as an empty one, so every copied string is non-null and
                // terminated.
                const char* text = d.text ? d.text : "";
                const uint64_t length = strlen(text) + 1;
                uint8_t* copy = reserve(length);
                if (!copy) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
                memcpy(copy, text, size_t(length));
                d.text = reinterpret_cast<const char*>(copy);
                break;
            }
            case KTP_VALUE_TYPE_STRING_VECTOR: {
                if (d.texts.count && !d.texts.texts) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
                // The pointer table is reserved first and each string after it, each at its own
                // 8-byte boundary; the table entries point at those copies.
                uint8_t* table = reserve(uint64_t(d.texts.count) * sizeof(const char*));
                if (!table) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
                const char** copies = reinterpret_cast<const char**>(table);
                for (uint32_t k = 0; k < d.texts.count; ++k) {
                    const char* text = d.texts.texts[k] ? d.texts.texts[k] : "";
                    const uint64_t length = strlen(text) + 1;
                    uint8_t* copy = reserve(length);
                    if (!copy) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
                    memcpy(copy, text, size_t(length));
                    copies[k] = reinterpret_cast<const char*>(copy);
                }
                d.texts.texts = copies;
                break;
            }
            // List types only set item_size; the common copy after the switch does the work.
            case KTP_VALUE_TYPE_STREAM_TYPE_LIST: item_size = sizeof(ktp_stream_type_t); break;
            case KTP_VALUE_TYPE_STREAM_COLUMN_LIST: item_size = sizeof(ktp_stream_column_t); break;
            case KTP_VALUE_TYPE_EXTENSION_LIST: item_size = sizeof(ktp_extension_t); break;
            // Both key-value kinds share the list layout and are copied the same way.
            case KTP_VALUE_TYPE_KEYVALUE_REST:
            case KTP_VALUE_TYPE_KEYVALUE_LIST: item_size = sizeof(ktp_keyvalue_t); break;
            case KTP_VALUE_TYPE_U32_PAIR_LIST: item_size = sizeof(ktp_u32_pair_t); break;
            case KTP_VALUE_TYPE_ROW:
                // Rows belong to stream packets; a response never carries one.
                return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
            case KTP_VALUE_TYPE_BLOB: {
                const uint64_t size = d.blob.size;
                if (size && !d.blob.data) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
                const uint64_t start = aligned(used);
                // The same bound as reserve, tested first so that a blob too big for the area goes
                // to blob_buffer instead of failing.
                if (start < TRACKER_KTP_RESPONSE_AREA_SIZE && size < TRACKER_KTP_RESPONSE_AREA_SIZE - start) {
                    uint8_t* copy = reserve(size);
                    if (!copy) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
                    if (size) memcpy(copy, d.blob.data, size_t(size));
                    d.blob.data = copy;
                    break;
                }
                // blob_buffer only grows. It is freed before the new allocation, so a failed
                // allocation leaves it null with capacity 0.
                if (size > blob_buffer_capacity) {
                    internal_free(blob_buffer);
                    blob_buffer = nullptr;
                    blob_buffer_capacity = 0;
                    if (size > SIZE_MAX) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_ALLOCATION_FAILED);
                    blob_buffer = static_cast<uint8_t*>(internal_malloc(size_t(size)));
                    if (!blob_buffer) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_ALLOCATION_FAILED);
                    blob_buffer_capacity = size;
                }
                // Reached only with a nonzero size, since an empty blob always fits in the area.
                // The data stay valid only until the next large blob is copied.
                memcpy(blob_buffer, d.blob.data, size_t(size));
                d.blob.data = blob_buffer;
                break;
            }
            default:
                // Scalars, points, a single pair and a configuration key live
                // inside the value record itself.
                break;
        }
        // Set only by the list cases above.
        if (item_size) {
            if (d.list.count && !d.list.items) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
            uint8_t* copy = reserve(uint64_t(d.list.count) * item_size);
            if (!copy) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
            if (d.list.count) memcpy(copy, d.list.items, size_t(d.list.count * item_size));
            d.list.items = copy;
        }
    }
    package->values = count ? values : nullptr;
    return TRACKER_ERROR_NO_ERROR;
}

// Checks that the value count equals count exactly and that each type matches in order; any
// mismatch is logged as INTERNAL.
tracker_error_t tracker_ktp_t::validate_types(const ktp_package_t* package, const ktp_value_type_t* types, int count) {
    bool valid = package && package->value_count == count && (count == 0 || package->values);
    for (int i = 0; valid && i < count; ++i) valid = package->values[i].type == uint32_t(types[i]);
    if (valid) return TRACKER_ERROR_NO_ERROR;
    return logged_error(TRACKER_ERROR_INTERNAL, "validate_package", __LINE__);
}

// Each overload copies its expected types into a local array for validate_types; overloads exist
// for 1 to 5 and for 8 values.
tracker_error_t tracker_ktp_t::validate_package(const ktp_package_t* p, ktp_value_type_t t1) {
    const ktp_value_type_t types[] = {t1};
    return validate_types(p, types, 1);
}

tracker_error_t tracker_ktp_t::validate_package(const ktp_package_t* p, ktp_value_type_t t1, ktp_value_type_t t2) {
    const ktp_value_type_t types[] = {t1, t2};
    return validate_types(p, types, 2);
}

tracker_error_t tracker_ktp_t::validate_package(const ktp_package_t* p, ktp_value_type_t t1, ktp_value_type_t t2,
                                                ktp_value_type_t t3) {
    const ktp_value_type_t types[] = {t1, t2, t3};
    return validate_types(p, types, 3);
}

tracker_error_t tracker_ktp_t::validate_package(const ktp_package_t* p, ktp_value_type_t t1, ktp_value_type_t t2,
                                                ktp_value_type_t t3, ktp_value_type_t t4) {
    const ktp_value_type_t types[] = {t1, t2, t3, t4};
    return validate_types(p, types, 4);
}

tracker_error_t tracker_ktp_t::validate_package(const ktp_package_t* p, ktp_value_type_t t1, ktp_value_type_t t2,
                                                ktp_value_type_t t3, ktp_value_type_t t4, ktp_value_type_t t5) {
    const ktp_value_type_t types[] = {t1, t2, t3, t4, t5};
    return validate_types(p, types, 5);
}

tracker_error_t tracker_ktp_t::validate_package(const ktp_package_t* p, ktp_value_type_t t1, ktp_value_type_t t2,
                                                ktp_value_type_t t3, ktp_value_type_t t4, ktp_value_type_t t5,
                                                ktp_value_type_t t6, ktp_value_type_t t7, ktp_value_type_t t8) {
    const ktp_value_type_t types[] = {t1, t2, t3, t4, t5, t6, t7, t8};
    return validate_types(p, types, 8);
}
