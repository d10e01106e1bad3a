/*
 * Builds request packets in a caller's buffer, one exported builder per device operation. Every
 * builder hands `build` an operation id and a lambda that writes that operation's fields. `build`
 * sets up an etp output queue over the buffer, runs the lambda and reads back the payload length.
 * Only then does it write the header, since the header carries that length. Last, it fills the
 * caller's schema record when one is given. The macros turn each entry of the header's X lists
 * into one builder, so a list entry and its definition can never disagree.
 */
#include "ktp_requests.h"

#include "etp.h"

namespace {

/* Builds one request: header, then the fields `write_fields` appends. */
template <typename Fields>
uint32_t build(uint32_t operation_id, uint32_t transaction_id, void* buffer, uint32_t size,
               ktp_response_definition_t* schema, Fields write_fields) {
    // The queue is local to one call, so builders share no state and each call starts from the
    // front of the buffer.
    etp_opq_t q;
    if (etp_opq_init(&q, buffer, size)) return 0;
    // Any nonzero result from the field writer fails the whole build with 0; bytes already written
    // stay in the buffer.
    if (write_fields(&q)) return 0;
    uint32_t payload_length = 0;
    // The length is taken from the queue after the fields, so it covers exactly what the lambda
    // wrote.
    if (etp_opq_payload_len(&q, &payload_length)) return 0;
    const etp_header_t header = {ETP_KIND_REQUEST, transaction_id, 0, operation_id, 0, payload_length};
    if (etp_opq_write_header(&q, &header)) return 0;
    // The schema is filled only after the header is written, so a failed build leaves the caller's
    // schema record untouched.
    if (schema) ktp_response_definition(operation_id, schema);
    // For example, ktp_calibration_start writes no fields, so it returns ETP_HEADER_SIZE plus
    // whatever payload length the queue reports for an empty payload.
    return ETP_HEADER_SIZE + payload_length;
}

// Shared by every builder without fields: the lambda writes nothing and reports success.
uint32_t build_plain(uint32_t op, uint32_t tid, void* buffer, uint32_t size, ktp_response_definition_t* schema) {
    return build(op, tid, buffer, size, schema, [](etp_opq_t*) { return 0; });
}

// A null point fails the caller's build. The float coordinates are widened to the double point
// type the queue writes.
int write_point3d(etp_opq_t* q, const ktp_point3d_t* p) {
    if (!p) return -1;
    const tree_point3d_t wide = {(double)p->x, (double)p->y, (double)p->z};
    return etp_opq_write_point3d(q, &wide);
}

/* A blob with a missing data pointer would be written as a bare header
 * announcing bytes that never follow; refuse it instead. */
int write_blob(etp_opq_t* q, const void* data, uint32_t n) {
    // A null pointer with a zero length is accepted and passed on as a pointer to a local zero
    // byte, so the queue always receives a non-null pointer.
    if (!data && n) return -1;
    static const uint8_t kNothing = 0;
    return etp_opq_write_blob(q, data ? data : &kNothing, n);
}

// Writes each of the `dims` coordinates as fixed 22.42, widened to double, then the eye selection.
// A coordinate that does not fit fails the build. Point operations hand out no schema.
uint32_t build_point(uint32_t op, uint32_t tid, const float* coords, int dims, uint32_t eye, void* buffer,
                     uint32_t size) {
    return build(op, tid, buffer, size, nullptr, [&](etp_opq_t* q) {
        for (int i = 0; i < dims; ++i)
            if (etp_opq_write_f22x42(q, (double)coords[i])) return -1;
        return etp_opq_write_u32(q, eye);
    });
}

}  // namespace

extern "C" {

// Each macro defines one builder from one X list entry. For example, X(ktp_calibration_start,
// 1010) becomes ktp_calibration_start(tid, buffer, size), which calls build_plain with 1010 and no
// schema.
#define KTP_DEFINE_PLAIN(name, op) \
    uint32_t name(uint32_t tid, void* buffer, uint32_t size) { return build_plain(op, tid, buffer, size, nullptr); }
#define KTP_DEFINE_QUERY(name, op)                                                                \
    uint32_t name(uint32_t tid, void* buffer, uint32_t size, ktp_response_definition_t* schema) { \
        return build_plain(op, tid, buffer, size, schema);                                        \
    }
// The lambda captures `value` by reference; it runs inside `build`, before the builder returns.
#define KTP_DEFINE_U32(name, op)                                                                                 \
    uint32_t name(uint32_t tid, uint32_t value, void* buffer, uint32_t size) {                                   \
        return build(op, tid, buffer, size, nullptr, [&](etp_opq_t* q) { return etp_opq_write_u32(q, value); }); \
    }
#define KTP_DEFINE_TEXT_QUERY(name, op)                                                                             \
    uint32_t name(uint32_t tid, const char* text, void* buffer, uint32_t size, ktp_response_definition_t* schema) { \
        return build(op, tid, buffer, size, schema, [&](etp_opq_t* q) { return etp_opq_write_string(q, text); });   \
    }
#define KTP_DEFINE_TEXT(name, op)                                                                                  \
    uint32_t name(uint32_t tid, const char* text, void* buffer, uint32_t size) {                                   \
        return build(op, tid, buffer, size, nullptr, [&](etp_opq_t* q) { return etp_opq_write_string(q, text); }); \
    }

// The same lists drive the declarations in the header, so names, operation ids and parameter lists
// match there by construction.
KTP_REQUESTS_WITHOUT_FIELDS(KTP_DEFINE_PLAIN)
KTP_QUERIES_WITHOUT_FIELDS(KTP_DEFINE_QUERY)
KTP_REQUESTS_WITH_U32(KTP_DEFINE_U32)
KTP_REQUESTS_WITH_TEXT(KTP_DEFINE_TEXT)
KTP_QUERIES_WITH_TEXT(KTP_DEFINE_TEXT_QUERY)

uint32_t ktp_upgrade_channel_protocol(uint32_t tid, const uint32_t* versions, uint32_t count, void* buffer,
                                      uint32_t size, ktp_response_definition_t* schema) {
    // The versions go out as one u32 array of `count` entries.
    return build(1000, tid, buffer, size, schema,
                 [&](etp_opq_t* q) { return etp_opq_write_u32_arr(q, versions, count); });
}

// The 2-D add, per-eye add and 2-D remove builders share one layout and differ only in operation
// id: 1030, 1032 and 1080.
uint32_t ktp_calibration_add_point(uint32_t tid, float x, float y, uint32_t eye, void* buffer, uint32_t size) {
    const float c[] = {x, y};
    return build_point(1030, tid, c, 2, eye, buffer, size);
}

uint32_t ktp_calibration_add_point_3d(uint32_t tid, float x, float y, float z, uint32_t eye, void* buffer,
                                      uint32_t size) {
    const float c[] = {x, y, z};
    return build_point(1031, tid, c, 3, eye, buffer, size);
}

uint32_t ktp_calibration_add_point_per_eye(uint32_t tid, float x, float y, uint32_t eye, void* buffer, uint32_t size) {
    const float c[] = {x, y};
    return build_point(1032, tid, c, 2, eye, buffer, size);
}

uint32_t ktp_calibration_remove_point(uint32_t tid, float x, float y, uint32_t eye, void* buffer, uint32_t size) {
    const float c[] = {x, y};
    return build_point(1080, tid, c, 2, eye, buffer, size);
}

uint32_t ktp_calibration_remove_point_3d(uint32_t tid, float x, float y, float z, uint32_t eye, void* buffer,
                                         uint32_t size) {
    const float c[] = {x, y, z};
    return build_point(1081, tid, c, 3, eye, buffer, size);
}

// The data goes through write_blob, so a null pointer with a nonzero size fails the build.
uint32_t ktp_calibration_set_data(uint32_t tid, const void* data, uint32_t data_size, void* buffer, uint32_t size) {
    return build(1110, tid, buffer, size, nullptr, [&](etp_opq_t* q) { return write_blob(q, data, data_size); });
}

uint32_t ktp_xds_enumerate_stream_type_columns(uint32_t tid, uint32_t stream_index, void* buffer, uint32_t size,
                                               ktp_response_definition_t* schema) {
    // The wire stream index is translated to the device's stream id before it is written.
    return build(1210, tid, buffer, size, schema,
                 [&](etp_opq_t* q) { return etp_opq_write_u32(q, ktp_stream_device_id(stream_index)); });
}

uint32_t ktp_xds_subscribe(uint32_t tid, uint32_t stream_index, const uint32_t* column_ids, uint32_t column_count,
                           void* buffer, uint32_t size) {
    return build(1220, tid, buffer, size, nullptr, [&](etp_opq_t* q) {
        // The stream id comes first and the column id array second; if the stream id cannot be
        // written, the array is not attempted.
        if (etp_opq_write_u32(q, ktp_stream_device_id(stream_index))) return -1;
        return etp_opq_write_u32_arr(q, column_ids, column_count);
    });
}

uint32_t ktp_xds_unsubscribe(uint32_t tid, uint32_t stream_index, void* buffer, uint32_t size) {
    return build(1230, tid, buffer, size, nullptr,
                 [&](etp_opq_t* q) { return etp_opq_write_u32(q, ktp_stream_device_id(stream_index)); });
}

uint32_t ktp_xconfig_set(uint32_t tid, const ktp_point3d_t* top_left, const ktp_point3d_t* top_right,
                         const ktp_point3d_t* bottom_left, void* buffer, uint32_t size) {
    return build(1440, tid, buffer, size, nullptr, [&](etp_opq_t* q) {
        // The `||` stops at the first corner that is null or fails to write, so the corners keep
        // the order top left, top right, bottom left.
        if (write_point3d(q, top_left) || write_point3d(q, top_right) || write_point3d(q, bottom_left)) return -1;
        // The corners are followed by a list written with 0 and the empty-list tag.
        return etp_opq_write_list(q, 0, KTP_EMPTY_LIST_TAG);
    });
}

uint32_t ktp_lens_configuration_set(uint32_t tid, const ktp_point3d_t* left, const ktp_point3d_t* right, void* buffer,
                                    uint32_t size) {
    // The ternary folds any failure from either point into -1.
    return build(1470, tid, buffer, size, nullptr,
                 [&](etp_opq_t* q) { return (write_point3d(q, left) || write_point3d(q, right)) ? -1 : 0; });
}

uint32_t ktp_diagnostics_dump_images(uint32_t tid, uint32_t first, uint32_t second, void* buffer, uint32_t size) {
    return build(1500, tid, buffer, size, nullptr,
                 [&](etp_opq_t* q) { return (etp_opq_write_u32(q, first) || etp_opq_write_u32(q, second)) ? -1 : 0; });
}

uint32_t ktp_diagnostics_get_diag(uint32_t tid, uint32_t value, void* buffer, uint32_t size,
                                  ktp_response_definition_t* schema) {
    return build(1510, tid, buffer, size, schema, [&](etp_opq_t* q) { return etp_opq_write_u32(q, value); });
}

uint32_t ktp_framerate_set(uint32_t tid, float frequency, void* buffer, uint32_t size) {
    // The frequency is written as fixed 16.16, so a value outside that range fails the build.
    return build(1620, tid, buffer, size, nullptr, [&](etp_opq_t* q) { return etp_opq_write_f16x16(q, frequency); });
}

uint32_t ktp_frequencies_set(uint32_t tid, uint32_t first, uint32_t second, void* buffer, uint32_t size) {
    // The pair holds `second` first and `first` second.
    const tree_u32_pair_t pair = {second, first};
    return build(1660, tid, buffer, size, nullptr, [&](etp_opq_t* q) { return etp_opq_write_u32_pair(q, &pair); });
}

uint32_t ktp_persistent_file_write(uint32_t tid, const char* name, const void* data, uint32_t data_size, void* buffer,
                                   uint32_t size, ktp_response_definition_t* schema) {
    return build(3070, tid, buffer, size, schema, [&](etp_opq_t* q) {
        // The name string comes first, then the file bytes as a blob.
        return (etp_opq_write_string(q, name) || write_blob(q, data, data_size)) ? -1 : 0;
    });
}

uint32_t ktp_custom_command(uint32_t tid, const void* data, uint32_t data_size, void* buffer, uint32_t size,
                            ktp_response_definition_t* schema) {
    return build(5000, tid, buffer, size, schema, [&](etp_opq_t* q) { return write_blob(q, data, data_size); });
}

// The converted value is discarded; only the success of the conversion is reported, as 1 or 0.
int ktp_fits_fixed22x42(double value) {
    int64_t raw;
    return fixed22x42_from_double(value, &raw) == 0 ? 1 : 0;
}

int ktp_fits_fixed16x16(double value) {
    int32_t raw;
    return fixed16x16_from_double(value, &raw) == 0 ? 1 : 0;
}

}  // extern "C"
