/* The queues' short forms: each applies one field or node codec to the
 * payload buffer of the queue. */
#include "etp.h"

/* short form, codec, parameters after the queue, arguments after the buffer */
#define ETP_WRITERS(X)                                                                    \
    X(s32, field_encode_s32, (int32_t v), (v))                                            \
    X(u32, field_encode_u32, (uint32_t v), (v))                                           \
    X(s64, field_encode_s64, (int64_t v), (v))                                            \
    X(u64, field_encode_u64, (uint64_t v), (v))                                           \
    X(f16x16, field_encode_fixed16x16, (float v), (v))                                    \
    X(f22x42, field_encode_fixed22x42, (double v), (v))                                   \
    X(string, field_encode_string, (const char* t), (t))                                  \
    X(blob, field_encode_blob, (const void* d, uint32_t n), (d, n))                       \
    X(s32_arr, field_encode_s32_vector, (const int32_t* v, uint32_t n), (v, n))           \
    X(u32_arr, field_encode_u32_vector, (const uint32_t* v, uint32_t n), (v, n))          \
    X(f16x16_arr, field_encode_fixed16x16_vector, (const float* v, uint32_t n), (v, n))   \
    X(f22x42_arr, field_encode_fixed22x42_vector, (const double* v, uint32_t n), (v, n))  \
    X(string_arr, field_encode_string_vector, (const char* const* t, uint32_t n), (t, n)) \
    X(list, tree_encode_list, (uint32_t n, uint32_t tag), (n, tag))                       \
    X(point2d, tree_encode_point2d, (const tree_point2d_t* p), (p))                       \
    X(point3d, tree_encode_point3d, (const tree_point3d_t* p), (p))                       \
    X(point3d_f, tree_encode_point3d_f, (const tree_point3d_f_t* p), (p))                 \
    X(xds_stcol, tree_encode_xds_stcol, (const tree_xds_stcol_t* p), (p))                 \
    X(xds_sttype, tree_encode_xds_sttype, (const tree_xds_sttype_t* p), (p))              \
    X(extension, tree_encode_extension, (const tree_extension_t* p), (p))                 \
    X(keyvaluepair, tree_encode_keyvaluepair, (const tree_keyvaluepair_t* p), (p))        \
    X(xds_row, tree_encode_xds_row, (uint32_t n), (n))                                    \
    X(xds_column, tree_encode_xds_column, (uint32_t id), (id))                            \
    X(confkey, tree_encode_confkey, (const tree_confkey_t* p), (p))                       \
    X(u32_pair, tree_encode_u32_pair, (const tree_u32_pair_t* p), (p))

// Same row shape as ETP_WRITERS, with output pointers. The `_arr` rows take a destination, a count
// out-parameter and a capacity, which the field decoders use differently: the numeric vectors
// truncate to the capacity, while the string vector fails when its count exceeds it.
#define ETP_READERS(X)                                                                             \
    X(s32, field_decode_s32, (int32_t * v), (v))                                                   \
    X(u32, field_decode_u32, (uint32_t * v), (v))                                                  \
    X(s64, field_decode_s64, (int64_t * v), (v))                                                   \
    X(u64, field_decode_u64, (uint64_t * v), (v))                                                  \
    X(f16x16, field_decode_fixed16x16, (float* v), (v))                                            \
    X(f22x42, field_decode_fixed22x42, (double* v), (v))                                           \
    X(string, field_decode_string, (char** t), (t))                                                \
    X(blob, field_decode_blob, (const uint8_t** d, uint32_t* n), (d, n))                           \
    X(s32_arr, field_decode_s32_vector, (int32_t * d, uint32_t * n, uint32_t c), (d, n, c))        \
    X(u32_arr, field_decode_u32_vector, (uint32_t * d, uint32_t * n, uint32_t c), (d, n, c))       \
    X(f16x16_arr, field_decode_fixed16x16_vector, (float* d, uint32_t* n, uint32_t c), (d, n, c))  \
    X(f22x42_arr, field_decode_fixed22x42_vector, (double* d, uint32_t* n, uint32_t c), (d, n, c)) \
    X(string_arr, field_decode_string_vector, (char** d, uint32_t* n, uint32_t c), (d, n, c))      \
    X(list, tree_decode_list, (uint32_t * n, uint32_t * tag), (n, tag))                            \
    X(point2d, tree_decode_point2d, (tree_point2d_t * p), (p))                                     \
    X(point3d, tree_decode_point3d, (tree_point3d_t * p), (p))                                     \
    X(point3d_f, tree_decode_point3d_f, (tree_point3d_f_t * p), (p))                               \
    X(xds_stcol, tree_decode_xds_stcol, (tree_xds_stcol_t * p), (p))                               \
    X(xds_sttype, tree_decode_xds_sttype, (tree_xds_sttype_t * p), (p))                            \
    X(extension, tree_decode_extension, (tree_extension_t * p), (p))                               \
    X(keyvaluepair, tree_decode_keyvaluepair, (tree_keyvaluepair_t * p), (p))                      \
    X(xds_row, tree_decode_xds_row, (uint32_t * n), (n))                                           \
    X(xds_column, tree_decode_xds_column, (uint32_t * id), (id))                                   \
    X(confkey, tree_decode_confkey, (tree_confkey_t * p), (p))                                     \
    X(u32_pair, tree_decode_u32_pair, (tree_u32_pair_t * p), (p))

// Strips the parentheses from a row's parameter or argument list so it can be spliced into a
// signature or call.
#define ETP_UNPAREN(...) __VA_ARGS__

// The blob row expands to `int etp_opq_write_blob(etp_opq_t* queue, const void* d, uint32_t n)`,
// which returns -1 for a null queue and otherwise returns field_encode_blob applied to
// queue->payload with d and n. The payload writer starts after the header and prefix, so encoded
// fields land where etp_opq_payload_len counts them.
#define ETP_DEFINE_WRITER(name, codec, params, args)                  \
    int etp_opq_write_##name(etp_opq_t* queue, ETP_UNPAREN params) {  \
        return queue ? codec(&queue->payload, ETP_UNPAREN args) : -1; \
    }

// Readers work on the input queue's assembled payload. etp_ipq_process has already read the u16
// prefix from it before returning ETP_IPQ_PACKET, so the first read starts at the first field.
// Each successful read advances the read position. The string readers return text that lives
// inside the payload memory, which is given back when the next packet starts or on
// etp_ipq_release, so such text must be copied before either happens.
#define ETP_DEFINE_READER(name, codec, params, args)                  \
    int etp_ipq_read_##name(etp_ipq_t* queue, ETP_UNPAREN params) {   \
        return queue ? codec(&queue->payload, ETP_UNPAREN args) : -1; \
    }

extern "C" {

// One exported function is defined per row of each list, all with C linkage.
ETP_WRITERS(ETP_DEFINE_WRITER)
ETP_READERS(ETP_DEFINE_READER)

int etp_ipq_peek_next(const etp_ipq_t* queue, field_peek_t* peek) {
    // Peeking takes a const queue and works on a copy of the buffer, so the read position does not
    // move. It fails unless more than 8 payload bytes remain unread.
    return queue ? field_peek_next(&queue->payload, peek) : -1;
}

// Unlike peeking, skipping takes a non-const queue and passes the payload buffer itself to
// tree_skip_next.
int etp_ipq_skip_next(etp_ipq_t* queue) { return queue ? tree_skip_next(&queue->payload) : -1; }

}  // extern "C"
