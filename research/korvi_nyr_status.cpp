/*
 * Translates engine results, firmware-upgrade results and a few engine values into the research
 * layer's values, using range checks and fixed offsets. Enumerator names come from case lists
 * expanded from macros. Each function is a pure lookup with a fallback for out-of-range input.
 */
#include "korvi_nyr_status.h"

const char* convert_status_to_string(KorviNyrStatus status) {
    // Any value without a generated case leaves the switch and gets the fixed unknown name.
    switch (status) { KORVI_NYR_STATUS_LIST(KORVI_ENUM_NAME_CASE) }
    return "KORVI_NYR_STATUS_UNKNOWN";
}

KorviNyrStatus convert_fc_error_code(int32_t fc_error) {
    if (fc_error == 0) return KORVI_NYR_STATUS_OK;
    if (fc_error == 1) return KORVI_NYR_STATUS_FC_INTERNAL;
    // The offset maps 3 to 202 and 7 to 206. Engine code 2 matches no range and falls through to
    // the internal status.
    if (fc_error >= 3 && fc_error <= 7) return fc_error + 199;
    // The offset maps 8 to 209 and 17 to 218, so 207 and 208 are never produced.
    if (fc_error >= 8 && fc_error <= 17) return fc_error + 201;
    return KORVI_NYR_STATUS_FC_INTERNAL;
}

KorviNyrStatus convert_fwupgrade_error_code(int32_t fwupgrade_error) {
    if (fwupgrade_error == 0) return KORVI_NYR_STATUS_OK;
    if (fwupgrade_error >= 1 && fwupgrade_error <= 11) return fwupgrade_error + 399;
    return KORVI_NYR_STATUS_FWUPGRADE_INTERNAL;
}

int32_t convert_nyr_state_to_fc_state(int32_t nyr_state) {
    if (nyr_state == 0) return 4;
    if (nyr_state == 1) return 5;
    return -1;
}

KorviNyrEyeImageType convert_fc_eye_image_type(int32_t fc_image_type) {
    if (fc_image_type == 0) return KORVI_NYR_EYE_IMAGE_TYPE_FULL;
    if (fc_image_type == 1) return KORVI_NYR_EYE_IMAGE_TYPE_CROPPED;
    return KORVI_NYR_EYE_IMAGE_TYPE_UNKNOWN;
}

const char* convert_eye_image_type_to_string(KorviNyrEyeImageType type) {
    switch (type) { KORVI_NYR_EYE_IMAGE_TYPE_LIST(KORVI_ENUM_NAME_CASE) }
    return "KORVI_NYR_EYE_IMAGE_TYPE_UNKNOWN";
}

KorviNyrCalibrationEyeValidity convert_fc_calibration_eye_validity(int32_t fc_validity) {
    // Subtracting one maps 0, 1, 2 to -1, 0, 1.
    if (fc_validity >= 0 && fc_validity <= 2) return fc_validity - 1;
    return KORVI_NYR_CALIBRATION_EYE_VALIDITY_UNKNOWN;
}

const char* convert_calibration_eye_validity_to_string(KorviNyrCalibrationEyeValidity validity) {
    switch (validity) { KORVI_NYR_CALIBRATION_EYE_VALIDITY_LIST(KORVI_ENUM_NAME_CASE) }
    return "KORVI_NYR_CALIBRATION_EYE_VALIDITY_UNKNOWN";
}
