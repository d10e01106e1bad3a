#include "api_methods.h"

#include <string.h>

#include "command_handlers.h"
#include "host_errors.h"

// Handlers not built yet point at command_not_available; each is replaced by
// its own handler as the stream and device commands arrive.
const api_method_t API_METHODS[] = {
    {"GetSystemTimeStamp", 1, 1, get_system_time_stamp},
    {"GetFlowCoreVersion", 1, 1, get_flow_core_version},
    {"GetSDKVersion", 1, 1, get_sdk_version},
    {"FindAllEyeTrackers", 1, 1, command_not_available},
    {"EyeTrackerGet", 2, 1, command_not_available},
    {"GetTimeSynchronizationData", 2, 1, get_time_sync_data},
    {"StopTimeSynchronizationData", 2, 0, stop_time_sync_data},
    {"GetAllGazeOutputFrequencies", 2, 1, command_not_available},
    {"GetGazeOutputFrequency", 2, 1, command_not_available},
    {"SetGazeOutputFrequency", 3, 0, command_not_available},
    {"GetAllEyeTrackingModes", 2, 1, command_not_available},
    {"GetEyeTrackingMode", 2, 1, command_not_available},
    {"SetEyeTrackingMode", 3, 0, command_not_available},
    {"EnterCalibrationMode", 2, 0, command_not_available},
    {"LeaveCalibrationMode", 2, 0, command_not_available},
    {"ScreenBasedCalibrationCollectData", 3, 1, command_not_available},
    {"ScreenBasedCalibrationDiscardData", 3, 0, command_not_available},
    {"ScreenBasedCalibrationComputeAndApply", 2, 5, command_not_available},
    {"ScreenBasedMonocularCalibrationCollectData", 4, 1, command_not_available},
    {"ScreenBasedMonocularCalibrationDiscardData", 4, 0, command_not_available},
    {"ScreenBasedMonocularCalibrationComputeAndApply", 2, 5, command_not_available},
    {"HMDBasedCalibrationCollectData", 3, 1, command_not_available},
    {"HMDBasedCalibrationComputeAndApply", 2, 1, command_not_available},
    {"RetrieveCalibrationData", 2, 1, command_not_available},
    {"ApplyCalibrationData", 3, 0, command_not_available},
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
    {"GetDisplayArea", 2, 1, command_not_available},
    {"SetDisplayArea", 3, 0, command_not_available},
    {"GetTrackBox", 2, 1, command_not_available},
    {"SetDeviceName", 3, 0, command_not_available},
    {"GetHMDLensConfiguration", 2, 1, command_not_available},
    {"SetHMDLensConfiguration", 4, 0, command_not_available},
};

const size_t NUMBER_OF_VALID_METHODS = sizeof API_METHODS / sizeof API_METHODS[0];

const api_method_t* retrieve_command(const mex_arguments_t* arguments) {
    if (arguments->input_count <= 0) error_message("Main", "no_input", "No function name provided.", 0);
    const mxArray* command = arguments->inputs[0];
    if (!mxIsChar(command)) error_message("Main", "input_wrong_type", "Function must be of type char.", 0);
    char* text = mxArrayToString(command);
    if (text == nullptr) error_message("Main", "wrong_command", "Error retrieving command.", 0);
    // The whole name must match: a NUL inside the text would otherwise end
    // the comparison early and let 'Name' followed by anything run Name.
    const bool whole = strlen(text) == mxGetNumberOfElements(command);
    const api_method_t* found = nullptr;
    for (size_t i = 0; whole && i < NUMBER_OF_VALID_METHODS && found == nullptr; ++i) {
        if (strcmp(text, API_METHODS[i].name) == 0) found = &API_METHODS[i];
    }
    mxFree(text);
    if (found == nullptr) error_message("Main", "invalid_command", "Not a valid command.", 0);
    return found;
}
