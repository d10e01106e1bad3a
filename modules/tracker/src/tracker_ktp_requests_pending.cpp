// Requests of the wire-protocol tracker that are not built yet: each answers
// TRACKER_ERROR_NOT_SUPPORTED without sending anything. A request moves from
// this list to tracker_ktp_requests.cpp when it is built.
#include "tracker_ktp.h"

// clang-format off
#define TRACKER_KTP_PENDING_REQUESTS(X) \
    X(get_device_properties, (tracker_device_properties_t*)) \
    X(get_device_status, (tracker_device_status_t*)) \
    X(get_capabilities, (tracker_capabilities_t*)) \
    X(enumerate_stream_types, (tracker_stream_type_receiver_t, void*)) \
    X(enumerate_stream_type_columns, (tracker_stream_id_t, tracker_stream_type_column_receiver_t, void*)) \
    X(get_track_box, (tracker_track_box_t*)) \
    X(get_display_area, (tracker_display_area_t*)) \
    X(set_display_area, (const tracker_display_area_t*)) \
    X(display_area_writable, (uint32_t*)) \
    X(get_lens_configuration, (tracker_lens_configuration_t*)) \
    X(set_lens_configuration, (const tracker_lens_configuration_t*)) \
    X(lens_configuration_writable, (uint32_t*)) \
    X(calibration_start, ()) \
    X(calibration_start_ex, (tracker_enabled_eye_t)) \
    X(calibration_add_point, (float, float)) \
    X(calibration_add_point_3d, (float, float, float)) \
    X(calibration_add_point_per_eye, (float, float, tracker_enabled_eye_t, tracker_enabled_eye_t*)) \
    X(calibration_remove_point, (float, float)) \
    X(calibration_remove_point_3d, (float, float, float)) \
    X(calibration_remove_point_per_eye, (float, float, tracker_enabled_eye_t)) \
    X(calibration_clear, ()) \
    X(calibration_compute_and_apply, ()) \
    X(calibration_compute_and_apply_per_eye, (tracker_enabled_eye_t*)) \
    X(calibration_stop, ()) \
    X(calibration_apply, (const void*, uint64_t)) \
    X(calibration_retrieve, (tracker_data_receiver_t, void*)) \
    X(enumerate_output_frequencies, (tracker_frequency_receiver_t, void*)) \
    X(set_output_frequency, (float)) \
    X(get_output_frequency, (float*)) \
    X(enumerate_frequencies, (tracker_frequencies_receiver_t, void*)) \
    X(get_frequencies, (uint32_t*, uint32_t*)) \
    X(set_frequencies, (uint32_t, uint32_t)) \
    X(get_device_name, (char*)) \
    X(set_device_name, (const char*)) \
    X(get_lowblinkmode, (uint32_t*)) \
    X(set_lowblinkmode, (uint32_t)) \
    X(get_illumination_mode, (char*)) \
    X(set_illumination_mode, (const char*)) \
    X(enumerate_illumination_modes, (tracker_text_receiver_t, void*)) \
    X(get_face_type, (char*)) \
    X(set_face_type, (const char*)) \
    X(enumerate_face_types, (tracker_text_receiver_t, void*)) \
    X(get_geometry_mounting, (tracker_geometry_mounting_t*)) \
    X(enumerate_extensions, (tracker_extension_receiver_t, void*)) \
    X(enumerate_enabled_extensions, (tracker_extension_receiver_t, void*)) \
    X(enable_extension, (uint32_t)) \
    X(send_custom_command, (const void*, uint64_t, tracker_data_receiver_t, void*)) \
    X(diagnostics_dump_images, (int, int)) \
    X(diagnostics_get_data, (int, tracker_data_receiver_t, void*)) \
    X(power_save_activate, ()) \
    X(power_save_deactivate, ()) \
    X(remote_wake_activate, ()) \
    X(remote_wake_deactivate, ()) \
    X(pause_device, ()) \
    X(resume_device, ()) \
    X(persistent_file_read, (const char*, tracker_data_receiver_t, void*)) \
    X(persistent_file_write, (const char*, const void*, uint64_t)) \
    X(persistent_file_erase, (const char*)) \
    X(persistent_file_enumerate, (tracker_text_receiver_t, void*)) \
    X(get_configuration_key, (unsigned char*, const char*)) \
    X(get_combined_gaze_factor, (tracker_enabled_eye_t*)) \
    X(set_combined_gaze_factor, (tracker_enabled_eye_t))
// clang-format on

#define TRACKER_KTP_DEFINE_PENDING(operation, parameters) \
    tracker_error_t tracker_ktp_t::operation parameters { return TRACKER_ERROR_NOT_SUPPORTED; }
// Each X row expands to a tracker_ktp_t member definition. The parenthesised types become its
// parameter list, unnamed and unused, and the body only returns TRACKER_ERROR_NOT_SUPPORTED. No
// row calls TRACKER_KTP_FAILED or builds a request, so out-parameters and receivers are never
// touched. Rows with () give methods with no parameters. Removing a row removes its definition, so
// another file must then define that method with the same parameter types, or linking the class
// fails.
TRACKER_KTP_PENDING_REQUESTS(TRACKER_KTP_DEFINE_PENDING)
#undef TRACKER_KTP_DEFINE_PENDING
