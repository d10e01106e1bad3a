#ifndef KORVI_KTP_ETP_H
#define KORVI_KTP_ETP_H

/* Packet codec: a 24-byte big-endian header (kind, transaction id,
 * reserved, operation id, status, payload length), then, when the payload
 * length is not 0, a u16 prefix (always 0) and tagged fields.
 * The output queue builds one packet in caller memory; the input queue
 * reassembles packets from arbitrary chunks of received bytes.
 * Functions return 0 or -1 unless said otherwise. */

#include <stddef.h>
#include <stdint.h>

#include "fields.h"
#include "sbuff.h"
#include "tree.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ETP_HEADER_SIZE 24u
#define ETP_PREFIX_SIZE 2u
#define ETP_INLINE_SIZE 1024u
/* The smallest payload limit an input queue accepts. */
#define ETP_MIN_PAYLOAD_LIMIT 512u
/* No payload above this is ever assembled, whatever limit the queue was
 * given: far above any eye image or calibration blob, and it keeps a
 * 24-byte header from making the host allocate a gigabyte. */
#define ETP_MAX_PAYLOAD (64u * 1024u * 1024u)

enum {
    ETP_KIND_REQUEST = 0x51,      /* "Q" */
    ETP_KIND_RESPONSE = 0x52,     /* "R" */
    ETP_KIND_STREAM = 0x53,       /* "S" */
    ETP_KIND_NOTIFICATION = 0x4E, /* "N" */
    ETP_KIND_L = 0x4C,            /* "L": recognised, never decoded */
    ETP_KIND_C = 0x43             /* "C": recognised, never decoded */
};

typedef struct etp_header_t {
    uint32_t kind;
    uint32_t transaction_id;
    uint32_t reserved;
    uint32_t operation_id;
    uint32_t status;
    uint32_t payload_length;
} etp_header_t;

typedef struct etp_opq_t {
    sbuff_t header;
    sbuff_t payload;
} etp_opq_t;

typedef void* (*etp_alloc_fn)(void* user, size_t size);
typedef void (*etp_free_fn)(void* user, void* memory);

enum {
    ETP_IPQ_AWAIT_HEADER = 0,
    ETP_IPQ_READ_HEADER = 1,
    ETP_IPQ_READ_PAYLOAD = 2,
    ETP_IPQ_SKIP_PAYLOAD = 3
};

/* etp_ipq_process results */
enum {
    ETP_IPQ_NEED_DATA = 0,
    ETP_IPQ_PACKET = 1,
    ETP_IPQ_BAD_PREFIX = 2,
    ETP_IPQ_SKIPPED = 3
};

typedef struct etp_ipq_t {
    uint32_t state;
    uint32_t input_remaining;
    uint32_t skipped;
    uint32_t payload_limit;
    const uint8_t* input;
    uint8_t* heap_payload; /* null while the payload lives in the inline area */
    uint8_t inline_area[ETP_INLINE_SIZE];
    sbuff_t header_buffer;
    sbuff_t payload;
    uint32_t kind;
    uint32_t transaction_id;
    uint32_t reserved;
    uint32_t operation_id;
    uint32_t status;
    uint32_t payload_length;
    uint16_t prefix;
    etp_alloc_fn allocate;
    etp_free_fn release;
    void* hook_user;
} etp_ipq_t;

int etp_init(void);
int etp_exit(void);
const char* etp_get_version(void);

/* Output queue. A packet is built with etp_opq_init, the fields,
 * etp_opq_payload_len, then etp_opq_write_header; it is the first
 * 24 + payload length bytes of the buffer. */
int etp_opq_init(etp_opq_t* queue, void* buffer, uint32_t size);
int etp_opq_payload_len(const etp_opq_t* queue, uint32_t* length);
int etp_opq_write_header(etp_opq_t* queue, const etp_header_t* header);
int etp_opq_write_mem(etp_opq_t* queue, const void* bytes, uint32_t n);

int etp_opq_write_s32(etp_opq_t* queue, int32_t value);
int etp_opq_write_u32(etp_opq_t* queue, uint32_t value);
int etp_opq_write_s64(etp_opq_t* queue, int64_t value);
int etp_opq_write_u64(etp_opq_t* queue, uint64_t value);
int etp_opq_write_f16x16(etp_opq_t* queue, float value);
int etp_opq_write_f22x42(etp_opq_t* queue, double value);
int etp_opq_write_string(etp_opq_t* queue, const char* text);
int etp_opq_write_blob(etp_opq_t* queue, const void* data, uint32_t n);
int etp_opq_write_s32_arr(etp_opq_t* queue, const int32_t* values, uint32_t n);
int etp_opq_write_u32_arr(etp_opq_t* queue, const uint32_t* values, uint32_t n);
int etp_opq_write_f16x16_arr(etp_opq_t* queue, const float* values, uint32_t n);
int etp_opq_write_f22x42_arr(etp_opq_t* queue, const double* values, uint32_t n);
int etp_opq_write_string_arr(etp_opq_t* queue, const char* const* texts, uint32_t n);
int etp_opq_write_list(etp_opq_t* queue, uint32_t count, uint32_t list_tag);
int etp_opq_write_point2d(etp_opq_t* queue, const tree_point2d_t* point);
int etp_opq_write_point3d(etp_opq_t* queue, const tree_point3d_t* point);
int etp_opq_write_point3d_f(etp_opq_t* queue, const tree_point3d_f_t* point);
int etp_opq_write_xds_stcol(etp_opq_t* queue, const tree_xds_stcol_t* column);
int etp_opq_write_xds_sttype(etp_opq_t* queue, const tree_xds_sttype_t* type);
int etp_opq_write_extension(etp_opq_t* queue, const tree_extension_t* extension);
int etp_opq_write_keyvaluepair(etp_opq_t* queue, const tree_keyvaluepair_t* pair);
int etp_opq_write_xds_row(etp_opq_t* queue, uint32_t column_count);
int etp_opq_write_xds_column(etp_opq_t* queue, uint32_t column_id);
int etp_opq_write_confkey(etp_opq_t* queue, const tree_confkey_t* key);
int etp_opq_write_u32_pair(etp_opq_t* queue, const tree_u32_pair_t* pair);

/* Input queue. */
int etp_ipq_init(etp_ipq_t* queue, uint32_t payload_limit);
int etp_ipq_set_allocator(etp_ipq_t* queue, etp_alloc_fn allocate, etp_free_fn release, void* user);
/* Not copied: the bytes must stay valid until etp_ipq_process has consumed
 * them all, and nothing may be appended before that. */
int etp_ipq_append(etp_ipq_t* queue, const void* bytes, uint32_t n);
/* One of ETP_IPQ_NEED_DATA, ETP_IPQ_PACKET, ETP_IPQ_BAD_PREFIX, ETP_IPQ_SKIPPED
 * (or -1 for a null queue). At most one packet per call. */
int etp_ipq_process(etp_ipq_t* queue);
int etp_ipq_release(etp_ipq_t* queue);
/* The six header words of the packet just completed. */
int etp_ipq_header(const etp_ipq_t* queue, etp_header_t* header);

int etp_ipq_peek_next(const etp_ipq_t* queue, field_peek_t* peek);
int etp_ipq_skip_next(etp_ipq_t* queue);
int etp_ipq_read_s32(etp_ipq_t* queue, int32_t* value);
int etp_ipq_read_u32(etp_ipq_t* queue, uint32_t* value);
int etp_ipq_read_s64(etp_ipq_t* queue, int64_t* value);
int etp_ipq_read_u64(etp_ipq_t* queue, uint64_t* value);
int etp_ipq_read_f16x16(etp_ipq_t* queue, float* value);
int etp_ipq_read_f22x42(etp_ipq_t* queue, double* value);
int etp_ipq_read_string(etp_ipq_t* queue, char** text);
int etp_ipq_read_blob(etp_ipq_t* queue, const uint8_t** data, uint32_t* n);
int etp_ipq_read_s32_arr(etp_ipq_t* queue, int32_t* dest, uint32_t* out_count, uint32_t capacity);
int etp_ipq_read_u32_arr(etp_ipq_t* queue, uint32_t* dest, uint32_t* out_count, uint32_t capacity);
int etp_ipq_read_f16x16_arr(etp_ipq_t* queue, float* dest, uint32_t* out_count, uint32_t capacity);
int etp_ipq_read_f22x42_arr(etp_ipq_t* queue, double* dest, uint32_t* out_count, uint32_t capacity);
int etp_ipq_read_string_arr(etp_ipq_t* queue, char** dest, uint32_t* out_count, uint32_t capacity);
int etp_ipq_read_list(etp_ipq_t* queue, uint32_t* count, uint32_t* list_tag);
int etp_ipq_read_point2d(etp_ipq_t* queue, tree_point2d_t* point);
int etp_ipq_read_point3d(etp_ipq_t* queue, tree_point3d_t* point);
int etp_ipq_read_point3d_f(etp_ipq_t* queue, tree_point3d_f_t* point);
int etp_ipq_read_xds_stcol(etp_ipq_t* queue, tree_xds_stcol_t* column);
int etp_ipq_read_xds_sttype(etp_ipq_t* queue, tree_xds_sttype_t* type);
int etp_ipq_read_extension(etp_ipq_t* queue, tree_extension_t* extension);
int etp_ipq_read_keyvaluepair(etp_ipq_t* queue, tree_keyvaluepair_t* pair);
int etp_ipq_read_xds_row(etp_ipq_t* queue, uint32_t* column_count);
int etp_ipq_read_xds_column(etp_ipq_t* queue, uint32_t* column_id);
int etp_ipq_read_confkey(etp_ipq_t* queue, tree_confkey_t* key);
int etp_ipq_read_u32_pair(etp_ipq_t* queue, tree_u32_pair_t* pair);

#ifdef __cplusplus
}
#endif

#endif
