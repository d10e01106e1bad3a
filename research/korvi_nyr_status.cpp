#include "korvi_nyr_status.h"

#include <stddef.h>

namespace {

const char* const korvi_nyr_status_unknown = "KORVI_NYR_STATUS_UNKNOWN";

const char* const korvi_nyr_status_sdk_strings[] = {
    "KORVI_NYR_STATUS_OK",
    "KORVI_NYR_STATUS_FATAL_ERROR",
    "KORVI_NYR_STATUS_INITIALIZE_FAILED",
    "KORVI_NYR_STATUS_TERMINATE_FAILED",
    "KORVI_NYR_STATUS_LOCALBROWSER_CREATE_FAILED",
    "KORVI_NYR_STATUS_LOCALBROWSER_POLL_FAILED",
    "KORVI_NYR_STATUS_ZEROCONFBROWSER_CREATE_FAILED",
    "KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED",
    "KORVI_NYR_STATUS_FILEBROWSER_CREATE_FAILED",
    "KORVI_NYR_STATUS_FILEBROWSER_POLL_FAILED",
    "KORVI_NYR_STATUS_INVALID_PARAMETER",
    "KORVI_NYR_STATUS_INVALID_OPERATION",
    "KORVI_NYR_STATUS_UNINITIALIZED",
    "KORVI_NYR_STATUS_OUT_OF_BOUNDS",
    "KORVI_NYR_STATUS_DISPLAY_AREA_NOT_VALID",
    "KORVI_NYR_STATUS_BUFFER_TOO_SMALL",
    "KORVI_NYR_STATUS_NOT_INITIALIZED",
    "KORVI_NYR_STATUS_ALREADY_INITIALIZED",
};

const int32_t first_fc_status_code = 200;
// 201 has no status: the engine has no code 2.
const char* const korvi_nyr_status_fc_strings[] = {
    "KORVI_NYR_STATUS_FC_INTERNAL",
    nullptr,
    "KORVI_NYR_STATUS_FC_NOT_SUPPORTED",
    "KORVI_NYR_STATUS_FC_NOT_AVAILABLE",
    "KORVI_NYR_STATUS_FC_CONNECTION_FAILED",
    "KORVI_NYR_STATUS_FC_TIMED_OUT",
    "KORVI_NYR_STATUS_FC_ALLOCATION_FAILED",
    "KORVI_NYR_STATUS_FC_ALREADY_INITIALIZED",
    "KORVI_NYR_STATUS_FC_NOT_INITIALIZED",
    "KORVI_NYR_STATUS_FC_INVALID_PARAMETER",
    "KORVI_NYR_STATUS_FC_CALIBRATION_ALREADY_STARTED",
    "KORVI_NYR_STATUS_FC_CALIBRATION_NOT_STARTED",
    "KORVI_NYR_STATUS_FC_ALREADY_SUBSCRIBED",
    "KORVI_NYR_STATUS_FC_NOT_SUBSCRIBED",
    "KORVI_NYR_STATUS_FC_OPERATION_FAILED",
    "KORVI_NYR_STATUS_FC_CONFLICTING_API_INSTANCES",
    "KORVI_NYR_STATUS_FC_CALIBRATION_BUSY",
    "KORVI_NYR_STATUS_FC_CALLBACK_IN_PROGRESS",
    "KORVI_NYR_STATUS_FC_TOO_MANY_SUBSCRIBERS",
};

const int32_t first_fwupgrade_status_code = 400;
const char* const korvi_nyr_status_fwupgrade_strings[] = {
    "KORVI_NYR_STATUS_FWUPGRADE_INTERNAL",
    "KORVI_NYR_STATUS_FWUPGRADE_NOT_SUPPORTED",
    "KORVI_NYR_STATUS_FWUPGRADE_UNKNOWN_FIRMWARE_VERSION",
    "KORVI_NYR_STATUS_FWUPGRADE_CONNECTION_FAILED",
    "KORVI_NYR_STATUS_FWUPGRADE_INVALID_PARAMETER",
    "KORVI_NYR_STATUS_FWUPGRADE_PACKAGE_DEVICE_MISMATCH",
    "KORVI_NYR_STATUS_FWUPGRADE_PARSE_RESPONSE",
    "KORVI_NYR_STATUS_FWUPGRADE_OPERATION_FAILED",
    "KORVI_NYR_STATUS_FWUPGRADE_ALLOCATION_FAILED",
    "KORVI_NYR_STATUS_FWUPGRADE_FIRMWARE_NO_RESPONSE",
    "KORVI_NYR_STATUS_FWUPGRADE_DOWNGRADE_NOT_SUPPORTED",
};

const char* const korvi_nyr_eye_image_type_strings[] = {
    "KORVI_NYR_EYE_IMAGE_TYPE_FULL",
    "KORVI_NYR_EYE_IMAGE_TYPE_CROPPED",
    "KORVI_NYR_EYE_IMAGE_TYPE_UNKNOWN",
};

// Indexed by validity + 1.
const char* const korvi_nyr_calibration_eye_validity_strings[] = {
    "KORVI_NYR_CALIBRATION_EYE_VALIDITY_INVALID_AND_NOT_USED",
    "KORVI_NYR_CALIBRATION_EYE_VALIDITY_VALID_BUT_NOT_USED",
    "KORVI_NYR_CALIBRATION_EYE_VALIDITY_VALID_AND_USED",
    "KORVI_NYR_CALIBRATION_EYE_VALIDITY_UNKNOWN",
};

template <size_t N>
const char* entry_or_null(const char* const (&table)[N], int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(N)) return nullptr;
    return table[index];
}

}  // namespace

const char* convert_status_to_string(KorviNyrStatus status) {
    const char* name = entry_or_null(korvi_nyr_status_sdk_strings, status);
    if (name == nullptr)
        name = entry_or_null(korvi_nyr_status_fc_strings, int64_t(status) - first_fc_status_code);
    if (name == nullptr)
        name = entry_or_null(korvi_nyr_status_fwupgrade_strings,
                             int64_t(status) - first_fwupgrade_status_code);
    return name != nullptr ? name : korvi_nyr_status_unknown;
}

KorviNyrStatus convert_fc_error_code(int32_t fc_error) {
    if (fc_error == 0) return KORVI_NYR_STATUS_OK;
    if (fc_error == 1) return KORVI_NYR_STATUS_FC_INTERNAL;
    if (fc_error >= 3 && fc_error <= 7) return fc_error + 199;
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

KorviNyrCalibrationEyeValidity convert_fc_calibration_eye_validity(int32_t fc_validity) {
    if (fc_validity >= 0 && fc_validity <= 2) return fc_validity - 1;
    return KORVI_NYR_CALIBRATION_EYE_VALIDITY_UNKNOWN;
}

const char* convert_eye_image_type_to_string(KorviNyrEyeImageType type) {
    const char* name = entry_or_null(korvi_nyr_eye_image_type_strings, type);
    return name != nullptr ? name : "KORVI_NYR_EYE_IMAGE_TYPE_UNKNOWN";
}

const char* convert_calibration_eye_validity_to_string(KorviNyrCalibrationEyeValidity validity) {
    const char* name = entry_or_null(korvi_nyr_calibration_eye_validity_strings, int64_t(validity) + 1);
    return name != nullptr ? name : "KORVI_NYR_CALIBRATION_EYE_VALIDITY_UNKNOWN";
}
