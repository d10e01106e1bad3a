#ifndef KORVI_CONFIGURATION_H
#define KORVI_CONFIGURATION_H

/* Calibration, configuration and the eye tracking mode settings of an engine
 * device, and the time synchronisation exchange. Every device entry point
 * checks its device (NULL: invalid parameter, not logged), then its
 * arguments, refuses calls from inside an engine callback and runs under the
 * device's API mutex. */

#include <stddef.h>
#include <stdint.h>

#include "korvi_api.h"
#include "korvi_error.h"
#include "korvi_export.h"
#include "korvi_records.h"

#define KORVI_DEVICE_NAME_SIZE 64
#define KORVI_MODE_NAME_SIZE 64

typedef struct korvi_display_area_t {
    float top_left_x, top_left_y, top_left_z;
    float top_right_x, top_right_y, top_right_z;
    float bottom_left_x, bottom_left_y, bottom_left_z;
} korvi_display_area_t;

typedef struct korvi_geometry_mounting_t {
    uint32_t number; /* passed through */
    float value;     /* passed through */
    float angle_degrees;
    float offset_a_x, offset_a_y, offset_a_z; /* subtracted before the rotation */
    float offset_b_x, offset_b_y, offset_b_z; /* added after it */
} korvi_geometry_mounting_t;

typedef enum korvi_calibration_eye_validity_t {
    KORVI_CALIBRATION_EYE_VALIDITY_0 = 0,
    KORVI_CALIBRATION_EYE_VALIDITY_1 = 1,
    KORVI_CALIBRATION_EYE_VALIDITY_2 = 2
} korvi_calibration_eye_validity_t;

typedef struct korvi_calibration_point_data_t {
    float point_x, point_y;
    korvi_calibration_eye_validity_t left_validity;
    float left_x, left_y;
    korvi_calibration_eye_validity_t right_validity;
    float right_x, right_y;
} korvi_calibration_point_data_t;

typedef enum korvi_enabled_eye_t {
    KORVI_ENABLED_EYE_LEFT = 0,
    KORVI_ENABLED_EYE_RIGHT = 1,
    KORVI_ENABLED_EYE_BOTH = 2
} korvi_enabled_eye_t;

/* Microseconds: system time of the request, system time of the reply, device
 * time of the reply. */
typedef struct korvi_timesync_t {
    int64_t system_request_time;
    int64_t system_response_time;
    int64_t device_time;
} korvi_timesync_t;

typedef void (*korvi_calibration_data_receiver)(const void* data, size_t size, void* user_data);
typedef void (*korvi_calibration_point_receiver)(const korvi_calibration_point_data_t* point, void* user_data);
typedef void (*korvi_frequency_receiver)(float frequency, void* user_data);
typedef void (*korvi_name_receiver)(const char* name, void* user_data);

/* ---- calibration ---- */
KORVI_EXPORT korvi_error_t korvi_calibration_start(korvi_device_t* device, korvi_enabled_eye_t eyes);
KORVI_EXPORT korvi_error_t korvi_calibration_stop(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_calibration_collect_data_2d(korvi_device_t* device, float x, float y);
KORVI_EXPORT korvi_error_t korvi_calibration_collect_data_3d(korvi_device_t* device, float x, float y, float z);
/* `collected` must not be NULL. */
KORVI_EXPORT korvi_error_t korvi_calibration_collect_data_per_eye_2d(korvi_device_t* device, float x, float y,
                                                                     korvi_enabled_eye_t requested,
                                                                     korvi_enabled_eye_t* collected);
KORVI_EXPORT korvi_error_t korvi_calibration_discard_data_2d(korvi_device_t* device, float x, float y);
KORVI_EXPORT korvi_error_t korvi_calibration_discard_data_3d(korvi_device_t* device, float x, float y, float z);
KORVI_EXPORT korvi_error_t korvi_calibration_discard_data_per_eye_2d(korvi_device_t* device, float x, float y,
                                                                     korvi_enabled_eye_t eyes);
KORVI_EXPORT korvi_error_t korvi_calibration_clear(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_calibration_compute_and_apply(korvi_device_t* device);
/* `calibrated` must not be NULL. */
KORVI_EXPORT korvi_error_t korvi_calibration_compute_and_apply_per_eye(korvi_device_t* device,
                                                                       korvi_enabled_eye_t* calibrated);
/* The receiver runs on the calling thread with engine calls refused. */
KORVI_EXPORT korvi_error_t korvi_calibration_retrieve(korvi_device_t* device, korvi_calibration_data_receiver receiver,
                                                      void* user_data);
KORVI_EXPORT korvi_error_t korvi_calibration_apply(korvi_device_t* device, const void* data, size_t size);
/* Hands each point of a retrieved blob to the receiver; a blob whose point
 * table does not lie inside `size` bytes is refused with
 * KORVI_ERROR_OPERATION_FAILED. */
KORVI_EXPORT korvi_error_t korvi_calibration_parse(korvi_api_t* api, const void* data, size_t size,
                                                   korvi_calibration_point_receiver receiver, void* user_data);

/* ---- configuration ---- */
KORVI_EXPORT korvi_error_t korvi_get_display_area(korvi_device_t* device, korvi_display_area_t* area);
KORVI_EXPORT korvi_error_t korvi_set_display_area(korvi_device_t* device, const korvi_display_area_t* area);
KORVI_EXPORT korvi_error_t korvi_get_geometry_mounting(korvi_device_t* device, korvi_geometry_mounting_t* mounting);
/* `name`: a buffer of KORVI_DEVICE_NAME_SIZE characters. */
KORVI_EXPORT korvi_error_t korvi_get_device_name(korvi_device_t* device, char* name);
KORVI_EXPORT korvi_error_t korvi_set_device_name(korvi_device_t* device, const char* name);
/* The receiver runs with the device's API mutex held: it must not call the
 * engine for the same device. */
KORVI_EXPORT korvi_error_t korvi_enumerate_output_frequencies(korvi_device_t* device, korvi_frequency_receiver receiver,
                                                              void* user_data);
KORVI_EXPORT korvi_error_t korvi_set_output_frequency(korvi_device_t* device, float frequency);
KORVI_EXPORT korvi_error_t korvi_get_output_frequency(korvi_device_t* device, float* frequency);
/* The display area of a display of width x height (millimetres) standing on
 * the mounting, shifted sideways by horizontal_offset. */
KORVI_EXPORT korvi_error_t korvi_calculate_display_area_basic(korvi_api_t* api, float width, float height,
                                                              float horizontal_offset,
                                                              const korvi_geometry_mounting_t* mounting,
                                                              korvi_display_area_t* area);

/* ---- advanced ---- */
KORVI_EXPORT korvi_error_t korvi_timesync(korvi_device_t* device, korvi_timesync_t* timesync);
/* The mode and face type receivers run with engine calls refused. */
KORVI_EXPORT korvi_error_t korvi_enumerate_illumination_modes(korvi_device_t* device, korvi_name_receiver receiver,
                                                              void* user_data);
KORVI_EXPORT korvi_error_t korvi_set_illumination_mode(korvi_device_t* device, const char* mode);
/* `mode`: a buffer of KORVI_MODE_NAME_SIZE characters. */
KORVI_EXPORT korvi_error_t korvi_get_illumination_mode(korvi_device_t* device, char* mode);
KORVI_EXPORT korvi_error_t korvi_enumerate_face_types(korvi_device_t* device, korvi_name_receiver receiver,
                                                      void* user_data);
KORVI_EXPORT korvi_error_t korvi_set_face_type(korvi_device_t* device, const char* face_type);
/* `face_type`: a buffer of KORVI_MODE_NAME_SIZE characters. */
KORVI_EXPORT korvi_error_t korvi_get_face_type(korvi_device_t* device, char* face_type);

#endif
