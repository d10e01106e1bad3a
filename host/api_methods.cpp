/*
 * Holds the host's command table and resolves the call's first input to one of its rows.
 * retrieve_command checks that the input exists, is char and is a single row without a NUL. It
 * then converts it to C text, scans the table in order for an exact match and frees the text
 * before a miss is reported. Every failure goes through error_message, which never returns, so the
 * function returns only a found row.
 */
#include "api_methods.h"

#include <string.h>

#include "command_handlers.h"
#include "host_errors.h"
#include "input_checks.h"

// Every command of the host, in its fixed order; retrieve_command takes the
// first row whose name matches exactly.
const api_method_t API_METHODS[] = {
    {"GetSystemTimeStamp", 1, 1, get_system_time_stamp},
    {"GetFlowCoreVersion", 1, 1, get_flow_core_version},
    {"GetSDKVersion", 1, 1, get_sdk_version},
    {"FindAllEyeTrackers", 1, 1, find_all_eye_trackers},
    {"EyeTrackerGet", 2, 1, eye_tracker_get},
    {"GetTimeSynchronizationData", 2, 1, get_time_sync_data},
    {"StopTimeSynchronizationData", 2, 0, stop_time_sync_data},
    {"GetAllGazeOutputFrequencies", 2, 1, get_all_gaze_output_frequencies},
    {"GetGazeOutputFrequency", 2, 1, get_gaze_output_frequency},
    {"SetGazeOutputFrequency", 3, 0, set_gaze_output_frequency},
    {"GetAllEyeTrackingModes", 2, 1, get_all_eye_tracking_modes},
    {"GetEyeTrackingMode", 2, 1, get_eye_tracking_mode},
    {"SetEyeTrackingMode", 3, 0, set_eye_tracking_mode},
    {"EnterCalibrationMode", 2, 0, enter_calibration_mode},
    {"LeaveCalibrationMode", 2, 0, leave_calibration_mode},
    {"ScreenBasedCalibrationCollectData", 3, 1, screen_based_calibration_collect_data_matlab},
    {"ScreenBasedCalibrationDiscardData", 3, 0, screen_based_calibration_discard_data_matlab},
    {"ScreenBasedCalibrationComputeAndApply", 2, 5, screen_based_calibration_compute_and_apply_matlab},
    {"ScreenBasedMonocularCalibrationCollectData", 4, 1, screen_based_monocular_calibration_collect_data_matlab},
    {"ScreenBasedMonocularCalibrationDiscardData", 4, 0, screen_based_monocular_calibration_discard_data_matlab},
    {"ScreenBasedMonocularCalibrationComputeAndApply", 2, 5,
     screen_based_monocular_calibration_compute_and_apply_matlab},
    {"HMDBasedCalibrationCollectData", 3, 1, hmd_based_calibration_collect_data_matlab},
    {"HMDBasedCalibrationComputeAndApply", 2, 1, hmd_based_calibration_compute_and_apply_matlab},
    {"RetrieveCalibrationData", 2, 1, retrieve_calibration_data},
    {"ApplyCalibrationData", 3, 0, apply_calibration_data},
    {"GetGazeData", 2, 1, get_gaze_data},
    {"StopGazeData", 2, 0, stop_gaze_data},
    {"GetHMDGazeData", 2, 1, get_hmd_gaze_data},
    {"StopHMDGazeData", 2, 0, stop_hmd_gaze_data},
    {"GetEyeImage", 2, 1, get_eye_image},
    {"StopEyeImage", 2, 0, stop_eye_image},
    {"GetExternalSignalData", 2, 1, get_external_signal_data},
    {"StopExternalSignalData", 2, 0, stop_external_signal_data},
    {"EnableLogging", 1, 0, enable_logging},
    {"DisableLogging", 1, 0, disable_logging},
    {"EnableNotifications", 2, 0, enable_notifications},
    {"DisableNotifications", 2, 0, disable_notifications},
    {"GetDisplayArea", 2, 1, get_display_area},
    {"SetDisplayArea", 3, 0, set_display_area},
    {"GetTrackBox", 2, 1, get_track_box},
    {"SetDeviceName", 3, 0, set_device_name},
    {"GetHMDLensConfiguration", 2, 1, get_hmd_lens_configuration},
    {"SetHMDLensConfiguration", 4, 0, set_hmd_lens_configuration},
};

// Derived from the array, so adding or removing a row needs no count change; the 43 rows give 43.
const size_t NUMBER_OF_VALID_METHODS = sizeof API_METHODS / sizeof API_METHODS[0];

const api_method_t* retrieve_command(const mex_arguments_t* arguments) {
    // With no inputs there is no inputs[0] to read, so this check must come first.
    if (arguments->input_count <= 0) error_message("Main", "no_input", "No function name provided.", 0);
    const mxArray* command = arguments->inputs[0];
    // Gives a non-char input its own identifier, apart from a char input that names no command.
    if (!mxIsChar(command)) error_message("Main", "input_wrong_type", "Function must be of type char.", 0);
    // The name is text as every text input is, one row without a NUL: a
    // column, matrix or N-d array converts column by column into the name it
    // spells, and a NUL would end the comparison early and let 'Name'
    // followed by anything run Name.
    if (!text_row(command)) error_message("Main", "invalid_command", "Not a valid command.", 0);
    char* text = mxArrayToString(command);
    // A null conversion raises its own identifier before the scan, while no text is held yet.
    if (text == nullptr) error_message("Main", "wrong_command", "Error retrieving command.", 0);
    const api_method_t* found = nullptr;
    // The loop stops at the first match, so a repeated name always reaches its earlier row; a miss
    // leaves found null.
    for (size_t i = 0; i < NUMBER_OF_VALID_METHODS && found == nullptr; ++i) {
        if (strcmp(text, API_METHODS[i].name) == 0) found = &API_METHODS[i];
    }
    // Freed before a miss is raised: error_message does not return, so the text would otherwise
    // stay allocated until the call ends.
    mxFree(text);
    // strcmp is case-sensitive, so "getgazedata" finds no row.
    if (found == nullptr) error_message("Main", "invalid_command", "Not a valid command.", 0);
    return found;
}
