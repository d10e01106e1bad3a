/*
 * Defines TRACKER_OPERATIONS, an X-macro that calls its argument once per row with four pieces:
 * the member name, the plain function name, the parenthesised parameter list and the matching
 * argument list. Each list stays in parentheses, so it counts as one macro argument however many
 * commas it holds, and it can be pasted after a macro name or used as a call's argument list.
 * Every operation returns tracker_error_t, which is why TRACKER_OVERRIDE_OPERATION writes that
 * return type for every row. For example, the gaze_start row put through
 * TRACKER_OVERRIDE_OPERATION gives tracker_error_t gaze_start () override;.
 */
#ifndef KORVI_TRACKER_OPERATIONS_H
#define KORVI_TRACKER_OPERATIONS_H

/* The table of every tracker operation that has a plain forwarding function,
 * in slot order. One row per operation:
 *     X(operation, plain function, (parameters), (arguments))
 * The class declarations, the overrides of each class and the forwarders are
 * all generated from it, so they cannot drift apart. */

#include <stdint.h>

#include "tracker_config.h"
#include "tracker_enums.h"
#include "tracker_records.h"

// A forward declaration is enough because the callback type below and TRACKER_WITH_SELF only name
// tracker_t through a pointer, so this header does not need the class definition.
class tracker_t;
// This is the callback handed to the reconnect row together with its user_data. It receives the
// tracker and that same user_data, and it reports its outcome as a tracker_error_t. Its parameters
// follow the same order as the plain functions built with TRACKER_WITH_SELF: the tracker comes
// first, then the caller's context.
typedef tracker_error_t (*tracker_on_connected_t)(tracker_t* tracker, void* user_data);

// This is the width of the buffer get_device_name writes into. The row declares the parameter as a
// bare char* and gives the size only in a comment, so neither the compiler nor the table checks
// it, and the caller must supply at least this many chars. Changing the value changes the contract
// with every caller that sized its array from it.
#define TRACKER_DEVICE_NAME_SIZE 64
// Two rows share this size: get_illumination_mode and get_face_type each fill a caller buffer of
// this many chars, marked the same way as the device name, so one change here resizes both.
#define TRACKER_MODE_NAME_SIZE 64
// This is the size of get_configuration_key's value buffer, which is typed unsigned char rather
// than char, unlike the name buffers. The key name itself is a separate const char* with no size
// given in the table.
#define TRACKER_CONFIGURATION_KEY_SIZE 512

// clang-format off
#define TRACKER_OPERATIONS(X) \
    X(get_device_info, tracker_get_device_info, (tracker_device_info_t* info), (info)) \
    X(get_device_properties, tracker_get_properties, (tracker_device_properties_t* properties), (properties)) \
    X(get_device_status, tracker_get_status, (tracker_device_status_t* status), (status)) \
    X(get_capabilities, tracker_get_capabilities, (tracker_capabilities_t* capabilities), (capabilities)) \
    X(get_device_protocol_version, tracker_get_protocol_version, (uint32_t* version), (version)) \
    X(enumerate_stream_types, tracker_enumerate_stream_types, \
      (tracker_stream_type_receiver_t receiver, void* user_data), (receiver, user_data)) \
    X(enumerate_stream_type_columns, tracker_enumerate_stream_type_columns, \
      (tracker_stream_id_t stream, tracker_stream_type_column_receiver_t receiver, void* user_data), \
      (stream, receiver, user_data)) \
    X(gaze_start, tracker_gaze_start, (), ()) \
    X(gaze_stop, tracker_gaze_stop, (), ()) \
    X(presence_start, tracker_presence_start, (), ()) \
    X(presence_stop, tracker_presence_stop, (), ()) \
    X(image_start, tracker_image_start, (), ()) \
    X(image_stop, tracker_image_stop, (), ()) \
    X(clean_ir_start, tracker_clean_ir_start, (), ()) \
    X(clean_ir_stop, tracker_clean_ir_stop, (), ()) \
    X(wearable_start, tracker_wearable_start, (), ()) \
    X(wearable_stop, tracker_wearable_stop, (), ()) \
    X(diagnostics_image_start, tracker_diagnostics_image_start, (), ()) \
    X(diagnostics_image_stop, tracker_diagnostics_image_stop, (), ()) \
    X(digital_syncport_data_start, tracker_digital_syncport_data_start, (), ()) \
    X(digital_syncport_data_stop, tracker_digital_syncport_data_stop, (), ()) \
    X(head_pose_start, tracker_head_pose_start, (), ()) \
    X(head_pose_stop, tracker_head_pose_stop, (), ()) \
    X(custom_stream_start, tracker_custom_stream_start, (), ()) \
    X(custom_stream_stop, tracker_custom_stream_stop, (), ()) \
    X(get_track_box, tracker_get_track_box, (tracker_track_box_t* track_box), (track_box)) \
    X(get_display_area, tracker_get_display_area, (tracker_display_area_t* area), (area)) \
    X(set_display_area, tracker_set_display_area, (const tracker_display_area_t* area), (area)) \
    X(display_area_writable, tracker_display_area_writable, (uint32_t* writable), (writable)) \
    X(get_lens_configuration, tracker_get_lens_configuration, \
      (tracker_lens_configuration_t* lens), (lens)) \
    X(set_lens_configuration, tracker_set_lens_configuration, \
      (const tracker_lens_configuration_t* lens), (lens)) \
    X(lens_configuration_writable, tracker_lens_configuration_writable, (uint32_t* writable), (writable)) \
    X(calibration_start, tracker_calibration_start, (), ()) \
    X(calibration_start_ex, tracker_calibration_start_ex, (tracker_enabled_eye_t eye), (eye)) \
    X(calibration_add_point, tracker_calibration_add_point, (float x, float y), (x, y)) \
    X(calibration_add_point_3d, tracker_calibration_add_point_3d, (float x, float y, float z), (x, y, z)) \
    X(calibration_add_point_per_eye, tracker_calibration_add_point_per_eye, \
      (float x, float y, tracker_enabled_eye_t requested, tracker_enabled_eye_t* collected), \
      (x, y, requested, collected)) \
    X(calibration_remove_point, tracker_calibration_remove_point, (float x, float y), (x, y)) \
    X(calibration_remove_point_3d, tracker_calibration_remove_point_3d, (float x, float y, float z), (x, y, z)) \
    X(calibration_remove_point_per_eye, tracker_calibration_remove_point_per_eye, \
      (float x, float y, tracker_enabled_eye_t eye), (x, y, eye)) \
    X(calibration_clear, tracker_calibration_clear, (), ()) \
    X(calibration_compute_and_apply, tracker_calibration_compute_and_apply, (), ()) \
    X(calibration_compute_and_apply_per_eye, tracker_calibration_compute_and_apply_per_eye, \
      (tracker_enabled_eye_t* calibrated), (calibrated)) \
    X(calibration_stop, tracker_calibration_stop, (), ()) \
    X(calibration_apply, tracker_calibration_apply, (const void* data, uint64_t size), (data, size)) \
    X(calibration_retrieve, tracker_calibration_retrieve, \
      (tracker_data_receiver_t receiver, void* user_data), (receiver, user_data)) \
    X(timesync, tracker_timesync, (tracker_timesync_t* timesync), (timesync)) \
    X(enumerate_output_frequencies, tracker_enumerate_output_frequencies, \
      (tracker_frequency_receiver_t receiver, void* user_data), (receiver, user_data)) \
    X(set_output_frequency, tracker_set_output_frequency, (float frequency), (frequency)) \
    X(get_output_frequency, tracker_get_output_frequency, (float* frequency), (frequency)) \
    X(enumerate_frequencies, tracker_enumerate_frequencies, \
      (tracker_frequencies_receiver_t receiver, void* user_data), (receiver, user_data)) \
    X(get_frequencies, tracker_get_frequencies, (uint32_t* first, uint32_t* second), (first, second)) \
    X(set_frequencies, tracker_set_frequencies, (uint32_t first, uint32_t second), (first, second)) \
    X(get_device_name, tracker_get_device_name, (char* name /* TRACKER_DEVICE_NAME_SIZE */), (name)) \
    X(set_device_name, tracker_set_device_name, (const char* name), (name)) \
    X(get_lowblinkmode, tracker_get_lowblinkmode, (uint32_t* mode), (mode)) \
    X(set_lowblinkmode, tracker_set_lowblinkmode, (uint32_t mode), (mode)) \
    X(get_illumination_mode, tracker_get_illumination_mode, (char* mode /* TRACKER_MODE_NAME_SIZE */), (mode)) \
    X(set_illumination_mode, tracker_set_illumination_mode, (const char* mode), (mode)) \
    X(enumerate_illumination_modes, tracker_enumerate_illumination_modes, \
      (tracker_text_receiver_t receiver, void* user_data), (receiver, user_data)) \
    X(get_face_type, tracker_get_face_type, (char* face_type /* TRACKER_MODE_NAME_SIZE */), (face_type)) \
    X(set_face_type, tracker_set_face_type, (const char* face_type), (face_type)) \
    X(enumerate_face_types, tracker_enumerate_face_types, \
      (tracker_text_receiver_t receiver, void* user_data), (receiver, user_data)) \
    X(get_geometry_mounting, tracker_get_geometry_mounting, (tracker_geometry_mounting_t* mounting), (mounting)) \
    X(enumerate_extensions, tracker_enumerate_extensions, \
      (tracker_extension_receiver_t receiver, void* user_data), (receiver, user_data)) \
    X(enumerate_enabled_extensions, tracker_enumerate_enabled_extensions, \
      (tracker_extension_receiver_t receiver, void* user_data), (receiver, user_data)) \
    X(enable_extension, tracker_enable_extension, (uint32_t extension), (extension)) \
    X(send_custom_command, tracker_send_custom_command, \
      (const void* data, uint64_t size, tracker_data_receiver_t receiver, void* user_data), \
      (data, size, receiver, user_data)) \
    X(diagnostics_dump_images, tracker_diagnostics_dump_images, (int first, int second), (first, second)) \
    X(diagnostics_get_data, tracker_diagnostics_get_data, \
      (int selector, tracker_data_receiver_t receiver, void* user_data), (selector, receiver, user_data)) \
    X(acquire_transports, tracker_acquire_transports, (tracker_transports_t* transports), (transports)) \
    X(release_transports, tracker_release_transports, (), ()) \
    X(wait_for_data, tracker_wait_for_data, \
      (uint64_t timeout_us, tracker_time_out_info_t* info, transport_t* extra), (timeout_us, info, extra)) \
    X(process_data, tracker_process_data, (), ()) \
    X(reconnect, tracker_reconnect, (tracker_on_connected_t on_connected, void* user_data), \
      (on_connected, user_data)) \
    X(power_save_activate, tracker_power_save_activate, (), ()) \
    X(power_save_deactivate, tracker_power_save_deactivate, (), ()) \
    X(remote_wake_activate, tracker_remote_wake_activate, (), ()) \
    X(remote_wake_deactivate, tracker_remote_wake_deactivate, (), ()) \
    X(pause_device, tracker_pause_device, (), ()) \
    X(resume_device, tracker_resume_device, (), ()) \
    X(persistent_file_read, tracker_persistent_file_read, \
      (const char* name, tracker_data_receiver_t receiver, void* user_data), (name, receiver, user_data)) \
    X(persistent_file_write, tracker_persistent_file_write, \
      (const char* name, const void* data, uint64_t size), (name, data, size)) \
    X(persistent_file_erase, tracker_persistent_file_erase, (const char* name), (name)) \
    X(persistent_file_enumerate, tracker_persistent_file_enumerate, \
      (tracker_text_receiver_t receiver, void* user_data), (receiver, user_data)) \
    X(get_configuration_key, tracker_get_configuration_key, \
      (unsigned char* value /* TRACKER_CONFIGURATION_KEY_SIZE */, const char* key_name), (value, key_name)) \
    X(get_combined_gaze_factor, tracker_get_combined_gaze_factor, (tracker_enabled_eye_t* eye), (eye)) \
    X(set_combined_gaze_factor, tracker_set_combined_gaze_factor, (tracker_enabled_eye_t eye), (eye))
// clang-format on

/* A class implementing tracker_t declares every operation with
 *     TRACKER_OPERATIONS(TRACKER_OVERRIDE_OPERATION)
 * and defines each one (or a subset, declared row by row). */
#define TRACKER_OVERRIDE_OPERATION(operation, function, parameters, arguments) \
    tracker_error_t operation parameters override;

/* The parameter list of a plain function: the tracker, then the operation's.
 * The comma must vanish for operations without parameters: __VA_OPT__ does
 * that for GCC and Clang, the traditional MSVC preprocessor drops it by
 * itself. */
#if defined(_MSC_VER) && !defined(__clang__) && (!defined(_MSVC_TRADITIONAL) || _MSVC_TRADITIONAL)
#define TRACKER_WITH_SELF(...) (tracker_t * tracker, __VA_ARGS__)
#else
// __VA_OPT__(, ) expands to a comma only when arguments follow. So TRACKER_WITH_SELF() gives
// (tracker_t * tracker), and TRACKER_WITH_SELF(float x, float y) gives (tracker_t * tracker, float
// x, float y). An operation without parameters, such as gaze_stop with (), is the case the comma
// handling exists for. Because each row's parameter list is already parenthesised, writing the
// macro name directly in front of it forms the macro call.
#define TRACKER_WITH_SELF(...) (tracker_t * tracker __VA_OPT__(, ) __VA_ARGS__)
#endif

#endif
