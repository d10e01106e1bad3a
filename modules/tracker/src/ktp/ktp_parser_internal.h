#ifndef KORVI_KTP_PARSER_INTERNAL_H
#define KORVI_KTP_PARSER_INTERNAL_H

/* Shared by the parser's source files; not part of its interface. */

#include <stddef.h>
#include <stdint.h>

#include "ktp_parser.h"

namespace ktp_internal {

/* Hands out consecutive blocks of the value area; nothing is written past
 * its end. */
struct ValueArena {
    uint8_t* base;
    uint32_t size;
    uint32_t used;

    /* A block of `bytes` (64-bit, so wire counts cannot wrap) aligned to
     * `align`, or null when it does not fit. */
    void* take(uint64_t bytes, uint32_t align) {
        uint64_t start = ((uint64_t)used + align - 1) / align * align;
        if (start > size || bytes > size - start) return nullptr;
        used = (uint32_t)(start + bytes);
        return base + start;
    }
};

void log_failure(ktp_parser_t* parser, const char* file, int line, const char* name, uint32_t value,
                 const char* function);

inline ktp_parser_error_t logged(ktp_parser_t* parser, ktp_parser_error_t error, const char* function, const char* file,
                                 int line) {
    log_failure(parser, file, line, ktp_parser_string_from_error(error), (uint32_t)error, function);
    return error;
}

#define KTP_LOGGED(parser, error, function) ktp_internal::logged((parser), (error), (function), __FILE__, __LINE__)

/* Decodes the row of a stream packet whose device stream id is
 * `device_stream_id` into the package. */
ktp_parser_error_t parse_subscription(ktp_parser_t* parser, ktp_package_t* package, uint32_t device_stream_id,
                                      ValueArena* arena);

}  // namespace ktp_internal

#endif
