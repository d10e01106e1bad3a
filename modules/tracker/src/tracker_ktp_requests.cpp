// Device information, properties, status, capabilities, stream types and
// stream start/stop of the wire-protocol tracker.
#include <stdlib.h>
#include <string.h>

#include "tracker_ktp_request_pattern.h"

using namespace tracker_ktp_request;

namespace {

// A flag item: "true" 1, "false" 0, anything else is not a flag.
bool parse_flag(const char* text, uint32_t* flag) {
    // Matching is exact and case-sensitive: "True" or " true" is not a flag. The caller's value is
    // touched only on a match.
    if (strcmp(text, "true") == 0)
        *flag = 1;
    else if (strcmp(text, "false") == 0)
        *flag = 0;
    else
        return false;
    return true;
}

// tracker_stream_id_t by wire stream index 0 to 10; indices above give 11.
const tracker_stream_id_t kStreamIdByIndex[] = {
    TRACKER_STREAM_ID_NONE,
    TRACKER_STREAM_ID_GAZE,
    TRACKER_STREAM_ID_IMAGE,
    TRACKER_STREAM_ID_CLEAN_IR,
    TRACKER_STREAM_ID_DEVICE_1283,
    TRACKER_STREAM_ID_PRESENCE,
    TRACKER_STREAM_ID_WEARABLE,
    TRACKER_STREAM_ID_DEVICE_1290,
    TRACKER_STREAM_ID_CUSTOM,
    TRACKER_STREAM_ID_DIAGNOSTICS_IMAGE,
    TRACKER_STREAM_ID_DIGITAL_SYNCPORT,
};

// Out-of-range indices also map to TRACKER_STREAM_ID_DEVICE_1283, the same id as index 4. So the
// device's indices 4, 11 and 200 all reach the receiver as the same stream id.
tracker_stream_id_t stream_id_of_index(uint32_t index) {
    return index < sizeof kStreamIdByIndex / sizeof kStreamIdByIndex[0] ? kStreamIdByIndex[index]
                                                                        : TRACKER_STREAM_ID_DEVICE_1283;
}

// The wire stream index of a stream id: the inverse of the table above, so
// that every stream the enumeration reports can be asked for its columns.
uint32_t index_of_stream_id(tracker_stream_id_t id) {
    // NONE is answered up front, and the search below starts at 1, so table slot 0 is never
    // matched.
    if (id == TRACKER_STREAM_ID_NONE) return KTP_STREAM_NONE;
    // This is a linear search where the first match wins. TRACKER_STREAM_ID_DEVICE_1283 therefore
    // maps back to index 4, even when it came from an index above the table.
    for (uint32_t i = 1; i < sizeof kStreamIdByIndex / sizeof kStreamIdByIndex[0]; ++i)
        if (kStreamIdByIndex[i] == id) return i;
    // An id the table lacks is asked about as KTP_STREAM_NONE rather than refused before sending.
    return KTP_STREAM_NONE;
}

}  // namespace

tracker_error_t tracker_ktp_t::get_device_info(tracker_device_info_t* info) {
    // A null record fails and is logged before the request lock is taken or anything is sent.
    if (!info) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    return query(
        this, __func__, TRACKER_KTP_REQUEST_TIMEOUT_US,
        [](uint32_t id, void* b, uint32_t n) { return ktp_info_get_unit_information(id, b, n, nullptr); },
        [&](const ktp_package_t& r) {
            // All four values must be strings in this order; any other shape leaves the caller's
            // record untouched and fails as INTERNAL.
            if (validate_package(&r, KTP_VALUE_TYPE_STRING, KTP_VALUE_TYPE_STRING, KTP_VALUE_TYPE_STRING,
                                 KTP_VALUE_TYPE_STRING) != TRACKER_ERROR_NO_ERROR)
                return TRACKER_ERROR_INTERNAL;
            // Each copy is bounded by its destination field's size. The texts are copied here,
            // while the lock still keeps the response area valid.
            korvi_copy_text(info->serial_number, sizeof info->serial_number, r.values[0].data.text);
            korvi_copy_text(info->model, sizeof info->model, r.values[1].data.text);
            korvi_copy_text(info->generation, sizeof info->generation, r.values[2].data.text);
            korvi_copy_text(info->firmware_version, sizeof info->firmware_version, r.values[3].data.text);
            return TRACKER_ERROR_NO_ERROR;
        });
}

// Keys that do not occur leave their fields as they were; the caller's record
// is written only when every item decoded.
tracker_error_t tracker_ktp_t::get_device_properties(tracker_device_properties_t* properties) {
    // The version gate runs before the null check. An old device answers NOT_SUPPORTED, unlogged,
    // even for a null record.
    if (below(this, 0x00010004)) return TRACKER_ERROR_NOT_SUPPORTED;
    if (!properties) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    return query(
        this, __func__, TRACKER_KTP_REQUEST_TIMEOUT_US,
        [](uint32_t id, void* b, uint32_t n) { return ktp_config_get_properties(id, b, n, nullptr); },
        [&](const ktp_package_t& r) {
            const ktp_value_t* v;
            if (one_value(this, r, KTP_VALUE_TYPE_KEYVALUE_REST, &v)) return TRACKER_ERROR_INTERNAL;
            // Decoding works on a copy. A bad flag part-way through returns INTERNAL before the
            // write-back below, so no partial update reaches the caller.
            tracker_device_properties_t p = *properties;
            for (uint32_t i = 0; i < v->data.keyvalues.count; ++i) {
                const ktp_keyvalue_t& item = v->data.keyvalues.items[i];
                bool valid = true;
                // Key 2 and any unlisted key fall to the default branch and are skipped. A key
                // that occurs twice keeps its last value.
                switch (item.key) {
                    case 0:
                        korvi_copy_text(p.text_0, sizeof p.text_0, item.text);
                        p.text_0_present = 1;
                        break;
                    case 1:
                        // The present mark is set even when parsing fails, but that failure
                        // discards the copy, so the mark never escapes.
                        valid = parse_flag(item.text, &p.flag_1);
                        p.flag_1_present = 1;
                        break;
                    case 3:
                        korvi_copy_text(p.text_3, sizeof p.text_3, item.text);
                        p.text_3_present = 1;
                        break;
                    case 4:
                        korvi_copy_text(p.text_4, sizeof p.text_4, item.text);
                        p.text_4_present = 1;
                        break;
                    case 5:
                        valid = parse_flag(item.text, &p.flag_5);
                        p.flag_5_present = 1;
                        break;
                    default: break;
                }
                // Only a flag item can make this false; text items always pass.
                if (!valid) return TRACKER_ERROR_INTERNAL;
            }
            *properties = p;
            return TRACKER_ERROR_NO_ERROR;
        });
}

// Status items the record has no field for are ignored, whatever they hold.
tracker_error_t tracker_ktp_t::get_device_status(tracker_device_status_t* status) {
    // As with properties, the version is checked before the null record.
    if (below(this, 0x00010004)) return TRACKER_ERROR_NOT_SUPPORTED;
    if (!status) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    return query(
        this, __func__, TRACKER_KTP_REQUEST_TIMEOUT_US,
        [](uint32_t id, void* b, uint32_t n) { return ktp_info_get_status(id, b, n, nullptr); },
        [&](const ktp_package_t& r) {
            const ktp_value_t* v;
            if (one_value(this, r, KTP_VALUE_TYPE_KEYVALUE_REST, &v)) return TRACKER_ERROR_INTERNAL;
            // The same copy-then-commit rule applies: a malformed flag under any handled key
            // leaves the caller's status unchanged.
            tracker_device_status_t s = *status;
            for (uint32_t i = 0; i < v->data.keyvalues.count; ++i) {
                const ktp_keyvalue_t& item = v->data.keyvalues.items[i];
                bool valid = true;
                // The cases are not in key order, and key 4 has no case, so it is ignored like any
                // unknown key.
                switch (item.key) {
                    case 0:
                        valid = parse_flag(item.text, &s.flag_0);
                        s.flag_0_present = 1;
                        break;
                    case 1:
                        valid = parse_flag(item.text, &s.flag_1);
                        s.flag_1_present = 1;
                        break;
                    case 2:
                        valid = parse_flag(item.text, &s.flag_2);
                        s.flag_2_present = 1;
                        break;
                    case 3:
                        valid = parse_flag(item.text, &s.flag_3);
                        s.flag_3_present = 1;
                        break;
                    case 8:
                        valid = parse_flag(item.text, &s.flag_8);
                        s.flag_8_present = 1;
                        break;
                    case 5:
                        korvi_copy_text(s.text_5, sizeof s.text_5, item.text);
                        s.text_5_present = 1;
                        break;
                    case 6:
                        korvi_copy_text(s.text_6, sizeof s.text_6, item.text);
                        s.text_6_present = 1;
                        break;
                    case 7:
                        // Decimal, 0x hexadecimal or leading-zero octal; no number gives 0.
                        s.number_7 = uint32_t(strtoul(item.text, nullptr, 0));
                        s.number_7_present = 1;
                        break;
                    default: break;
                }
                if (!valid) return TRACKER_ERROR_INTERNAL;
            }
            *status = s;
            return TRACKER_ERROR_NO_ERROR;
        });
}

tracker_error_t tracker_ktp_t::get_capabilities(tracker_capabilities_t* capabilities) {
    // Unlike the other getters, a null record here gives INVALID_PARAMETER without logging, and
    // before the version gate.
    if (!capabilities) return TRACKER_ERROR_INVALID_PARAMETER;
    if (below(this, 0x00010007)) return TRACKER_ERROR_NOT_SUPPORTED;
    return query(
        this, __func__, TRACKER_KTP_REQUEST_TIMEOUT_US,
        [](uint32_t id, void* b, uint32_t n) { return ktp_get_capabilities(id, b, n, nullptr); },
        [&](const ktp_package_t& r) {
            const ktp_value_t* v;
            if (one_value(this, r, KTP_VALUE_TYPE_KEYVALUE_LIST, &v)) return TRACKER_ERROR_INTERNAL;
            // Every flag starts at 0, and the whole record is overwritten below. Absent keys
            // therefore read as 0 rather than keeping the caller's old values, which differs from
            // properties and status.
            uint32_t flags[5] = {0, 0, 0, 0, 0};
            for (uint32_t i = 0; i < v->data.keyvalues.count; ++i) {
                const ktp_keyvalue_t& item = v->data.keyvalues.items[i];
                // Keys 5 and above are dropped, and any text but exactly "true" counts as 0. For
                // example, "yes" under key 2 gives key_2 = 0; a repeated key keeps its last value.
                if (item.key < 5) flags[item.key] = strcmp(item.text, "true") == 0 ? 1 : 0;
            }
            capabilities->key_0 = flags[0];
            capabilities->key_1 = flags[1];
            capabilities->key_2 = flags[2];
            capabilities->key_3 = flags[3];
            capabilities->key_4 = flags[4];
            return TRACKER_ERROR_NO_ERROR;
        });
}

tracker_error_t tracker_ktp_t::enumerate_stream_types(tracker_stream_type_receiver_t receiver, void* user_data) {
    // A null receiver fails and is logged before any exchange.
    if (!receiver) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    return query(
        this, __func__, TRACKER_KTP_REQUEST_TIMEOUT_US,
        [](uint32_t id, void* b, uint32_t n) { return ktp_xds_enumerate_stream_types(id, b, n, nullptr); },
        [&](const ktp_package_t& r) {
            const ktp_value_t* v;
            if (one_value(this, r, KTP_VALUE_TYPE_STREAM_TYPE_LIST, &v)) return TRACKER_ERROR_INTERNAL;
            for (uint32_t i = 0; i < v->data.stream_types.count; ++i) {
                const ktp_stream_type_t& item = v->data.stream_types.items[i];
                tracker_stream_type_t type;
                // Zeroing first gives each record defined bytes beyond the copied texts. The
                // record is rebuilt for every item and passed by address, so a receiver must copy
                // what it keeps.
                memset(&type, 0, sizeof type);
                type.stream_id = stream_id_of_index(item.stream);
                type.number = item.number;
                korvi_copy_text(type.name, sizeof type.name, item.name);
                korvi_copy_text(type.description, sizeof type.description, item.description);
                // The receiver runs inside the response reader, while the request lock is held,
                // once per listed type in the device's order.
                receiver(&type, user_data);
            }
            return TRACKER_ERROR_NO_ERROR;
        });
}

tracker_error_t tracker_ktp_t::enumerate_stream_type_columns(tracker_stream_id_t stream,
                                                             tracker_stream_type_column_receiver_t receiver,
                                                             void* user_data) {
    if (!receiver) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    // The stream id is turned back into a wire index before locking. An unknown id is sent as
    // KTP_STREAM_NONE, and the device's answer decides the result.
    const uint32_t index = index_of_stream_id(stream);
    return query(
        this, __func__, TRACKER_KTP_REQUEST_TIMEOUT_US,
        [&](uint32_t id, void* b, uint32_t n) {
            return ktp_xds_enumerate_stream_type_columns(id, index, b, n, nullptr);
        },
        [&](const ktp_package_t& r) {
            const ktp_value_t* v;
            if (one_value(this, r, KTP_VALUE_TYPE_STREAM_COLUMN_LIST, &v)) return TRACKER_ERROR_INTERNAL;
            // Each column is delivered the same way as the stream types: into a zeroed record,
            // under the lock, one receiver call per item.
            for (uint32_t i = 0; i < v->data.stream_columns.count; ++i) {
                const ktp_stream_column_t& item = v->data.stream_columns.items[i];
                tracker_stream_type_column_t column;
                memset(&column, 0, sizeof column);
                column.first_number = item.first;
                column.second_number = item.second;
                column.third_number = item.third;
                korvi_copy_text(column.name, sizeof column.name, item.name);
                korvi_copy_text(column.description, sizeof column.description, item.description);
                receiver(&column, user_data);
            }
            return TRACKER_ERROR_NO_ERROR;
        });
}

// Stream start and stop: subscribe (with no column selection) or
// unsubscribe by the wire protocol's stream index. Plain commands: the
// exchange's result is returned as it is.
tracker_error_t tracker_ktp_t::start_stream(uint32_t stream_index) {
    // A selection count of 0 is passed below, so this one-element array only supplies a pointer.
    static const uint32_t kNoColumns[1] = {0};
    // A build that yields no bytes still goes to the exchange, which turns it into an INTERNAL
    // result.
    return command(this, TRACKER_KTP_REQUEST_TIMEOUT_US, [&](uint32_t id, void* b, uint32_t n) {
        return ktp_xds_subscribe(id, stream_index, kNoColumns, 0, b, n);
    });
}

tracker_error_t tracker_ktp_t::stop_stream(uint32_t stream_index) {
    return command(this, TRACKER_KTP_REQUEST_TIMEOUT_US,
                   [&](uint32_t id, void* b, uint32_t n) { return ktp_xds_unsubscribe(id, stream_index, b, n); });
}

// Each entry pairs a public stream name with its wire stream index; one row gives that stream both
// a start and a stop method.
#define TRACKER_KTP_STREAM_REQUESTS(X)                    \
    X(gaze, KTP_STREAM_GAZE)                              \
    X(presence, KTP_STREAM_USER_PRESENCE)                 \
    X(image, KTP_STREAM_EYE_IMAGE)                        \
    X(clean_ir, KTP_STREAM_CLEAN_IR)                      \
    X(wearable, KTP_STREAM_WEARABLE)                      \
    X(diagnostics_image, KTP_STREAM_DIAGNOSTICS_IMAGE)    \
    X(digital_syncport_data, KTP_STREAM_DIGITAL_SYNCPORT) \
    X(custom_stream, KTP_STREAM_CUSTOM_BINARY)

// For example, X(gaze, KTP_STREAM_GAZE) defines gaze_start() as start_stream(KTP_STREAM_GAZE) and
// gaze_stop() as stop_stream(KTP_STREAM_GAZE).
#define TRACKER_KTP_DEFINE_STREAM_REQUESTS(stream, index)                           \
    tracker_error_t tracker_ktp_t::stream##_start() { return start_stream(index); } \
    tracker_error_t tracker_ktp_t::stream##_stop() { return stop_stream(index); }
// This expands one start/stop pair for each of the eight rows above.
TRACKER_KTP_STREAM_REQUESTS(TRACKER_KTP_DEFINE_STREAM_REQUESTS)
#undef TRACKER_KTP_DEFINE_STREAM_REQUESTS
