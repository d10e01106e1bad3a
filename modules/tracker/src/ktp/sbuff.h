#ifndef KORVI_KTP_SBUFF_H
#define KORVI_KTP_SBUFF_H

/* Bounded byte buffer that every wire field is written to or read from.
 * Writes append at the write position, reads take from the read position;
 * there is no wrap-around and no growth. All integers are big-endian.
 * Every function returns 0 on success and -1 on failure; a failed call
 * changes nothing. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sbuff_t {
    uint32_t capacity;
    uint32_t free_space;
    uint32_t unread; /* bytes written and not yet read */
    uint32_t write_pos;
    uint32_t read_pos;
    uint8_t* data; /* not owned */
} sbuff_t;

int sbuff_init_wr(sbuff_t* buffer, void* data, uint32_t size);
int sbuff_init_rd(sbuff_t* buffer, void* data, uint32_t size);

int sbuff_write_data(sbuff_t* buffer, const void* bytes, uint32_t n);
/* Copies min(unread, dest_capacity) bytes and reports the count. */
int sbuff_read_data(sbuff_t* buffer, void* dest, uint32_t* out_n, uint32_t dest_capacity);
/* Drops n unread bytes; fails when fewer remain. */
int sbuff_skip(sbuff_t* buffer, uint64_t n);

int sbuff_write_u8(sbuff_t* buffer, uint8_t value);
int sbuff_write_u16(sbuff_t* buffer, uint16_t value);
int sbuff_write_s32(sbuff_t* buffer, int32_t value);
int sbuff_write_u32(sbuff_t* buffer, uint32_t value);
int sbuff_write_s64(sbuff_t* buffer, int64_t value);
int sbuff_write_u64(sbuff_t* buffer, uint64_t value);

int sbuff_read_u8(sbuff_t* buffer, uint8_t* value);
int sbuff_read_u16(sbuff_t* buffer, uint16_t* value);
int sbuff_read_s32(sbuff_t* buffer, int32_t* value);
int sbuff_read_u32(sbuff_t* buffer, uint32_t* value);
int sbuff_read_s64(sbuff_t* buffer, int64_t* value);
int sbuff_read_u64(sbuff_t* buffer, uint64_t* value);

/* Fixed point: 16.16 is value * 65536 in an s32, 22.42 is value * 2^42 in
 * an s64, both truncated toward zero. NaN, infinities and values whose
 * scaled form does not fit the integer fail with -1. */
int sbuff_write_fixed16x16(sbuff_t* buffer, float value);
int sbuff_read_fixed16x16(sbuff_t* buffer, float* value);
int sbuff_write_fixed22x42(sbuff_t* buffer, double value);
int sbuff_read_fixed22x42(sbuff_t* buffer, double* value);

/* The scaled integer of a fixed-point value; -1 when it has none. */
int fixed16x16_from_double(double value, int32_t* out);
int fixed22x42_from_double(double value, int64_t* out);

/* The value of a scaled integer. Scaling by a power of two is exact for
 * every integer the words hold, the same as ldexp and cheaper. */
static inline float fixed16x16_value(int32_t raw) { return (float)((double)raw / 65536.0); }
static inline double fixed22x42_value(int64_t raw) { return (double)raw * (1.0 / 4398046511104.0); }

#ifdef __cplusplus
}
#endif

#endif
