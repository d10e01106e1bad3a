/*
 * Builds MATLAB struct arrays describing eye trackers for the FindAllEyeTrackers and EyeTrackerGet
 * commands. Each row holds the tracker's text properties, its capability bits and its handle, the
 * tracker pointer stored as a uint64 scalar. Research-layer failures are passed to error_message
 * with the command's name.
 */
#include <string.h>

#include "command_handlers.h"
#include "host_errors.h"
#include "korvi_nyr_eyetracker.h"

namespace {

const char* const kTrackerFields[] = {"address",          "device_name",         "serial_number",  "model",
                                      "firmware_version", "device_capabilities", "core_eyetracker"};
// tracker_struct fills fields 0 to 4 from properties and sets 5 and 6 by number, so the names'
// order matters.
const int kTrackerFieldCount = sizeof kTrackerFields / sizeof kTrackerFields[0];

mxArray* uint64_scalar(uint64_t value) {
    mxArray* scalar = mxCreateNumericMatrix(1, 1, mxUINT64_CLASS, mxREAL);
    memcpy(mxGetData(scalar), &value, sizeof value);
    return scalar;
}

/* A count x 1 struct of the trackers: five properties, the capability bits
 * and the handle. */
mxArray* tracker_struct(KorviNyrEyeTracker* const* trackers, size_t count) {
    mxArray* result = mxCreateStructMatrix(count, 1, kTrackerFieldCount, const_cast<const char**>(kTrackerFields));
    for (size_t i = 0; i < count; ++i) {
        // The property number doubles as the field index, so the properties through firmware
        // version must line up with the first field names.
        for (int property = 0; property <= KORVI_NYR_PROPERTY_FIRMWARE_VERSION; ++property) {
            char text[KORVI_NYR_PROPERTY_BUFFER_SIZE] = {0};
            korvi_nyr_get_property(trackers[i], property, text);
            mxSetFieldByNumber(result, i, property, mxCreateString(text));
        }
        KorviNyrCapabilities capabilities = 0;
        korvi_nyr_get_capabilities(trackers[i], &capabilities);
        // Capabilities go through uint32_t before widening, so the bits land unsigned in the
        // uint64.
        mxSetFieldByNumber(result, i, 5, uint64_scalar(static_cast<uint32_t>(capabilities)));
        // The handle is the tracker's address; tracker_argument reads these eight bytes back as
        // the pointer.
        mxSetFieldByNumber(result, i, 6, uint64_scalar(reinterpret_cast<uintptr_t>(trackers[i])));
    }
    return result;
}

}  // namespace

void find_all_eye_trackers(const mex_arguments_t* arguments) {
    const char* name = "FindAllEyeTrackers";
    int32_t count = 0;
    // The first call, with no array, only asks how many trackers there are.
    KorviNyrStatus status = korvi_nyr_find_all_eyetrackers(nullptr, 0, &count);
    if (status != KORVI_NYR_STATUS_OK) error_message(name, "error", "", status);
    const int32_t capacity = count > 0 ? count : 0;
    KorviNyrEyeTracker** trackers = nullptr;
    if (capacity > 0)
        trackers = static_cast<KorviNyrEyeTracker**>(mxCalloc(size_t(capacity), sizeof(KorviNyrEyeTracker*)));
    status = korvi_nyr_find_all_eyetrackers(trackers, capacity, &count);
    if (status != KORVI_NYR_STATUS_OK) error_message(name, "error", "", status);
    // The count can change between the two calls, so only as many as the array holds are read: 3
    // allocated and 4 found gives 3 rows.
    const int32_t copied = count < capacity ? count : capacity;
    arguments->outputs[0] = tracker_struct(trackers, size_t(copied > 0 ? copied : 0));
    if (trackers != nullptr) mxFree(trackers);
}

void eye_tracker_get(const mex_arguments_t* arguments) {
    const char* name = "EyeTrackerGet";
    char* address = mxArrayToString(arguments->inputs[1]);
    // mxArrayToString gives null when input 2 is not text.
    if (address == nullptr) error_message(name, "error", "", KORVI_NYR_STATUS_INVALID_PARAMETER);
    KorviNyrEyeTracker* tracker = nullptr;
    const KorviNyrStatus status = korvi_nyr_get_eyetracker(address, &tracker);
    mxFree(address);
    if (status != KORVI_NYR_STATUS_OK) error_message(name, "error", "", status);
    arguments->outputs[0] = tracker_struct(&tracker, 1);
}
