/*
 * Converts command inputs to engine types and builds plain outputs. Numeric arrays of any class
 * become floats, an eye code is accepted only at an exact value, and float values become a single
 * column.
 */
#include "device_inputs.h"

#include <string.h>

namespace {

// One loop per element type; the caller has already picked T from the class ID.
template <typename T>
void convert(const void* data, float* out, size_t count) {
    const T* values = static_cast<const T*>(data);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(values[i]);
}

}  // namespace

void numeric_values_as_float(const mxArray* value, float* out, size_t count) {
    // Zeroed first, so a short or non-numeric input leaves 0 in the missing slots: asking for two
    // values from [5] gives 5 and 0.
    for (size_t i = 0; i < count; ++i) out[i] = 0.0f;
    const size_t available = mxGetNumberOfElements(value);
    const size_t n = available < count ? available : count;
    const void* data = mxGetData(value);
    if (n == 0 || data == nullptr) return;
    switch (mxGetClassID(value)) {
        case mxDOUBLE_CLASS: convert<double>(data, out, n); break;
        case mxSINGLE_CLASS: convert<float>(data, out, n); break;
        case mxINT8_CLASS: convert<int8_t>(data, out, n); break;
        case mxUINT8_CLASS: convert<uint8_t>(data, out, n); break;
        case mxINT16_CLASS: convert<int16_t>(data, out, n); break;
        case mxUINT16_CLASS: convert<uint16_t>(data, out, n); break;
        case mxINT32_CLASS: convert<int32_t>(data, out, n); break;
        case mxUINT32_CLASS: convert<uint32_t>(data, out, n); break;
        case mxINT64_CLASS: convert<int64_t>(data, out, n); break;
        case mxUINT64_CLASS: convert<uint64_t>(data, out, n); break;
        default: break;
    }
}

bool selected_eye_input(const mxArray* value, int32_t* eye) {
    // mxGetScalar gives every class as a double; a 64-bit integer it rounds
    // stays far from the small codes.
    if (mxGetNumberOfElements(value) != 1) return false;
    const double code = mxGetScalar(value);
    // Exact comparison rejects 0.5, and NaN compares unequal to every code.
    for (int32_t known = 0; known <= 2; ++known) {
        if (code == static_cast<double>(known)) {
            *eye = known;
            return true;
        }
    }
    return false;
}

mxArray* single_column(const float* values, size_t count) {
    mxArray* column = mxCreateNumericMatrix(count, 1, mxSINGLE_CLASS, mxREAL);
    // The copy is skipped for zero elements, where the data pointer may be null.
    if (count > 0) memcpy(mxGetData(column), values, count * sizeof(float));
    return column;
}
