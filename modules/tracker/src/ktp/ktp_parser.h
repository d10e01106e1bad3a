#ifndef KORVI_KTP_PARSER_H
#define KORVI_KTP_PARSER_H

/* Turns the bytes received from a device into packages: frames packets
 * with the input queue, maps device status codes, decodes response and
 * notification values by the response schema and stream rows into column
 * entries. Lives in memory the caller supplies; one thread at a time. */

#include <stddef.h>
#include <stdint.h>

#include "etp.h"
#include "ktp_parser_error.h"
#include "ktp_protocol.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ktp_parser_log_level_t {
    KTP_PARSER_LOG_LEVEL_ERROR = 0,
    KTP_PARSER_LOG_LEVEL_WARNING = 1,
    KTP_PARSER_LOG_LEVEL_INFO = 2,
    KTP_PARSER_LOG_LEVEL_DEBUG = 3,
    KTP_PARSER_LOG_LEVEL_TRACE = 4
} ktp_parser_log_level_t;

typedef void (*ktp_parser_log_fn)(void* user, ktp_parser_log_level_t level, const char* text);

/* The payload limit the parser gives its input queue. The queue caps it
 * further at ETP_MAX_PAYLOAD. */
#define KTP_PARSER_PAYLOAD_LIMIT 0x40000000u

/* The parser state; it occupies the start of the caller's memory and the
 * rest is the value area that packages point into. */
typedef struct ktp_parser_t {
    etp_ipq_t queue;
    uint8_t* value_area;
    uint32_t value_area_size;
    uint32_t input_pending; /* bytes added and not yet all consumed */
    uint32_t payload_held;  /* payload memory may have to be given back */
    ktp_parser_log_fn log;
    void* log_user;
} ktp_parser_t;

/* The memory is aligned internally, so it needs up to
 * sizeof(ktp_parser_t) + alignof(max_align_t) bytes before any value fits. */
ktp_parser_error_t ktp_parser_create(ktp_parser_t** parser, void* memory, size_t memory_size, ktp_parser_log_fn log,
                                     void* log_user, etp_alloc_fn allocate, etp_free_fn release, void* hook_user);
ktp_parser_error_t ktp_parser_destroy(ktp_parser_t* parser);
/* The bytes are not copied: they must stay valid until ktp_parser_parse
 * has answered KTP_PARSER_ERROR_NEED_MORE_DATA, and nothing may be added
 * before that. */
ktp_parser_error_t ktp_parser_add_data(ktp_parser_t* parser, const void* bytes, uint32_t count);
/* Frames and decodes at most one packet. 0: a package was produced;
 * KTP_PARSER_ERROR_NEED_MORE_DATA: everything added is consumed; anything
 * else: the packet just consumed could not be used (the package must not
 * be processed), and the next call goes on with the following packet. */
ktp_parser_error_t ktp_parser_parse(ktp_parser_t* parser, ktp_package_t* package);

#ifdef __cplusplus
}
#endif

#endif
