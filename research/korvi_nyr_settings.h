#ifndef KORVI_NYR_SETTINGS_H
#define KORVI_NYR_SETTINGS_H

/* Reading and changing the settings of one eye tracker. Every function runs
 * its engine calls on the tracker's task thread and blocks until they are
 * done; it answers 16 before the layer is initialised and 10 for a missing
 * tracker or required pointer. Size queries (frequencies, modes) report the
 * full count and answer 15 when an array was given that is too small. */

#include <stdint.h>

#include "korvi_nyr_records.h"
#include "korvi_nyr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KORVI_NYR_NAME_SIZE 64
#define KORVI_NYR_STATE_STRING_SIZE 512

/* 202 without a device request for a tracker whose serial number begins "QX". */
KORVI_NYR_API KorviNyrStatus korvi_nyr_get_display_area_coordinates(KorviNyrEyeTracker* eyetracker,
                                                                    KorviNyrDisplayAreaCoordinates* coordinates);
KORVI_NYR_API KorviNyrStatus korvi_nyr_set_display_area_coordinates(KorviNyrEyeTracker* eyetracker,
                                                                    const KorviNyrDisplayAreaCoordinates* coordinates);
/* The coordinates with bottom_right, width and height derived from them. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_get_display_area(KorviNyrEyeTracker* eyetracker,
                                                        KorviNyrDisplayArea* display_area);
KORVI_NYR_API KorviNyrStatus korvi_nyr_get_track_box(KorviNyrEyeTracker* eyetracker, KorviNyrTrackBox* track_box);
/* 202 unless the serial number begins "QX". */
KORVI_NYR_API KorviNyrStatus korvi_nyr_get_hmd_lens_configuration(KorviNyrEyeTracker* eyetracker,
                                                                  KorviNyrHMDLensConfiguration* lens);
KORVI_NYR_API KorviNyrStatus korvi_nyr_set_hmd_lens_configuration(KorviNyrEyeTracker* eyetracker,
                                                                  const KorviNyrHMDLensConfiguration* lens);
KORVI_NYR_API KorviNyrStatus korvi_nyr_get_all_gaze_output_frequencies(KorviNyrEyeTracker* eyetracker,
                                                                       float* frequencies, int32_t capacity,
                                                                       int32_t* count);
KORVI_NYR_API KorviNyrStatus korvi_nyr_get_gaze_output_frequency(KorviNyrEyeTracker* eyetracker, float* frequency);
/* Writes nothing when the frequency is already set; 10 for NaN or an
 * infinity. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_set_gaze_output_frequency(KorviNyrEyeTracker* eyetracker, float frequency);
KORVI_NYR_API KorviNyrStatus korvi_nyr_get_all_eye_tracking_modes(KorviNyrEyeTracker* eyetracker,
                                                                  char (*modes)[KORVI_NYR_NAME_SIZE], int32_t capacity,
                                                                  int32_t* count);
KORVI_NYR_API KorviNyrStatus korvi_nyr_get_eye_tracking_mode(KorviNyrEyeTracker* eyetracker,
                                                             char mode[KORVI_NYR_NAME_SIZE]);
/* 10 for a name the device does not list. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_set_eye_tracking_mode(KorviNyrEyeTracker* eyetracker, const char* mode);
/* At most 63 characters of the name are written. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_set_device_name(KorviNyrEyeTracker* eyetracker, const char* name);
/* State 0 or 1; the text is copied into a buffer of 512 characters. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_get_state_string(KorviNyrEyeTracker* eyetracker, int32_t state, char* text);

#ifdef __cplusplus
}
#endif

#endif
