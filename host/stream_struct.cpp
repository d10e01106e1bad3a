/*
 * Builds host struct arrays from stream data the host thread has taken. records_struct and
 * images_struct first make a 1x1 struct whose field names come from a column table. fill_fields
 * then creates one uninitialised numeric matrix per table row, attaches it to the struct and lets
 * column_fill write the records into those matrices. images_struct adds a last uint8 field holding
 * each image's pixel block as one column. stream_error_struct builds the fixed four-field struct a
 * Get returns instead of data.
 */
#include "stream_struct.h"

#include "column_tables.h"

#include <string.h>

#include <vector>

namespace {

// column_fill writes logical columns as bool, so the host's logical element must be the same size
// for each write to land on exactly one element.
static_assert(sizeof(mxLogical) == sizeof(bool), "logical columns are filled as bool");

// Each enumerator has a case; the fallback is reached only by a value outside the enum.
mxClassID class_of(column_class_t column_class) {
    switch (column_class) {
        case COLUMN_UINT64: return mxUINT64_CLASS;
        case COLUMN_UINT32: return mxUINT32_CLASS;
        case COLUMN_SINGLE: return mxSINGLE_CLASS;
        case COLUMN_LOGICAL: return mxLOGICAL_CLASS;
    }
    return mxUNKNOWN_CLASS;
}

// Fields follow the table order, with the optional extra name last; images_struct relies on this
// when it sets the extra field at index rows. Every field starts empty, so a struct with no
// records still has all its field names.
mxArray* empty_struct(const column_t* table, size_t rows, const char* extra) {
    std::vector<const char*> names;
    for (size_t r = 0; r < rows; ++r) names.push_back(table[r].name);
    if (extra != nullptr) names.push_back(extra);
    return mxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data());
}

// Columns are made uninitialised: the fill writes every element once.
void fill_fields(mxArray* result, const column_t* table, size_t rows, const void* records, size_t stride,
                 size_t count) {
    // outputs[r] is the data of field r's matrix, in table order, as column_fill expects.
    std::vector<void*> outputs(rows);
    for (size_t r = 0; r < rows; ++r) {
        // Each matrix is count x width: a width-3 field over 10 records is 10 x 3.
        mxArray* column = mxCreateUninitNumericMatrix(count, table[r].width, class_of(table[r].column_class), mxREAL);
        mxSetFieldByNumber(result, 0, static_cast<int>(r), column);
        outputs[r] = mxGetData(column);
    }
    column_fill(table, rows, records, stride, count, outputs.data());
}

}  // namespace

mxArray* records_struct(const column_t* table, size_t rows, const void* records, size_t stride, size_t count) {
    mxArray* result = empty_struct(table, rows, nullptr);
    // With no records the fill is skipped, so every field stays empty rather than becoming a 0 x
    // width matrix.
    if (count > 0) fill_fields(result, table, rows, records, stride, count);
    return result;
}

mxArray* images_struct(const column_t* table, size_t rows, const image_buffer_t* images) {
    mxArray* result = empty_struct(table, rows, KORVI_HOST_EYE_IMAGE_FIELD);
    // With no images, the table fields and the image field all stay empty.
    if (images->count == 0) return result;
    fill_fields(result, table, rows, images->slots, sizeof(image_slot_t), images->count);
    // Every column is as tall as the largest image, so images of different sizes fit one matrix.
    // For images of 100 and 60 bytes the matrix is 100 x 2, and its second column holds 60 bytes
    // of pixels followed by 40 zeros.
    const size_t height = images->largest;
    mxArray* matrix = mxCreateUninitNumericMatrix(height, images->count, mxUINT8_CLASS, mxREAL);
    mxSetFieldByNumber(result, 0, static_cast<int>(rows), matrix);
    unsigned char* column = static_cast<unsigned char*>(mxGetData(matrix));
    for (size_t i = 0; i < images->count; ++i, column += height) {
        const image_slot_t& slot = images->slots[i];
        const size_t size = static_cast<size_t>(slot.image.image_size);
        if (size > 0) memcpy(column, slot.block, size);
        // The matrix is uninitialised, so the tail of each column below its image is zeroed
        // explicitly.
        memset(column + size, 0, height - size);
    }
    return result;
}

mxArray* stream_error_struct(const stream_error_t* error) {
    const char* names[] = {"error", "source", "message", "system_time_stamp"};
    mxArray* result = mxCreateStructMatrix(1, 1, 4, names);
    // The numeric error and source codes are returned as doubles.
    mxSetFieldByNumber(result, 0, 0, mxCreateDoubleScalar(error->error));
    mxSetFieldByNumber(result, 0, 1, mxCreateDoubleScalar(error->source));
    mxSetFieldByNumber(result, 0, 2, mxCreateString(error->message));
    mxArray* stamp = mxCreateNumericMatrix(1, 1, mxUINT64_CLASS, mxREAL);
    // The signed time stamp's bits are copied unchanged into the uint64 element, so a negative
    // stamp reads as a large unsigned value.
    const uint64_t bits = static_cast<uint64_t>(error->system_time_stamp);
    memcpy(mxGetData(stamp), &bits, sizeof bits);
    mxSetFieldByNumber(result, 0, 3, stamp);
    return result;
}
