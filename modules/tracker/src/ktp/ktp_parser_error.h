/*
 * Parser error codes, kept as one list of number and name pairs. The enum is built from the list
 * through KORVI_ENUM_VALUE, with a 32-bit sentinel added. The header also declares the name lookup
 * and the mapping from device status codes.
 */
#ifndef KORVI_KTP_PARSER_ERROR_H
#define KORVI_KTP_PARSER_ERROR_H

#include <stdint.h>

#include "enum_list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Codes 0 to 4 come from the parser itself, and 5 onward stand for device protocol statuses. */
#define KTP_PARSER_ERROR_LIST(X)                           \
    X(0, KTP_PARSER_ERROR_NO_ERROR)                        \
    X(1, KTP_PARSER_ERROR_NEED_MORE_DATA)                  \
    X(2, KTP_PARSER_ERROR_UNKNOWN)                         \
    X(3, KTP_PARSER_ERROR_BUFFER_TOO_SMALL)                \
    X(4, KTP_PARSER_ERROR_MESSAGE_TOO_BIG)                 \
    X(5, KTP_PARSER_ERROR_PROTOCOL)                        \
    X(6, KTP_PARSER_ERROR_INVALID_PARAMETER)               \
    X(7, KTP_PARSER_ERROR_PROTOCOL_LEGACY_BAD_FORMAT)      \
    X(8, KTP_PARSER_ERROR_PROTOCOL_LEGACY_MISSING_UPGRADE) \
    X(9, KTP_PARSER_ERROR_PROTOCOL_UNKNOWN_OPERATION)      \
    X(10, KTP_PARSER_ERROR_PROTOCOL_UNSUPPORTED_OPERATION) \
    X(11, KTP_PARSER_ERROR_PROTOCOL_OPERATION_FAILED)      \
    X(12, KTP_PARSER_ERROR_PROTOCOL_INVALID_PAYLOAD)       \
    X(13, KTP_PARSER_ERROR_PROTOCOL_UNKNOWN_ID)            \
    X(14, KTP_PARSER_ERROR_PROTOCOL_UNAUTHORIZED)          \
    X(15, KTP_PARSER_ERROR_PROTOCOL_EXTENSION_REQUIRED)    \
    X(16, KTP_PARSER_ERROR_PROTOCOL_INTERNAL_ERROR)        \
    X(17, KTP_PARSER_ERROR_PROTOCOL_STATE_ERROR)           \
    X(18, KTP_PARSER_ERROR_PROTOCOL_INVALID_PARAMETER)     \
    X(19, KTP_PARSER_ERROR_PROTOCOL_OPERATION_ABORTED)     \
    X(20, KTP_PARSER_ERROR_PROTOCOL_NOT_ENABLED)           \
    X(21, KTP_PARSER_ERROR_PROTOCOL_TOO_MANY_SUBSCRIBERS)

/* The numbers in the list become the enumerator values, so changing them changes the codes callers
   receive. */
typedef enum ktp_parser_error_t {
    KTP_PARSER_ERROR_LIST(KORVI_ENUM_VALUE)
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
