/*
 * Builds and parses the 18-byte time synchronisation datagram. Both builders go through one helper
 * that zeroes the frame and copies in the type and sequence words as host-order bytes. Parsing
 * checks the exact length and the type, then fills only the union member that the type selects.
 */
#include "timesync.h"

#include <cstring>

namespace {

uint32_t build(uint32_t type, uint32_t sequence, void* buffer, uint32_t size) {
    if (!buffer || size < KTP_TIMESYNC_SIZE) return 0;
    uint8_t* out = (uint8_t*)buffer;
    // Zeroing first leaves the seconds, microseconds or version bytes and the reserved u16 at
    // zero, so a built request carries only its type and sequence.
    memset(out, 0, KTP_TIMESYNC_SIZE);
    memcpy(out, &type, 4);
    memcpy(out + 4, &sequence, 4);
    return KTP_TIMESYNC_SIZE;
}

}  // namespace

extern "C" {

uint32_t ktp_timesync_timestamp(uint32_t sequence, void* buffer, uint32_t size) {
    return build(KTP_TIMESYNC_TIMESTAMP, sequence, buffer, size);
}

uint32_t ktp_timesync_version(uint32_t sequence, void* buffer, uint32_t size) {
    return build(KTP_TIMESYNC_VERSION, sequence, buffer, size);
}

ktp_parser_error_t ktp_timesync_parse(const void* bytes, uint32_t count, ktp_timesync_t* out) {
    if (!bytes || !out) return KTP_PARSER_ERROR_INVALID_PARAMETER;
    if (count != KTP_TIMESYNC_SIZE) return KTP_PARSER_ERROR_PROTOCOL;
    const uint8_t* in = (const uint8_t*)bytes;
    uint32_t type;
    memcpy(&type, in, 4);
    if (type != KTP_TIMESYNC_TIMESTAMP && type != KTP_TIMESYNC_VERSION) return KTP_PARSER_ERROR_PROTOCOL;
    out->type = type;
    memcpy(&out->sequence, in + 4, 4);
    // Type 1 reads two words at offsets 8 and 12. Type 2 keeps the four bytes at offset 8 as raw
    // version bytes. Bytes 16 and 17 are never read.
    if (type == KTP_TIMESYNC_TIMESTAMP) {
        memcpy(&out->data.time.seconds, in + 8, 4);
        memcpy(&out->data.time.microseconds, in + 12, 4);
    } else {
        memcpy(out->data.version, in + 8, 4);
    }
    return KTP_PARSER_ERROR_NO_ERROR;
}

}  // extern "C"
