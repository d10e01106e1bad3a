#ifndef KORVI_KTP_FIELDS_H
#define KORVI_KTP_FIELDS_H

/* Tagged wire fields: u8 tag, u32 length of the content, content.
 * Encoders write tag, length and content and return 0, or -1 when the
 * content did not fit (the field may then be partly written; the caller
 * discards the whole packet). Decoders check the tag first, then the
 * length or count, and return 0 or -1. */

#include <stdint.h>

#include "sbuff.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    FIELD_TAG_S32 = 1,
    FIELD_TAG_U32 = 2,
    FIELD_TAG_FIXED16X16 = 3,
    FIELD_TAG_FIXED22X42 = 4,
    FIELD_TAG_PROLOG = 5,
    FIELD_TAG_S64 = 6,
    FIELD_TAG_U64 = 7,
    FIELD_TAG_STRING = 20,
    FIELD_TAG_BLOB = 21,
    FIELD_TAG_S32_VECTOR = 22,
    FIELD_TAG_U32_VECTOR = 23,
    FIELD_TAG_FIXED16X16_VECTOR = 24,
    FIELD_TAG_FIXED22X42_VECTOR = 25,
    FIELD_TAG_STRING_VECTOR = 26
};

/* The next field, looked at without consuming it. */
typedef struct field_peek_t {
    uint8_t tag;
    uint16_t node_type;   /* prolog only */
    uint16_t child_count; /* prolog only */
} field_peek_t;

/* A prolog word: bits 0-15 node type, bits 16-27 child count. */
#define FIELD_PROLOG_WORD(type, count) ((((uint32_t)(count)&0xFFFu) << 16) | ((uint32_t)(type)&0xFFFFu))
#define FIELD_PROLOG_TYPE(word) ((uint16_t)((word)&0xFFFFu))
#define FIELD_PROLOG_COUNT(word) ((uint16_t)(((word) >> 16) & 0xFFFu))
#define FIELD_PROLOG_MAX_CHILDREN 0xFFFu

int field_encode_s32(sbuff_t* buffer, int32_t value);
int field_encode_u32(sbuff_t* buffer, uint32_t value);
int field_encode_s64(sbuff_t* buffer, int64_t value);
int field_encode_u64(sbuff_t* buffer, uint64_t value);
int field_encode_fixed16x16(sbuff_t* buffer, float value);
int field_encode_fixed22x42(sbuff_t* buffer, double value);
/* The zero-terminated text without its terminator; a null text fails. */
int field_encode_string(sbuff_t* buffer, const char* text);
/* A null data pointer writes only tag, length and count: the caller then
 * appends the n bytes itself. */
int field_encode_blob(sbuff_t* buffer, const void* data, uint32_t n);
int field_encode_s32_vector(sbuff_t* buffer, const int32_t* values, uint32_t n);
int field_encode_u32_vector(sbuff_t* buffer, const uint32_t* values, uint32_t n);
int field_encode_fixed16x16_vector(sbuff_t* buffer, const float* values, uint32_t n);
int field_encode_fixed22x42_vector(sbuff_t* buffer, const double* values, uint32_t n);
int field_encode_string_vector(sbuff_t* buffer, const char* const* texts, uint32_t n);
int field_encode_prolog(sbuff_t* buffer, uint32_t prolog_word);

int field_decode_s32(sbuff_t* buffer, int32_t* value);
int field_decode_u32(sbuff_t* buffer, uint32_t* value);
int field_decode_s64(sbuff_t* buffer, int64_t* value);
int field_decode_u64(sbuff_t* buffer, uint64_t* value);
int field_decode_fixed16x16(sbuff_t* buffer, float* value);
int field_decode_fixed22x42(sbuff_t* buffer, double* value);
/* Points into the buffer's data; the text is made zero-terminated in place
 * by moving it one byte back over its count word. */
int field_decode_string(sbuff_t* buffer, char** text);
int field_decode_blob(sbuff_t* buffer, const uint8_t** data, uint32_t* n);
/* Store min(n, capacity) elements, report that number, drop the rest. */
int field_decode_s32_vector(sbuff_t* buffer, int32_t* dest, uint32_t* out_count, uint32_t capacity);
int field_decode_u32_vector(sbuff_t* buffer, uint32_t* dest, uint32_t* out_count, uint32_t capacity);
int field_decode_fixed16x16_vector(sbuff_t* buffer, float* dest, uint32_t* out_count, uint32_t capacity);
int field_decode_fixed22x42_vector(sbuff_t* buffer, double* dest, uint32_t* out_count, uint32_t capacity);
/* Reports n; fails when n exceeds the capacity. */
int field_decode_string_vector(sbuff_t* buffer, char** dest, uint32_t* out_count, uint32_t capacity);
int field_decode_prolog(sbuff_t* buffer, uint32_t* prolog_word);

/* Fails when 8 or fewer bytes are unread (every field is at least 9). */
int field_peek_next(const sbuff_t* buffer, field_peek_t* peek);
/* The element count of the vector field that comes next, not consumed. */
int field_peek_vector_count(const sbuff_t* buffer, uint8_t tag, uint32_t* count);

#ifdef __cplusplus
}
#endif

#endif
