/*
 * A byte buffer over caller memory with separate write and read positions, where free_space and
 * unread count the room left to write and the bytes left to read. sbuff_init_wr prepares an empty
 * buffer for building; sbuff_init_rd treats the whole buffer as bytes to parse. Writes append at
 * write_pos and reads consume from read_pos, with integers stored most significant byte first. The
 * fixed-point helpers range-check a double before scaling it to 16.16 or 22.42 integers.
 */
#include "sbuff.h"

#include "big_endian.h"

#include <cmath>
#include <cstring>

namespace {

int put_be(sbuff_t* b, uint64_t v, uint32_t width) {
    // The width is checked against free space before any byte is stored. For example, v = 0x0102
    // with width 2 stores 01 then 02.
    if (!b || b->free_space < width) return -1;
    for (uint32_t i = 0; i < width; ++i) b->data[b->write_pos + i] = (uint8_t)(v >> (8 * (width - 1 - i)));
    b->write_pos += width;
    b->free_space -= width;
    b->unread += width;
    return 0;
}

int get_be(sbuff_t* b, uint64_t* v, uint32_t width) {
    // Any width other than 1, 2, 4 or 8 fails without consuming anything.
    if (!b || !v || b->unread < width) return -1;
    const uint8_t* p = b->data + b->read_pos;
    uint64_t r;
    switch (width) {
        case 1: r = p[0]; break;
        case 2: r = korvi_load_be16(p); break;
        case 4: r = korvi_load_be32(p); break;
        case 8: r = korvi_load_be64(p); break;
        default: return -1;
    }
    b->read_pos += width;
    b->unread -= width;
    *v = r;
    return 0;
}

}  // namespace

extern "C" {

int sbuff_init_wr(sbuff_t* b, void* data, uint32_t size) {
    if (!b) return -1;
    b->capacity = size;
    b->free_space = size;
    b->unread = 0;
    b->write_pos = 0;
    b->read_pos = 0;
    b->data = (uint8_t*)data;
    return 0;
}

int sbuff_init_rd(sbuff_t* b, void* data, uint32_t size) {
    if (!b) return -1;
    b->capacity = size;
    // With no free space, every write to a read buffer fails.
    b->free_space = 0;
    b->unread = size;
    b->write_pos = size;
    b->read_pos = 0;
    b->data = (uint8_t*)data;
    return 0;
}

int sbuff_write_data(sbuff_t* b, const void* bytes, uint32_t n) {
    if (!b || n > b->free_space) return -1;
    // A zero-length write succeeds even with a null source.
    if (n == 0) return 0;
    if (!bytes) return -1;
    memcpy(b->data + b->write_pos, bytes, n);
    b->write_pos += n;
    b->free_space -= n;
    b->unread += n;
    return 0;
}

int sbuff_read_data(sbuff_t* b, void* dest, uint32_t* out_n, uint32_t dest_capacity) {
    if (!b) return -1;
    // Takes the smaller of unread and dest_capacity. With a null destination, nothing is consumed
    // and 0 is reported.
    uint32_t n = b->unread < dest_capacity ? b->unread : dest_capacity;
    if (n && dest) memcpy(dest, b->data + b->read_pos, n);
    if (!dest) n = 0;
    b->read_pos += n;
    b->unread -= n;
    if (out_n) *out_n = n;
    return 0;
}

int sbuff_skip(sbuff_t* b, uint64_t n) {
    // n is compared while still 64-bit, so an oversized count is refused before the cast.
    if (!b || n > b->unread) return -1;
    b->read_pos += (uint32_t)n;
    b->unread -= (uint32_t)n;
    return 0;
}

int sbuff_write_u8(sbuff_t* b, uint8_t v) { return put_be(b, v, 1); }
int sbuff_write_u16(sbuff_t* b, uint16_t v) { return put_be(b, v, 2); }
// A signed value is written as its two's-complement bit pattern.
int sbuff_write_s32(sbuff_t* b, int32_t v) { return put_be(b, (uint32_t)v, 4); }
int sbuff_write_u32(sbuff_t* b, uint32_t v) { return put_be(b, v, 4); }
int sbuff_write_s64(sbuff_t* b, int64_t v) { return put_be(b, (uint64_t)v, 8); }
int sbuff_write_u64(sbuff_t* b, uint64_t v) { return put_be(b, v, 8); }

int sbuff_read_u8(sbuff_t* b, uint8_t* v) {
    uint64_t r;
    if (!v || get_be(b, &r, 1)) return -1;
    *v = (uint8_t)r;
    return 0;
}

int sbuff_read_u16(sbuff_t* b, uint16_t* v) {
    uint64_t r;
    if (!v || get_be(b, &r, 2)) return -1;
    *v = (uint16_t)r;
    return 0;
}

int sbuff_read_s32(sbuff_t* b, int32_t* v) {
    uint64_t r;
    if (!v || get_be(b, &r, 4)) return -1;
    *v = (int32_t)(uint32_t)r;
    return 0;
}

int sbuff_read_u32(sbuff_t* b, uint32_t* v) {
    uint64_t r;
    if (!v || get_be(b, &r, 4)) return -1;
    *v = (uint32_t)r;
    return 0;
}

int sbuff_read_s64(sbuff_t* b, int64_t* v) {
    uint64_t r;
    if (!v || get_be(b, &r, 8)) return -1;
    *v = (int64_t)r;
    return 0;
}

int sbuff_read_u64(sbuff_t* b, uint64_t* v) { return v ? get_be(b, v, 8) : -1; }

/* The range is tested on the scaled value before any conversion to an
 * integer: converting NaN or an out-of-range double is undefined. */
int fixed16x16_from_double(double value, int32_t* out) {
    // For example, 1.5 scales to 98304. The cast truncates toward zero, so values down to just
    // above -2147483649 still land on INT32_MIN.
    double scaled = value * 65536.0;
    if (!(scaled > -2147483649.0 && scaled < 2147483648.0)) return -1;
    *out = (int32_t)scaled;
    return 0;
}

int fixed22x42_from_double(double value, int64_t* out) {
    // ldexp multiplies by 2^42 exactly, without rounding.
    double scaled = std::ldexp(value, 42);
    /* -2^63 is exactly representable; the next double below it is already
     * out of range, so the closed lower bound is right. */
    if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) return -1;
    *out = (int64_t)scaled;
    return 0;
}

int sbuff_write_fixed16x16(sbuff_t* b, float value) {
    int32_t raw;
    // On a range failure nothing is written to the buffer.
    if (fixed16x16_from_double((double)value, &raw)) return -1;
    return sbuff_write_s32(b, raw);
}

int sbuff_read_fixed16x16(sbuff_t* b, float* value) {
    int32_t raw;
    if (!value || sbuff_read_s32(b, &raw)) return -1;
    *value = fixed16x16_value(raw);
    return 0;
}

int sbuff_write_fixed22x42(sbuff_t* b, double value) {
    int64_t raw;
    // The value is converted before anything is written, so a failed conversion leaves the buffer
    // unchanged.
    if (fixed22x42_from_double(value, &raw)) return -1;
    return sbuff_write_s64(b, raw);
}

int sbuff_read_fixed22x42(sbuff_t* b, double* value) {
    int64_t raw;
    if (!value || sbuff_read_s64(b, &raw)) return -1;
    *value = fixed22x42_value(raw);
    return 0;
}

}  // extern "C"
