#ifndef KORVI_KTP_PARSER_ERROR_H
#define KORVI_KTP_PARSER_ERROR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ktp_parser_error_t {
    KTP_PARSER_ERROR_NO_ERROR = 0,
    KTP_PARSER_ERROR_NEED_MORE_DATA = 1,
    KTP_PARSER_ERROR_UNKNOWN = 2,
    KTP_PARSER_ERROR_BUFFER_TOO_SMALL = 3,
    KTP_PARSER_ERROR_MESSAGE_TOO_BIG = 4,
    KTP_PARSER_ERROR_PROTOCOL = 5,
    KTP_PARSER_ERROR_INVALID_PARAMETER = 6,
    KTP_PARSER_ERROR_PROTOCOL_LEGACY_BAD_FORMAT = 7,
    KTP_PARSER_ERROR_PROTOCOL_LEGACY_MISSING_UPGRADE = 8,
    KTP_PARSER_ERROR_PROTOCOL_UNKNOWN_OPERATION = 9,
    KTP_PARSER_ERROR_PROTOCOL_UNSUPPORTED_OPERATION = 10,
    KTP_PARSER_ERROR_PROTOCOL_OPERATION_FAILED = 11,
    KTP_PARSER_ERROR_PROTOCOL_INVALID_PAYLOAD = 12,
    KTP_PARSER_ERROR_PROTOCOL_UNKNOWN_ID = 13,
    KTP_PARSER_ERROR_PROTOCOL_UNAUTHORIZED = 14,
    KTP_PARSER_ERROR_PROTOCOL_EXTENSION_REQUIRED = 15,
    KTP_PARSER_ERROR_PROTOCOL_INTERNAL_ERROR = 16,
    KTP_PARSER_ERROR_PROTOCOL_STATE_ERROR = 17,
    KTP_PARSER_ERROR_PROTOCOL_INVALID_PARAMETER = 18,
    KTP_PARSER_ERROR_PROTOCOL_OPERATION_ABORTED = 19,
    KTP_PARSER_ERROR_PROTOCOL_NOT_ENABLED = 20,
    KTP_PARSER_ERROR_PROTOCOL_TOO_MANY_SUBSCRIBERS = 21,
    /* Keeps every 32-bit value representable, so foreign codes can be named. */
    KTP_PARSER_ERROR_FORCE_32BIT = 0x7FFFFFFF
} ktp_parser_error_t;

/* The enumerator's name; "Unknown ktp_parser error" for any other value. */
const char* ktp_parser_string_from_error(ktp_parser_error_t error);

/* Maps a device status code (header word 5) to a parser error. */
ktp_parser_error_t ktp_parser_error_from_protocol_error(uint32_t status);

#ifdef __cplusplus
}
#endif

#endif
