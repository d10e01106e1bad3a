#ifndef KORVI_CONFIGURATION_CORE_H
#define KORVI_CONFIGURATION_CORE_H

/* The pieces of the calibration, configuration and mode entry points that
 * need no device: the calibration result maps, the eye conversions, the
 * calibration blob parser, the display area computation and the frequency
 * conversion; and the opening those entry points share. */

#include <stddef.h>
#include <stdint.h>

#include "korvi_configuration.h"
#include "korvi_error.h"
#include "tracker.h"

/* The calibration requests, each with its own translation of the tracker's
 * result (the rows of kCalibrationMaps). */
typedef enum calibration_map_t {
    CALIBRATION_MAP_START = 0,
    CALIBRATION_MAP_STOP,
    CALIBRATION_MAP_COLLECT,
    CALIBRATION_MAP_COLLECT_PER_EYE,
    CALIBRATION_MAP_DISCARD,
    CALIBRATION_MAP_DISCARD_PER_EYE,
    CALIBRATION_MAP_CLEAR,
    CALIBRATION_MAP_COMPUTE,
    CALIBRATION_MAP_COMPUTE_PER_EYE,
    CALIBRATION_MAP_APPLY,
    CALIBRATION_MAP_COUNT
} calibration_map_t;

/* The engine result of a calibration request. KORVI_ERROR_CALIBRATION_NOT_STARTED
 * means the device no longer calibrates: the caller clears its flag. */
korvi_error_t calibration_result(calibration_map_t map, tracker_error_t error);

/* Engine eyes (0 left, 1 right, 2 both) to the tracker's and back; false for
 * an engine value out of range. */
bool tracker_eye_from_korvi(korvi_enabled_eye_t eye, tracker_enabled_eye_t* out);
korvi_enabled_eye_t korvi_eye_from_tracker(tracker_enabled_eye_t eye);
/* Stored 0 -> 1, stored 1 -> 2, anything else -> 0. */
korvi_calibration_eye_validity_t calibration_validity_from_stored(int32_t stored);

/* Walks a calibration blob: the point table must lie inside `size` bytes
 * (otherwise KORVI_ERROR_OPERATION_FAILED, receiver not called). `size` is at
 * least 8. Nothing is logged. */
korvi_error_t calibration_parse_blob(const unsigned char* data, size_t size, korvi_calibration_point_receiver receiver,
                                     void* user_data);

void calculate_display_area(float width, float height, float horizontal_offset,
                            const korvi_geometry_mounting_t* mounting, korvi_display_area_t* area);

/* The output frequency a newer device lists it under: the truncated value,
 * false when the value has no such integer (NaN, infinite, negative, 2^32 or
 * more). */
bool frequency_to_device_integer(float frequency, uint32_t* out);

#endif
