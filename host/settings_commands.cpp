/*
 * Handlers for the tracker settings commands. Each gets the tracker through tracker_argument and
 * calls one research-layer getter or setter. A failing status is raised through raise_on_failure;
 * otherwise a result is converted into a host array in outputs[0]. Listings go through
 * listed_with_retry, which sizes a host buffer, retries once when the layer reports more entries,
 * and leaves freeing to the handler. Text inputs are copied into fixed name buffers by name_input,
 * and point-valued results become structs of three-float fields built by point_struct.
 */
#include <stdio.h>
#include <string.h>

#include "command_handlers.h"
#include "device_inputs.h"
#include "host_errors.h"
#include "input_checks.h"
#include "korvi_nyr_settings.h"

namespace {

/* Longest name, in elements, that SetDeviceName passes on. */
const size_t kLongestDeviceNameInput = 64;

// A status of OK passes silently. Any other status raises "<name>:error<status>" through
// error_message, which does not return, so code after a call runs only on success.
void raise_on_failure(const char* name, KorviNyrStatus status) {
    if (status != KORVI_NYR_STATUS_OK) error_message(name, "error", "", status);
}

/* The struct of named 3x1 single fields. */
mxArray* point_struct(const char* const* names, const float (*const* points)[3], int count) {
    // Field i is created from names[i] and filled from points[i], so names and points must be
    // listed in step and both hold at least count entries.
    mxArray* result = mxCreateStructMatrix(1, 1, count, const_cast<const char**>(names));
    for (int i = 0; i < count; ++i) mxSetFieldByNumber(result, 0, i, single_column(*points[i], 3));
    return result;
}

/* A string input formatted into a name buffer (at most 63 characters). */
void name_input(const mxArray* value, char (&out)[KORVI_NYR_NAME_SIZE]) {
    out[0] = '\0';
    // A null result leaves out as the empty string set above.
    char* text = mxArrayToString(value);
    if (text == nullptr) return;
    // snprintf cuts the text to fit and always terminates. A text longer than the buffer keeps its
    // first sizeof out - 1 characters, so an over-long name is shortened here rather than refused.
    snprintf(out, sizeof out, "%s", text);
    mxFree(text);
}

/* A listing into zeroed host memory with room for `first_room` entries and,
 * when the research layer answers 15, once more with room for the count it
 * reported; any other failure raises. The caller frees the result. */
template <typename Entry, typename List>
Entry* listed_with_retry(const char* name, int32_t first_room, int32_t* filled, List list) {
    int32_t capacity = first_room;
    // mxCalloc zeroes the room, so slots the layer leaves unwritten read as zero or as empty
    // names.
    Entry* entries = static_cast<Entry*>(mxCalloc(size_t(capacity), sizeof(Entry)));
    int32_t count = 0;
    KorviNyrStatus status = list(entries, capacity, &count);
    // Retries only when the layer reports BUFFER_TOO_SMALL with a count above the first room. With
    // room for 4 and 6 frequencies reported, the buffer is reallocated for 6 and listed again. A
    // second shortfall is not retried: raise_on_failure below raises it.
    if (status == KORVI_NYR_STATUS_BUFFER_TOO_SMALL && count > capacity) {
        mxFree(entries);
        capacity = count;
        entries = static_cast<Entry*>(mxCalloc(size_t(capacity), sizeof(Entry)));
        status = list(entries, capacity, &count);
    }
    // On success the count is clamped to capacity. A layer that reports more entries than fit in
    // room therefore never makes the handler read past the buffer.
    raise_on_failure(name, status);
    *filled = count < capacity ? count : capacity;
    return entries;
}

}  // namespace

void get_all_gaze_output_frequencies(const mex_arguments_t* arguments) {
    const char* name = "GetAllGazeOutputFrequencies";
    KorviNyrEyeTracker* tracker = tracker_argument(arguments);
    int32_t filled = 0;
    float* frequencies =
        listed_with_retry<float>(name, 4, &filled, [tracker](float* room, int32_t capacity, int32_t* count) {
            return korvi_nyr_get_all_gaze_output_frequencies(tracker, room, capacity, count);
        });
    // One double per listed frequency, as an N x 1 column; when filled is 0 the result is an empty
    // 0 x 1 array.
    mxArray* output = mxCreateDoubleMatrix(size_t(filled), 1, mxREAL);
    double* values = mxGetPr(output);
    // Each float is widened to double.
    for (int32_t i = 0; i < filled; ++i) values[i] = frequencies[i];
    mxFree(frequencies);
    arguments->outputs[0] = output;
}

void get_gaze_output_frequency(const mex_arguments_t* arguments) {
    const char* name = "GetGazeOutputFrequency";
    float frequency = 0;
    raise_on_failure(name, korvi_nyr_get_gaze_output_frequency(tracker_argument(arguments), &frequency));
    arguments->outputs[0] = mxCreateDoubleScalar(frequency);
}

void set_gaze_output_frequency(const mex_arguments_t* arguments) {
    const char* name = "SetGazeOutputFrequency";
    KorviNyrEyeTracker* tracker = tracker_argument(arguments);
    // The input checks guarantee a dense real numeric with at least one element. mxGetScalar reads
    // the first element as a double, which is then narrowed to float.
    const float frequency = static_cast<float>(mxGetScalar(arguments->inputs[2]));
    raise_on_failure(name, korvi_nyr_set_gaze_output_frequency(tracker, frequency));
}

void get_all_eye_tracking_modes(const mex_arguments_t* arguments) {
    const char* name = "GetAllEyeTrackingModes";
    // Each mode occupies a fixed slot of KORVI_NYR_NAME_SIZE characters, so the listing is an
    // array of such slots.
    typedef char name_t[KORVI_NYR_NAME_SIZE];
    KorviNyrEyeTracker* tracker = tracker_argument(arguments);
    int32_t filled = 0;
    name_t* modes =
        listed_with_retry<name_t>(name, 3, &filled, [tracker](name_t* room, int32_t capacity, int32_t* count) {
            return korvi_nyr_get_all_eye_tracking_modes(tracker, room, capacity, count);
        });
    // A 1 x N cell row holding one string per mode.
    mxArray* output = mxCreateCellMatrix(1, size_t(filled));
    for (int32_t i = 0; i < filled; ++i) {
        // Terminates each slot in case the layer filled it to its last byte.
        modes[i][KORVI_NYR_NAME_SIZE - 1] = '\0';
        mxSetCell(output, size_t(i), mxCreateString(modes[i]));
    }
    mxFree(modes);
    arguments->outputs[0] = output;
}

void get_eye_tracking_mode(const mex_arguments_t* arguments) {
    const char* name = "GetEyeTrackingMode";
    char mode[KORVI_NYR_NAME_SIZE] = {0};
    raise_on_failure(name, korvi_nyr_get_eye_tracking_mode(tracker_argument(arguments), mode));
    // The same guard for the single mode name.
    mode[KORVI_NYR_NAME_SIZE - 1] = '\0';
    arguments->outputs[0] = mxCreateString(mode);
}

void set_eye_tracking_mode(const mex_arguments_t* arguments) {
    const char* name = "SetEyeTrackingMode";
    KorviNyrEyeTracker* tracker = tracker_argument(arguments);
    char mode[KORVI_NYR_NAME_SIZE];
    // An over-long mode name is shortened by name_input, and the layer judges the shortened name.
    name_input(arguments->inputs[2], mode);
    raise_on_failure(name, korvi_nyr_set_eye_tracking_mode(tracker, mode));
}

void get_display_area(const mex_arguments_t* arguments) {
    const char* name = "GetDisplayArea";
    KorviNyrDisplayArea area;
    raise_on_failure(name, korvi_nyr_get_display_area(tracker_argument(arguments), &area));
    const char* const names[] = {"bottom_left", "top_left", "top_right"};
    // Only these three corners are returned, in the order of names.
    const float(*const points[])[3] = {&area.bottom_left, &area.top_left, &area.top_right};
    arguments->outputs[0] = point_struct(names, points, 3);
}

void set_display_area(const mex_arguments_t* arguments) {
    const char* name = "SetDisplayArea";
    KorviNyrEyeTracker* tracker = tracker_argument(arguments);
    const mxArray* area = arguments->inputs[2];
    KorviNyrDisplayAreaCoordinates coordinates;
    // The input checks made sure the struct has these fields, each numeric
    // with three elements of whatever class.
    numeric_values_as_float(mxGetField(area, 0, "top_left"), coordinates.top_left, 3);
    // Field order does not matter here: each field is fetched by name into its own member.
    numeric_values_as_float(mxGetField(area, 0, "bottom_left"), coordinates.bottom_left, 3);
    numeric_values_as_float(mxGetField(area, 0, "top_right"), coordinates.top_right, 3);
    raise_on_failure(name, korvi_nyr_set_display_area_coordinates(tracker, &coordinates));
}

void get_track_box(const mex_arguments_t* arguments) {
    const char* name = "GetTrackBox";
    KorviNyrTrackBox box;
    raise_on_failure(name, korvi_nyr_get_track_box(tracker_argument(arguments), &box));
    // An 8 x 3 single matrix, one row per corner and one column per axis.
    mxArray* output = mxCreateNumericMatrix(8, 3, mxSINGLE_CLASS, mxREAL);
    float* values = static_cast<float*>(mxGetData(output));
    // Column-major: row k holds corner k.
    for (int k = 0; k < 8; ++k)
        for (int axis = 0; axis < 3; ++axis) values[axis * 8 + k] = box.corners[k][axis];
    arguments->outputs[0] = output;
}

void set_device_name(const mex_arguments_t* arguments) {
    const char* name = "SetDeviceName";
    KorviNyrEyeTracker* tracker = tracker_argument(arguments);
    // The length is checked in elements before copying. A name longer than kLongestDeviceNameInput
    // raises the invalid-parameter status instead of being shortened. A shorter one goes on to
    // name_input.
    if (mxGetNumberOfElements(arguments->inputs[2]) > kLongestDeviceNameInput)
        error_message(name, "error", "", KORVI_NYR_STATUS_FC_INVALID_PARAMETER);
    char device_name[KORVI_NYR_NAME_SIZE];
    name_input(arguments->inputs[2], device_name);
    raise_on_failure(name, korvi_nyr_set_device_name(tracker, device_name));
}

void get_hmd_lens_configuration(const mex_arguments_t* arguments) {
    const char* name = "GetHMDLensConfiguration";
    KorviNyrHMDLensConfiguration lens;
    raise_on_failure(name, korvi_nyr_get_hmd_lens_configuration(tracker_argument(arguments), &lens));
    const char* const names[] = {"left", "right"};
    const float(*const points[])[3] = {&lens.left, &lens.right};
    arguments->outputs[0] = point_struct(names, points, 2);
}

void set_hmd_lens_configuration(const mex_arguments_t* arguments) {
    const char* name = "SetHMDLensConfiguration";
    KorviNyrEyeTracker* tracker = tracker_argument(arguments);
    KorviNyrHMDLensConfiguration lens;
    // The input checks require exactly three numeric elements in each of inputs 3 and 4; each is
    // read into three floats.
    numeric_values_as_float(arguments->inputs[2], lens.left, 3);
    numeric_values_as_float(arguments->inputs[3], lens.right, 3);
    raise_on_failure(name, korvi_nyr_set_hmd_lens_configuration(tracker, &lens));
}
