/*
 * Encodes and decodes tagged fields: a one-byte tag, a four-byte length word, then content.
 * Vectors, strings and blobs also begin their content with a four-byte element count. Encoders
 * check the buffer's free space and reject bad input before writing the head, so a refused field
 * writes nothing. Decoders work on a copy of the buffer and store it back only on success, so a
 * failed decode leaves the read position where it was. Decoded strings are made zero-terminated
 * inside the buffer itself by shifting their bytes back over their count word. The peek functions
 * inspect the next field without consuming it.
 */
#include "fields.h"

#include <cstdio>
#include <cstring>

#include "big_endian.h"

namespace {

// One tag byte plus the four-byte length word.
constexpr uint32_t kFieldHead = 5; /* tag + length word */

/* Room for a whole field of content length `content` (64-bit, so counts
 * from callers cannot wrap). */
bool fits(const sbuff_t* b, uint64_t content) {
    // An s32 field needs 5 + 4 = 9 free bytes. Content above 2^32 - 1 is refused because the
    // length word could not hold it.
    return b && content <= 0xFFFFFFFFull && kFieldHead + content <= b->free_space;
}

int put_head(sbuff_t* b, uint8_t tag, uint32_t length) {
    return (sbuff_write_u8(b, tag) || sbuff_write_u32(b, length)) ? -1 : 0;
}

/* Every decoder reports a wrong tag on standard output. */
int wrong_tag(uint8_t expected, uint8_t tag) {
    // Returning -1 lets a decoder return this call directly as its failure.
    printf("E: Expected field type %d, but got %d\n", (int)expected, (int)tag);
    return -1;
}

/* Reads the tag and length word from `c`. */
int take_head(sbuff_t* c, uint8_t expected, uint32_t* length) {
    // The tag is checked before the length word is read, so a wrong tag is reported even when the
    // rest of the head is missing.
    uint8_t tag;
    if (sbuff_read_u8(c, &tag)) return -1;
    if (tag != expected) return wrong_tag(expected, tag);
    return sbuff_read_u32(c, length);
}

/* Scalar fields: fixed length word, then the value. Most of a stream
 * sample is scalars, so this reads them in place: the checks and their
 * order (tag, then length word, then value bytes) are take_head's and the
 * reader's, and a failure still consumes nothing. */
template <typename T, T (*Value)(const uint8_t*)>
int decode_scalar(sbuff_t* b, uint8_t tag, uint32_t width, T* value) {
    // At least the tag byte must be readable before it is compared.
    if (!b || !value || b->unread < 1) return -1;
    const uint8_t* p = b->data + b->read_pos;
    if (p[0] != tag) return wrong_tag(tag, p[0]);
    // A u64 field needs 13 unread bytes and a length word of exactly 8. A short buffer or any
    // other length fails without a message, unlike a wrong tag.
    if (b->unread < kFieldHead + width || korvi_load_be32(p + 1) != width) return -1;
    *value = Value(p + kFieldHead);
    // The position moves past the whole field only here, after every check has passed.
    b->read_pos += kFieldHead + width;
    b->unread -= kFieldHead + width;
    return 0;
}

// These adapters turn the big-endian bytes at a pointer into each scalar type. The signed and
// fixed-point forms reinterpret the same unsigned bits.
uint32_t u32_at(const uint8_t* p) { return korvi_load_be32(p); }
int32_t s32_at(const uint8_t* p) { return (int32_t)korvi_load_be32(p); }
uint64_t u64_at(const uint8_t* p) { return korvi_load_be64(p); }
int64_t s64_at(const uint8_t* p) { return (int64_t)korvi_load_be64(p); }
float fixed16x16_at(const uint8_t* p) { return fixed16x16_value(s32_at(p)); }
double fixed22x42_at(const uint8_t* p) { return fixed22x42_value(s64_at(p)); }

/* Turns the `n` bytes at the read position into a zero-terminated text by
 * moving them one byte back, over the last byte of the count word just
 * read, and writing the terminator after them. */
char* terminate_in_place(sbuff_t* c, uint32_t n) {
    // This requires n <= unread and a byte just before the text that may be overwritten. With
    // count bytes 00 00 00 03 followed by "abc", the text moves onto the last count byte and the
    // zero goes where 'c' was. With n = 0, that last count byte itself becomes the terminator.
    // Either way the count word is destroyed, so the field cannot be decoded a second time.
    uint8_t* start = c->data + c->read_pos;
    memmove(start - 1, start, n);
    start[(int64_t)n - 1] = 0;
    c->read_pos += n;
    c->unread -= n;
    return (char*)(start - 1);
}

template <typename T>
int encode_vector(sbuff_t* b, uint8_t tag, const T* values, uint32_t n, uint32_t width, int (*write)(sbuff_t*, T)) {
    // Content is the count word plus the elements, computed in 64 bits: 3 four-byte elements give
    // 16 bytes of content and a 21-byte field.
    uint64_t content = 4 + (uint64_t)n * width;
    if (!fits(b, content) || (n && !values)) return -1;
    /* Reject unencodable elements before writing anything. */
    sbuff_t probe;
    // Each element is first written to an 8-byte scratch area, so an element that the write
    // function refuses fails the call before the head is written.
    uint8_t scratch[8];
    for (uint32_t i = 0; i < n; ++i) {
        sbuff_init_wr(&probe, scratch, sizeof scratch);
        if (write(&probe, values[i])) return -1;
    }
    if (put_head(b, tag, (uint32_t)content) || sbuff_write_u32(b, n)) return -1;
    for (uint32_t i = 0; i < n; ++i)
        if (write(b, values[i])) return -1;
    return 0;
}

template <typename T>
int decode_vector(sbuff_t* b, uint8_t tag, T* dest, uint32_t* out_count, uint32_t capacity, uint32_t width,
                  int (*read)(sbuff_t*, T*)) {
    // A capacity of 0 with a null destination is allowed: every element is skipped and the count
    // comes out as 0.
    if (!b || !out_count || (capacity && !dest)) return -1;
    sbuff_t c = *b;
    uint32_t length, n;
    if (take_head(&c, tag, &length) || sbuff_read_u32(&c, &n)) return -1;
    // The declared elements must all be present, checked in 64 bits. The length word itself is not
    // compared with them.
    if ((uint64_t)n * width > c.unread) return -1;
    // Elements beyond the capacity are skipped, not refused. With n = 5 and capacity 3, three are
    // stored, 2 * width bytes are skipped, and the count comes out as 3.
    uint32_t kept = n < capacity ? n : capacity;
    for (uint32_t i = 0; i < kept; ++i)
        if (read(&c, &dest[i])) return -1;
    if (sbuff_skip(&c, (uint64_t)(n - kept) * width)) return -1;
    *out_count = kept;
    *b = c;
    return 0;
}

}  // namespace

extern "C" {

int field_encode_s32(sbuff_t* b, int32_t v) {
    // The fits check comes before put_head, so a full buffer leaves nothing written.
    return (!fits(b, 4) || put_head(b, FIELD_TAG_S32, 4)) ? -1 : sbuff_write_s32(b, v);
}

int field_encode_u32(sbuff_t* b, uint32_t v) {
    return (!fits(b, 4) || put_head(b, FIELD_TAG_U32, 4)) ? -1 : sbuff_write_u32(b, v);
}

int field_encode_s64(sbuff_t* b, int64_t v) {
    return (!fits(b, 8) || put_head(b, FIELD_TAG_S64, 8)) ? -1 : sbuff_write_s64(b, v);
}

int field_encode_u64(sbuff_t* b, uint64_t v) {
    return (!fits(b, 8) || put_head(b, FIELD_TAG_U64, 8)) ? -1 : sbuff_write_u64(b, v);
}

int field_encode_fixed16x16(sbuff_t* b, float v) {
    int32_t raw;
    // The float is widened to double before conversion. A value the conversion refuses fails
    // before the head is written.
    if (!fits(b, 4) || fixed16x16_from_double((double)v, &raw)) return -1;
    return put_head(b, FIELD_TAG_FIXED16X16, 4) ? -1 : sbuff_write_s32(b, raw);
}

int field_encode_fixed22x42(sbuff_t* b, double v) {
    int64_t raw;
    if (!fits(b, 8) || fixed22x42_from_double(v, &raw)) return -1;
    return put_head(b, FIELD_TAG_FIXED22X42, 8) ? -1 : sbuff_write_s64(b, raw);
}

// The prolog carries one word that field_peek_next splits into a node type and a child count.
int field_encode_prolog(sbuff_t* b, uint32_t word) {
    return (!fits(b, 4) || put_head(b, FIELD_TAG_PROLOG, 4)) ? -1 : sbuff_write_u32(b, word);
}

int field_encode_string(sbuff_t* b, const char* text) {
    if (!text) return -1;
    size_t n = strlen(text);
    // The cap keeps 4 + n within the length word. Content is the count word plus the bytes, with
    // no terminator.
    if (n > 0xFFFFFFFFull - 4 || !fits(b, 4 + (uint64_t)n)) return -1;
    if (put_head(b, FIELD_TAG_STRING, (uint32_t)(4 + n)) || sbuff_write_u32(b, (uint32_t)n)) return -1;
    return sbuff_write_data(b, text, (uint32_t)n);
}

int field_encode_blob(sbuff_t* b, const void* data, uint32_t n) {
    uint64_t content = 4 + (uint64_t)n;
    if (content > 0xFFFFFFFFull) return -1;
    // With null data only the head and count word must fit and be written, yet the length word
    // still announces 4 + n and the count is still n.
    if (data ? !fits(b, content) : !fits(b, 4)) return -1;
    if (put_head(b, FIELD_TAG_BLOB, (uint32_t)content) || sbuff_write_u32(b, n)) return -1;
    return data ? sbuff_write_data(b, data, n) : 0;
}

int field_encode_s32_vector(sbuff_t* b, const int32_t* v, uint32_t n) {
    return encode_vector<int32_t>(b, FIELD_TAG_S32_VECTOR, v, n, 4, sbuff_write_s32);
}

int field_encode_u32_vector(sbuff_t* b, const uint32_t* v, uint32_t n) {
    return encode_vector<uint32_t>(b, FIELD_TAG_U32_VECTOR, v, n, 4, sbuff_write_u32);
}

int field_encode_fixed16x16_vector(sbuff_t* b, const float* v, uint32_t n) {
    return encode_vector<float>(b, FIELD_TAG_FIXED16X16_VECTOR, v, n, 4, sbuff_write_fixed16x16);
}

int field_encode_fixed22x42_vector(sbuff_t* b, const double* v, uint32_t n) {
    return encode_vector<double>(b, FIELD_TAG_FIXED22X42_VECTOR, v, n, 8, sbuff_write_fixed22x42);
}

int field_encode_string_vector(sbuff_t* b, const char* const* texts, uint32_t n) {
    // The first pass sums every element's count word and text, and refuses a null element or a
    // total past 2^32 - 1 before anything is written. The second pass measures each text again
    // with strlen.
    if (n && !texts) return -1;
    uint64_t content = 4;
    for (uint32_t i = 0; i < n; ++i) {
        if (!texts[i]) return -1;
        content += 4 + (uint64_t)strlen(texts[i]);
        if (content > 0xFFFFFFFFull) return -1;
    }
    if (!fits(b, content)) return -1;
    if (put_head(b, FIELD_TAG_STRING_VECTOR, (uint32_t)content) || sbuff_write_u32(b, n)) return -1;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t len = (uint32_t)strlen(texts[i]);
        if (sbuff_write_u32(b, len) || sbuff_write_data(b, texts[i], len)) return -1;
    }
    return 0;
}

// Each scalar decoder supplies its tag, width and adapter to decode_scalar.
int field_decode_s32(sbuff_t* b, int32_t* v) { return decode_scalar<int32_t, s32_at>(b, FIELD_TAG_S32, 4, v); }

int field_decode_u32(sbuff_t* b, uint32_t* v) { return decode_scalar<uint32_t, u32_at>(b, FIELD_TAG_U32, 4, v); }

int field_decode_s64(sbuff_t* b, int64_t* v) { return decode_scalar<int64_t, s64_at>(b, FIELD_TAG_S64, 8, v); }

int field_decode_u64(sbuff_t* b, uint64_t* v) { return decode_scalar<uint64_t, u64_at>(b, FIELD_TAG_U64, 8, v); }

int field_decode_fixed16x16(sbuff_t* b, float* v) {
    return decode_scalar<float, fixed16x16_at>(b, FIELD_TAG_FIXED16X16, 4, v);
}

int field_decode_fixed22x42(sbuff_t* b, double* v) {
    return decode_scalar<double, fixed22x42_at>(b, FIELD_TAG_FIXED22X42, 8, v);
}

// The prolog is decoded like a u32, but under its own tag.
int field_decode_prolog(sbuff_t* b, uint32_t* word) {
    return decode_scalar<uint32_t, u32_at>(b, FIELD_TAG_PROLOG, 4, word);
}

int field_decode_string(sbuff_t* b, char** text) {
    if (!b || !text) return -1;
    // The text returned points into the buffer, and decoding overwrites the last byte of its count
    // word.
    sbuff_t c = *b;
    uint32_t length, n;
    /* The length word is not checked; the count is. */
    if (take_head(&c, FIELD_TAG_STRING, &length) || sbuff_read_u32(&c, &n) || n > c.unread) return -1;
    *text = terminate_in_place(&c, n);
    *b = c;
    return 0;
}

// Like the string decoder, this validates on a copy. The data pointer points into the buffer
// without copying, so it is valid only as long as that memory is. The length word is not checked.
int field_decode_blob(sbuff_t* b, const uint8_t** data, uint32_t* n) {
    if (!b || !data || !n) return -1;
    sbuff_t c = *b;
    uint32_t length, count;
    if (take_head(&c, FIELD_TAG_BLOB, &length) || sbuff_read_u32(&c, &count) || count > c.unread) return -1;
    *data = c.data + c.read_pos;
    *n = count;
    sbuff_skip(&c, count);
    *b = c;
    return 0;
}

int field_decode_s32_vector(sbuff_t* b, int32_t* d, uint32_t* out, uint32_t cap) {
    return decode_vector<int32_t>(b, FIELD_TAG_S32_VECTOR, d, out, cap, 4, sbuff_read_s32);
}

int field_decode_u32_vector(sbuff_t* b, uint32_t* d, uint32_t* out, uint32_t cap) {
    return decode_vector<uint32_t>(b, FIELD_TAG_U32_VECTOR, d, out, cap, 4, sbuff_read_u32);
}

int field_decode_fixed16x16_vector(sbuff_t* b, float* d, uint32_t* out, uint32_t cap) {
    return decode_vector<float>(b, FIELD_TAG_FIXED16X16_VECTOR, d, out, cap, 4, sbuff_read_fixed16x16);
}

int field_decode_fixed22x42_vector(sbuff_t* b, double* d, uint32_t* out, uint32_t cap) {
    return decode_vector<double>(b, FIELD_TAG_FIXED22X42_VECTOR, d, out, cap, 8, sbuff_read_fixed22x42);
}

// A count above the capacity fails, unlike the numeric vectors. The count is stored before that
// check, so a caller can learn how many slots it needs.
int field_decode_string_vector(sbuff_t* b, char** dest, uint32_t* out_count, uint32_t capacity) {
    if (!b || !out_count) return -1;
    sbuff_t c = *b;
    uint32_t length, n;
    if (take_head(&c, FIELD_TAG_STRING_VECTOR, &length) || sbuff_read_u32(&c, &n)) return -1;
    *out_count = n;
    if (n > capacity || (n && !dest)) return -1;
    /* Every element needs at least its count word. */
    if ((uint64_t)n * 4 > c.unread) return -1;
    /* Validate the whole vector before moving any text, so a failure leaves
     * the payload as it was. */
    sbuff_t probe = c;
    // The probe pass reads every count word and skips its text, so the moving pass below only runs
    // on a vector known to be complete.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t len;
        if (sbuff_read_u32(&probe, &len) || sbuff_skip(&probe, len)) return -1;
    }
    // Each element's terminator lands on its own last text byte, which lies before the next
    // element's count word, so the following element stays readable.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t len;
        sbuff_read_u32(&c, &len);
        dest[i] = terminate_in_place(&c, len);
    }
    *b = c;
    return 0;
}

int field_peek_next(const sbuff_t* b, field_peek_t* peek) {
    // More than 8 unread bytes are required: the head plus a prolog word. This holds even for a
    // tag that is not a prolog. For any other tag the node type and child count are left at 0, and
    // the tag itself is not validated.
    if (!b || !peek || b->unread <= 8) return -1;
    sbuff_t c = *b;
    uint8_t tag;
    uint32_t length;
    sbuff_read_u8(&c, &tag);
    sbuff_read_u32(&c, &length);
    peek->tag = tag;
    peek->node_type = 0;
    peek->child_count = 0;
    if (tag == FIELD_TAG_PROLOG) {
        uint32_t word;
        sbuff_read_u32(&c, &word);
        peek->node_type = FIELD_PROLOG_TYPE(word);
        peek->child_count = FIELD_PROLOG_COUNT(word);
    }
    return 0;
}

// This reads the element count of the next field without consuming it, and fails when the tag
// differs from the one expected.
int field_peek_vector_count(const sbuff_t* b, uint8_t tag, uint32_t* count) {
    if (!b || !count || b->unread <= 8) return -1;
    sbuff_t c = *b;
    uint8_t found;
    uint32_t length;
    sbuff_read_u8(&c, &found);
    sbuff_read_u32(&c, &length);
    if (found != tag) return -1;
    return sbuff_read_u32(&c, count);
}

}  // extern "C"
