#include "device_inputs.h"

#include <math.h>
#include <string.h>

#include "host_errors.h"
#include "korvi_nyr_eyetracker.h"

namespace {

template <typename T>
void convert(const void* data, float* out, size_t count) {
    const T* values = static_cast<const T*>(data);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(values[i]);
}

}  // namespace

KorviNyrEyeTracker* tracker_input(const mex_arguments_t* arguments, const char* name) {
    uint64_t handle = 0;
    memcpy(&handle, mxGetData(arguments->inputs[1]), sizeof handle);
    void* eyetracker = reinterpret_cast<void*>(static_cast<uintptr_t>(handle));
    // A script can pass any number: only a live object of the cache is used.
    if (!eyetrackercache_contains(eyetracker)) error_message(name, "error", "", KORVI_NYR_STATUS_INVALID_PARAMETER);
    return static_cast<KorviNyrEyeTracker*>(eyetracker);
}

void numeric_values_as_float(const mxArray* value, float* out, size_t count) {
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

int32_t selected_eye_input(const mxArray* value) {
    const double eye = mxGetScalar(value);
    if (!isfinite(eye) || eye <= -2147483649.0 || eye >= 2147483648.0) return -1;
    return static_cast<int32_t>(eye);
}

mxArray* single_column(const float* values, size_t count) {
    mxArray* column = mxCreateNumericMatrix(count, 1, mxSINGLE_CLASS, mxREAL);
    if (count > 0) memcpy(mxGetData(column), values, count * sizeof(float));
    return column;
}
