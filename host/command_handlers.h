/*
 * Declares the body of every row of the command table in api_methods.cpp, grouped by topic. Each
 * body takes the call's inputs and output slots in one mex_arguments_t and returns nothing.
 */
#ifndef KORVI_HOST_COMMAND_HANDLERS_H
#define KORVI_HOST_COMMAND_HANDLERS_H

#include "mex_arguments.h"

/* Clock and versions. */
void get_system_time_stamp(const mex_arguments_t* arguments);
/* Gives the engine's FC API version as "major.minor.revision.build" text, as the SDK version is
   also given. */
void get_flow_core_version(const mex_arguments_t* arguments);
void get_sdk_version(const mex_arguments_t* arguments);

/* Finding eye trackers. */
void find_all_eye_trackers(const mex_arguments_t* arguments);
void eye_tracker_get(const mex_arguments_t* arguments);

/* Settings. */
void get_all_gaze_output_frequencies(const mex_arguments_t* arguments);
void get_gaze_output_frequency(const mex_arguments_t* arguments);
void set_gaze_output_frequency(const mex_arguments_t* arguments);
void get_all_eye_tracking_modes(const mex_arguments_t* arguments);
void get_eye_tracking_mode(const mex_arguments_t* arguments);
void set_eye_tracking_mode(const mex_arguments_t* arguments);
void get_display_area(const mex_arguments_t* arguments);
void set_display_area(const mex_arguments_t* arguments);
void get_track_box(const mex_arguments_t* arguments);
void set_device_name(const mex_arguments_t* arguments);
void get_hmd_lens_configuration(const mex_arguments_t* arguments);
void set_hmd_lens_configuration(const mex_arguments_t* arguments);

/* Calibration and calibration data. */
void enter_calibration_mode(const mex_arguments_t* arguments);
void leave_calibration_mode(const mex_arguments_t* arguments);
/* Reads x and y from inputs[2] as single precision. outputs[0] is 1.0 when the data was collected
   and 0.0 when the device could not collect; any other failure raises. */
void screen_based_calibration_collect_data_matlab(const mex_arguments_t* arguments);
void screen_based_calibration_discard_data_matlab(const mex_arguments_t* arguments);
/* Fills outputs 0 to 3 with N x 2 point arrays and outputs[4] with 1.0 or 0.0. */
void screen_based_calibration_compute_and_apply_matlab(const mex_arguments_t* arguments);
/* inputs[3] is the eye code, 0, 1 or 2. outputs[0] maps the collected eye to 3.0 for 1, 2.0 for 0
   and 1.0 for 2. */
void screen_based_monocular_calibration_collect_data_matlab(const mex_arguments_t* arguments);
void screen_based_monocular_calibration_discard_data_matlab(const mex_arguments_t* arguments);
/* Like the binocular form, except that outputs[4] is the computed eye's mapped result instead of
   1.0. */
void screen_based_monocular_calibration_compute_and_apply_matlab(const mex_arguments_t* arguments);
void hmd_based_calibration_collect_data_matlab(const mex_arguments_t* arguments);
/* Makes the same compute call as the screen-based form but gives only the 1.0 or 0.0 result, with
   no points. */
void hmd_based_calibration_compute_and_apply_matlab(const mex_arguments_t* arguments);
/* Asks for the size first and then fetches. outputs[0] is a uint8 column, 0 x 1 for an empty blob. */
void retrieve_calibration_data(const mex_arguments_t* arguments);
void apply_calibration_data(const mex_arguments_t* arguments);

/* Log lines as host warnings. */
void enable_logging(const mex_arguments_t* arguments);
void disable_logging(const mex_arguments_t* arguments);

/* Buffered streams: Get subscribes on first use and returns what arrived
 * since the last Get; Stop unsubscribes and drops the buffer. */
void get_time_sync_data(const mex_arguments_t* arguments);
void stop_time_sync_data(const mex_arguments_t* arguments);
void get_gaze_data(const mex_arguments_t* arguments);
void stop_gaze_data(const mex_arguments_t* arguments);
void get_hmd_gaze_data(const mex_arguments_t* arguments);
void stop_hmd_gaze_data(const mex_arguments_t* arguments);
void get_eye_image(const mex_arguments_t* arguments);
void stop_eye_image(const mex_arguments_t* arguments);
void get_external_signal_data(const mex_arguments_t* arguments);
void stop_external_signal_data(const mex_arguments_t* arguments);

/* Notifications as host warnings. */
void enable_notifications(const mex_arguments_t* arguments);
void disable_notifications(const mex_arguments_t* arguments);

#endif
