#ifndef KORVI_HOST_STREAM_STRUCT_H
#define KORVI_HOST_STREAM_STRUCT_H

#include <stddef.h>

#include "column_fill.h"
#include "mex.h"
#include "stream_buffer.h"

/* Host arrays made from taken stream data; host thread only. */

/* 1x1 struct of the table's fields, each a count x width column filled from
 * the records; with no record every field stays empty. */
mxArray* records_struct(const column_t* table, size_t rows, const void* records, size_t stride, size_t count);

/* As records_struct over the slots, with the "image" field after the
 * table's: a uint8 L x N matrix, L the largest image, column i image i
 * followed by zeros. */
mxArray* images_struct(const column_t* table, size_t rows, const image_buffer_t* images);

/* The error struct a Get returns in place of data. */
mxArray* stream_error_struct(const stream_error_t* error);

#endif
