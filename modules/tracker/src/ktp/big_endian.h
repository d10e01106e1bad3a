#ifndef KORVI_KTP_BIG_ENDIAN_H
#define KORVI_KTP_BIG_ENDIAN_H

/* Big-endian words at a byte address, whatever its alignment; the caller
 * has checked that the bytes are there. The compilers make each one load
 * and byte swap. */

#include <stdint.h>

static inline uint16_t korvi_load_be16(const uint8_t* p) { return (uint16_t)((uint16_t)p[0] << 8 | p[1]); }

static inline uint32_t korvi_load_be32(const uint8_t* p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

static inline uint64_t korvi_load_be64(const uint8_t* p) {
    return ((uint64_t)korvi_load_be32(p) << 32) | korvi_load_be32(p + 4);
}

#endif
