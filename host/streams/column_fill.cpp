/*
 * Copies fields out of records laid out stride bytes apart into column-major host matrices, one
 * matrix per table row. column_fill walks the records in blocks of BLOCK. For each block it copies
 * every element of every table row, so each column is written in runs of up to BLOCK elements
 * while that block's records are still in cache. Elements are read with memcpy, so the records
 * need no particular alignment.
 */
#include "column_fill.h"

#include <stdint.h>
#include <string.h>

namespace {

// Records per block: small enough that a block stays in the first caches
// while each of its fields is copied out.
const size_t BLOCK = 256;

// Reads a From at each stride step and converts it to To. For the integer columns From is the
// signed type and To the unsigned type of the same width, so the bits carry over unchanged: an
// int64 of -1 becomes 2^64-1.
template <typename From, typename To>
void copy_elements(const unsigned char* from, size_t stride, size_t count, To* to) {
    for (size_t i = 0; i < count; ++i) {
        From value;
        memcpy(&value, from + i * stride, sizeof value);
        to[i] = static_cast<To>(value);
    }
}

// True only when the 32-bit value is exactly 1; any other value, such as 0, 2 or -1, gives false.
void copy_validity(const unsigned char* from, size_t stride, size_t count, bool* to) {
    for (size_t i = 0; i < count; ++i) {
        int32_t value;
        memcpy(&value, from + i * stride, sizeof value);
        to[i] = value == 1;
    }
}

}  // namespace

size_t column_element_size(column_class_t column_class) {
    switch (column_class) {
        case COLUMN_UINT64: return sizeof(uint64_t);
        case COLUMN_UINT32: return sizeof(uint32_t);
        case COLUMN_SINGLE: return sizeof(float);
        case COLUMN_LOGICAL: return sizeof(bool);
    }
    // Reached only by a value outside the enum.
    return 0;
}

void column_fill(const column_t* table, size_t rows, const void* records, size_t stride, size_t count,
                 void* const* outputs) {
    const unsigned char* base = static_cast<const unsigned char*>(records);
    for (size_t first = 0; first < count; first += BLOCK) {
        // The last block may be short: 600 records give blocks of 256, 256 and 88.
        const size_t n = count - first < BLOCK ? count - first : BLOCK;
        const unsigned char* block = base + first * stride;
        for (size_t r = 0; r < rows; ++r) {
            const column_t& column = table[r];
            const size_t element = column_element_size(column.column_class);
            for (size_t k = 0; k < column.width; ++k) {
                // Element k of a multi-element field lies k source elements past the field's
                // offset. A source element is 8 bytes for 64-bit integers and 4 bytes for the
                // 32-bit integer, float and validity sources, even though a logical output element
                // is only a bool.
                const unsigned char* from = block + column.offset + k * (column.column_class == COLUMN_UINT64 ? 8 : 4);
                // The output is column-major count x width, so element k of record first+i goes to
                // index k*count+first+i. With count 600, k 2 and first 256, the run starts at
                // element 1456.
                unsigned char* to = static_cast<unsigned char*>(outputs[r]) + (k * count + first) * element;
                switch (column.column_class) {
                    case COLUMN_UINT64:
                        copy_elements<int64_t, uint64_t>(from, stride, n, reinterpret_cast<uint64_t*>(to));
                        break;
                    case COLUMN_UINT32:
                        copy_elements<int32_t, uint32_t>(from, stride, n, reinterpret_cast<uint32_t*>(to));
                        break;
                    case COLUMN_SINGLE:
                        copy_elements<float, float>(from, stride, n, reinterpret_cast<float*>(to));
                        break;
                    case COLUMN_LOGICAL: copy_validity(from, stride, n, reinterpret_cast<bool*>(to)); break;
                }
            }
        }
    }
}
