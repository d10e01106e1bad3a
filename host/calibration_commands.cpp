#include <string.h>

#include "command_handlers.h"
#include "device_inputs.h"
#include "host_errors.h"
#include "input_checks.h"
#include "korvi_nyr_calibration.h"

namespace {

void raise_on_failure(const char* name, KorviNyrStatus status) {
    if (status != KORVI_NYR_STATUS_OK) error_message(name, "error", "", status);
}

/* Collect and compute results: 1.0 on success, 0.0 when the device could
 * not collect or compute (214); any other failure raises. */
double collect_result(const char* name, KorviNyrStatus status, double success) {
    if (status == KORVI_NYR_STATUS_FC_OPERATION_FAILED) return 0.0;
    raise_on_failure(name, status);
    return success;
}

/* The result a monocular command reports for the engine's eye. */
double result_for_eye(int32_t eye) {
    switch (eye) {
        case 1: return 3.0;
        case 0: return 2.0;
        case 2: return 1.0;
        default: return 0.0;
    }
}

/* The two doubles (or three) of a coordinate input as single precision. */
void coordinates_input(const mxArray* value, float* out, size_t count) {
    const double* values = mxGetPr(value);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(values[i]);
}

/* The eye of a monocular command; anything but one of the eye codes raises
 * the invalid parameter status without a call, as the engine would. */
int32_t eye_input(const char* name, const mxArray* value) {
    int32_t eye = -1;
    if (!selected_eye_input(value, &eye)) error_message(name, "error", "", KORVI_NYR_STATUS_FC_INVALID_PARAMETER);
    return eye;
}

/* The points of the calibration just computed. The count is known once the
 * size query succeeded; `points` (zeroed host memory of `rows` records, none
 * for no rows) holds `filled` of them once the fetch succeeded. */
struct calibration_points_t {
    bool counted = false;
    size_t rows = 0;
    size_t filled = 0;
    KorviNyrCalibrationPoint* points = nullptr;
};

/* The count of the points, then the points. Returns the status of the first
 * failing step. */
KorviNyrStatus fetch_calibration_points(KorviNyrEyeTracker* tracker, calibration_points_t* found) {
    int32_t count = 0;
    KorviNyrStatus status = korvi_nyr_screen_based_calibration_get_calibration_points(tracker, nullptr, 0, &count);
    if (status != KORVI_NYR_STATUS_OK) return status;
    found->counted = true;
    found->rows = count > 0 ? size_t(count) : 0;
    if (found->rows == 0) return KORVI_NYR_STATUS_OK;
    found->points = static_cast<KorviNyrCalibrationPoint*>(mxCalloc(found->rows, sizeof(KorviNyrCalibrationPoint)));
    int32_t fetched = 0;
    status = korvi_nyr_screen_based_calibration_get_calibration_points(tracker, found->points, count, &fetched);
    if (status == KORVI_NYR_STATUS_OK)
        found->filled = fetched > 0 && size_t(fetched) < found->rows ? size_t(fetched) : found->rows;
    return status;
}

/* Outputs 1 to 4 of a compute-and-apply command: the points' positions, left
 * and right samples and validities, N x 2 each once the count is known, else
 * 0 x 0. Each is made once: an array made and then replaced would stay with
 * the host until the call ends. */
void calibration_points_output(const mex_arguments_t* arguments, const calibration_points_t& found) {
    const size_t n = found.rows;
    double* values[4];
    for (int m = 0; m < 4; ++m) {
        arguments->outputs[m] = mxCreateDoubleMatrix(n, found.counted ? 2 : 0, mxREAL);
        values[m] = mxGetPr(arguments->outputs[m]);
    }
    for (size_t i = 0; i < found.filled; ++i) {
        const KorviNyrCalibrationPoint& p = found.points[i];
        const double rows[4][2] = {
            {p.position_on_display_area[0], p.position_on_display_area[1]},
            {p.left_sample_position_on_display_area[0], p.left_sample_position_on_display_area[1]},
            {p.right_sample_position_on_display_area[0], p.right_sample_position_on_display_area[1]},
            {double(p.left_validity), double(p.right_validity)},
        };
        for (int m = 0; m < 4; ++m) {
            values[m][i] = rows[m][0];
            values[m][n + i] = rows[m][1];
        }
    }
}

/* The five outputs of a compute-and-apply command. A device that could not
 * compute (214) gives the outputs as far as the points were read and 0.0;
 * any other failure raises before an output is made. */
void compute_and_apply(const mex_arguments_t* arguments, const char* name, bool monocular) {
    KorviNyrEyeTracker* tracker = tracker_argument(arguments);
    int32_t eye = -1;
    KorviNyrStatus status = monocular ? korvi_nyr_monocular_calibration_compute_and_apply(tracker, &eye)
                                      : korvi_nyr_calibration_compute_and_apply(tracker);
    calibration_points_t found;
    if (status == KORVI_NYR_STATUS_OK) status = fetch_calibration_points(tracker, &found);
    if (status != KORVI_NYR_STATUS_OK && status != KORVI_NYR_STATUS_FC_OPERATION_FAILED) {
        if (found.points != nullptr) mxFree(found.points);
        error_message(name, "error", "", status);
    }
    calibration_points_output(arguments, found);
    if (found.points != nullptr) mxFree(found.points);
    double result = 0.0;
    if (status == KORVI_NYR_STATUS_OK) result = monocular ? result_for_eye(eye) : 1.0;
    arguments->outputs[4] = mxCreateDoubleScalar(result);
}

}  // namespace

void enter_calibration_mode(const mex_arguments_t* arguments) {
    const char* name = "EnterCalibrationMode";
    const KorviNyrStatus status = korvi_nyr_calibration_enter_calibration_mode(tracker_argument(arguments));
    if (status == KORVI_NYR_STATUS_DISPLAY_AREA_NOT_VALID)
        error_message(name, "error", "Calibration requires the display area to be valid.", 0);
    raise_on_failure(name, status);
}

void leave_calibration_mode(const mex_arguments_t* arguments) {
    const char* name = "LeaveCalibrationMode";
    raise_on_failure(name, korvi_nyr_calibration_leave_calibration_mode(tracker_argument(arguments)));
}

void screen_based_calibration_collect_data_matlab(const mex_arguments_t* arguments) {
    const char* name = "ScreenBasedCalibrationCollectData";
    KorviNyrEyeTracker* tracker = tracker_argument(arguments);
    float xy[2];
    coordinates_input(arguments->inputs[2], xy, 2);
    const KorviNyrStatus status = korvi_nyr_screen_based_calibration_collect_data(tracker, xy[0], xy[1]);
    arguments->outputs[0] = mxCreateDoubleScalar(collect_result(name, status, 1.0));
}

void screen_based_calibration_discard_data_matlab(const mex_arguments_t* arguments) {
    const char* name = "ScreenBasedCalibrationDiscardData";
    KorviNyrEyeTracker* tracker = tracker_argument(arguments);
    float xy[2];
    coordinates_input(arguments->inputs[2], xy, 2);
    raise_on_failure(name, korvi_nyr_screen_based_calibration_discard_data(tracker, xy[0], xy[1]));
}

void screen_based_calibration_compute_and_apply_matlab(const mex_arguments_t* arguments) {
    compute_and_apply(arguments, "ScreenBasedCalibrationComputeAndApply", false);
}

void screen_based_monocular_calibration_collect_data_matlab(const mex_arguments_t* arguments) {
    const char* name = "ScreenBasedMonocularCalibrationCollectData";
    KorviNyrEyeTracker* tracker = tracker_argument(arguments);
    float xy[2];
    coordinates_input(arguments->inputs[2], xy, 2);
    const int32_t selected = eye_input(name, arguments->inputs[3]);
    int32_t collected = -1;
    const KorviNyrStatus status =
        korvi_nyr_screen_based_monocular_calibration_collect_data(tracker, xy[0], xy[1], selected, &collected);
    arguments->outputs[0] = mxCreateDoubleScalar(collect_result(name, status, result_for_eye(collected)));
}

void screen_based_monocular_calibration_discard_data_matlab(const mex_arguments_t* arguments) {
    const char* name = "ScreenBasedMonocularCalibrationDiscardData";
    KorviNyrEyeTracker* tracker = tracker_argument(arguments);
    float xy[2];
    coordinates_input(arguments->inputs[2], xy, 2);
    const int32_t selected = eye_input(name, arguments->inputs[3]);
    raise_on_failure(name, korvi_nyr_screen_based_monocular_calibration_discard_data(tracker, xy[0], xy[1], selected));
}

void screen_based_monocular_calibration_compute_and_apply_matlab(const mex_arguments_t* arguments) {
    compute_and_apply(arguments, "ScreenBasedMonocularCalibrationComputeAndApply", true);
}

void hmd_based_calibration_collect_data_matlab(const mex_arguments_t* arguments) {
    const char* name = "HMDBasedCalibrationCollectData";
    KorviNyrEyeTracker* tracker = tracker_argument(arguments);
    float xyz[3];
    coordinates_input(arguments->inputs[2], xyz, 3);
    const KorviNyrStatus status = korvi_nyr_hmd_based_calibration_collect_data(tracker, xyz[0], xyz[1], xyz[2]);
    arguments->outputs[0] = mxCreateDoubleScalar(collect_result(name, status, 1.0));
}

void hmd_based_calibration_compute_and_apply_matlab(const mex_arguments_t* arguments) {
    const char* name = "HMDBasedCalibrationComputeAndApply";
    const KorviNyrStatus status = korvi_nyr_calibration_compute_and_apply(tracker_argument(arguments));
    arguments->outputs[0] = mxCreateDoubleScalar(collect_result(name, status, 1.0));
}

void retrieve_calibration_data(const mex_arguments_t* arguments) {
    const char* name = "RetrieveCalibrationData";
    KorviNyrEyeTracker* tracker = tracker_argument(arguments);
    size_t size = 0;
    raise_on_failure(name, korvi_nyr_retrieve_calibration_data(tracker, nullptr, 0, &size));
    if (size == 0) {
        arguments->outputs[0] = mxCreateNumericMatrix(0, 1, mxUINT8_CLASS, mxREAL);
        return;
    }
    uint8_t* buffer = static_cast<uint8_t*>(mxCalloc(size, 1));
    size_t fetched = 0;
    raise_on_failure(name, korvi_nyr_retrieve_calibration_data(tracker, buffer, size, &fetched));
    // A blob that shrank between the two calls is returned at its new size.
    const size_t kept = fetched < size ? fetched : size;
    mxArray* output = mxCreateNumericMatrix(kept, 1, mxUINT8_CLASS, mxREAL);
    if (kept > 0) memcpy(mxGetData(output), buffer, kept);
    mxFree(buffer);
    arguments->outputs[0] = output;
}

void apply_calibration_data(const mex_arguments_t* arguments) {
    const char* name = "ApplyCalibrationData";
    KorviNyrEyeTracker* tracker = tracker_argument(arguments);
    const mxArray* data = arguments->inputs[2];
    raise_on_failure(name, korvi_nyr_apply_calibration_data(tracker, static_cast<const uint8_t*>(mxGetData(data)),
                                                            mxGetNumberOfElements(data)));
}
