#ifndef KORVI_KTP_TIMESYNC_H
#define KORVI_KTP_TIMESYNC_H

/* The 18-byte datagram of the time synchronisation channel. Every field is
 * in the host's byte order (not the packet codec's big-endian):
 * u32 type (1 time stamp, 2 version), u32 sequence, u32 seconds or four
 * version bytes, u32 microseconds, u16 reserved. */

#include <stdint.h>

#include "ktp_parser_error.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KTP_TIMESYNC_SIZE 18u

enum {
    KTP_TIMESYNC_TIMESTAMP = 1,
    KTP_TIMESYNC_VERSION = 2
};

typedef struct ktp_timesync_t {
    uint32_t type;
    uint32_t sequence;
    union {
        struct {
            uint32_t seconds;
            uint32_t microseconds;
        } time;             /* type 1: the device clock */
        uint8_t version[4]; /* type 2 */
    } data;
} ktp_timesync_t;

/* 18, or 0 when the buffer is null or smaller than 18 bytes. */
uint32_t ktp_timesync_timestamp(uint32_t sequence, void* buffer, uint32_t size);
uint32_t ktp_timesync_version(uint32_t sequence, void* buffer, uint32_t size);
/* KTP_PARSER_ERROR_INVALID_PARAMETER for a null pointer,
 * KTP_PARSER_ERROR_PROTOCOL unless exactly 18 bytes of type 1 or 2. */
ktp_parser_error_t ktp_timesync_parse(const void* bytes, uint32_t count, ktp_timesync_t* out);

#ifdef __cplusplus
}
#endif

#endif
