#ifndef KORVI_NYR_CALIBRATION_H
#define KORVI_NYR_CALIBRATION_H

/* Calibrating an eye tracker: screen based (both eyes or a selected eye) and
 * head-mounted (points in 3-D), framed by entering and leaving calibration
 * mode; reading back the calibration points; retrieving and applying the
 * calibration as an opaque blob. Every function runs its engine calls on the
 * tracker's task thread and blocks until they are done; 16 before the layer
 * is initialised, 10 for a missing tracker or required pointer. The selected
 * eye is the engine's: 0 left, 1 right, 2 both. */

#include <stddef.h>
#include <stdint.h>

#include "korvi_nyr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KorviNyrCalibrationPoint {
    float position_on_display_area[2];
    float left_sample_position_on_display_area[2];
    KorviNyrCalibrationEyeValidity left_validity;
    float right_sample_position_on_display_area[2];
    KorviNyrCalibrationEyeValidity right_validity;
} KorviNyrCalibrationPoint;

/* 14 without starting when the tracker cannot calibrate in 3-D and its
 * display area is not valid (no coordinate beyond +-10). */
KORVI_NYR_API KorviNyrStatus korvi_nyr_calibration_enter_calibration_mode(KorviNyrEyeTracker* eyetracker);
KORVI_NYR_API KorviNyrStatus korvi_nyr_calibration_leave_calibration_mode(KorviNyrEyeTracker* eyetracker);
KORVI_NYR_API KorviNyrStatus korvi_nyr_screen_based_calibration_collect_data(KorviNyrEyeTracker* eyetracker, float x,
                                                                             float y);
KORVI_NYR_API KorviNyrStatus korvi_nyr_screen_based_calibration_discard_data(KorviNyrEyeTracker* eyetracker, float x,
                                                                             float y);
KORVI_NYR_API KorviNyrStatus korvi_nyr_screen_based_monocular_calibration_collect_data(KorviNyrEyeTracker* eyetracker,
                                                                                       float x, float y,
                                                                                       int32_t selected_eye,
                                                                                       int32_t* eye_collected);
KORVI_NYR_API KorviNyrStatus korvi_nyr_screen_based_monocular_calibration_discard_data(KorviNyrEyeTracker* eyetracker,
                                                                                       float x, float y,
                                                                                       int32_t selected_eye);
KORVI_NYR_API KorviNyrStatus korvi_nyr_hmd_based_calibration_collect_data(KorviNyrEyeTracker* eyetracker, float x,
                                                                          float y, float z);
KORVI_NYR_API KorviNyrStatus korvi_nyr_calibration_compute_and_apply(KorviNyrEyeTracker* eyetracker);
KORVI_NYR_API KorviNyrStatus korvi_nyr_monocular_calibration_compute_and_apply(KorviNyrEyeTracker* eyetracker,
                                                                               int32_t* eye_calibrated);
/* Size query: reports the number of points; 15 when `points` is given with
 * too small a capacity. The points are sorted by their position's bytes. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_screen_based_calibration_get_calibration_points(KorviNyrEyeTracker* eyetracker,
                                                                                       KorviNyrCalibrationPoint* points,
                                                                                       int32_t capacity,
                                                                                       int32_t* count);
/* Size query: reports the blob's size (0 for a blob of 8 bytes or fewer);
 * 15 when `data` is given with too small a capacity. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_retrieve_calibration_data(KorviNyrEyeTracker* eyetracker, uint8_t* data,
                                                                 size_t capacity, size_t* size);
KORVI_NYR_API KorviNyrStatus korvi_nyr_apply_calibration_data(KorviNyrEyeTracker* eyetracker, const uint8_t* data,
                                                              size_t size);

#ifdef __cplusplus
}
#endif

#endif
