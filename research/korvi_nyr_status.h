#ifndef KORVI_NYR_STATUS_H
#define KORVI_NYR_STATUS_H

/* Names of the research statuses and the conversions of engine and
 * firmware-upgrade results (and of a few engine values) into the research
 * layer's own values. None of them fails or ends the process: values outside
 * their ranges get a documented fallback. */

#include <stdint.h>

#include "korvi_nyr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The enumerator's name, or "KORVI_NYR_STATUS_UNKNOWN" for any value that has
 * none. The text is static. */
const char* convert_status_to_string(KorviNyrStatus status);

/* Engine result -> status: 0 -> 0, 1 -> 200, 3..7 -> 202..206,
 * 8..17 -> 209..218. Any other code (the engine makes none) -> 200. */
KorviNyrStatus convert_fc_error_code(int32_t fc_error);

/* Firmware-upgrade library result -> status: 0 -> 0, 1..11 -> 400..410.
 * Any other code -> 400. */
KorviNyrStatus convert_fwupgrade_error_code(int32_t fwupgrade_error);

/* Research state 0 or 1 -> the engine's string-state identifier 4 or 5; any
 * other state -> -1, which the engine refuses as an invalid parameter. */
int32_t convert_nyr_state_to_fc_state(int32_t nyr_state);

/* Engine image type 0 or 1 -> the same research type; any other ->
 * KORVI_NYR_EYE_IMAGE_TYPE_UNKNOWN. */
KorviNyrEyeImageType convert_fc_eye_image_type(int32_t fc_image_type);

/* Engine validity 0, 1, 2 -> -1, 0, 1; any other ->
 * KORVI_NYR_CALIBRATION_EYE_VALIDITY_UNKNOWN. */
KorviNyrCalibrationEyeValidity convert_fc_calibration_eye_validity(int32_t fc_validity);

/* Display names of the two enumerations above ("..._UNKNOWN" otherwise). */
const char* convert_eye_image_type_to_string(KorviNyrEyeImageType type);
const char* convert_calibration_eye_validity_to_string(KorviNyrCalibrationEyeValidity validity);

#ifdef __cplusplus
}
#endif

#endif
