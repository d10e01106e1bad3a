#ifndef KORVI_HOST_COLUMN_FILL_H
#define KORVI_HOST_COLUMN_FILL_H

#include <stddef.h>

/* Turning buffered records into host columns: one row per struct field
 * saying where the field lies in the record, which host class its column has
 * and how many columns wide it is (a float[3] field is an N x 3 matrix). */

typedef enum column_class_t {
    COLUMN_UINT64,  /* from a 64-bit integer, bits unchanged */
    COLUMN_UINT32,  /* from a 32-bit integer, bits unchanged */
    COLUMN_SINGLE,  /* from float */
    COLUMN_LOGICAL, /* from a 32-bit validity: true when it is 1 */
} column_class_t;

typedef struct column_t {
    const char* name;
    size_t offset; /* of the field's first element in the record */
    column_class_t column_class;
    size_t width; /* elements of the field, each one matrix column */
} column_t;

/* Bytes of one element of a column of this class. */
size_t column_element_size(column_class_t column_class);

/* Fills one N x width column-major matrix per table row from `count`
 * records laid out `stride` bytes apart. outputs[i] is row i's matrix, room
 * for count * width elements. One pass over the records, a block at a time,
 * so each record is read from cache for all of its fields. */
void column_fill(const column_t* table, size_t rows, const void* records, size_t stride, size_t count,
                 void* const* outputs);

#endif
