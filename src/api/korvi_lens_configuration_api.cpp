#include "korvi_lens_configuration.h"

#include "configuration_call_internal.h"

namespace {

/* The lens calls map only connection loss to a connection failure; an
 * internal tracker fault stays internal. */
korvi_error_t lens_result(tracker_error_t error) {
    switch (error) {
        case TRACKER_ERROR_NO_ERROR: return KORVI_ERROR_NO_ERROR;
        case TRACKER_ERROR_NOT_SUPPORTED: return KORVI_ERROR_NOT_SUPPORTED;
        case TRACKER_ERROR_CONNECTION_FAILED:
        case TRACKER_ERROR_FIRMWARE_NO_RESPONSE: return KORVI_ERROR_CONNECTION_FAILED;
        default: return KORVI_ERROR_INTERNAL;
    }
}

}  // namespace

KORVI_EXPORT korvi_error_t korvi_get_lens_configuration(korvi_device_t* device, korvi_lens_configuration_t* lens) {
    return configuration_call(device, lens != NULL, "korvi_get_lens_configuration", [=] {
        tracker_lens_configuration_t local;
        const tracker_error_t error = tracker_get_lens_configuration(device->tracker, &local);
        if (error == TRACKER_ERROR_NO_ERROR) {
            *lens = {local.left.x, local.left.y, local.left.z, local.right.x, local.right.y, local.right.z};
        }
        return lens_result(error);
    });
}

KORVI_EXPORT korvi_error_t korvi_set_lens_configuration(korvi_device_t* device,
                                                        const korvi_lens_configuration_t* lens) {
    return configuration_call(device, lens != NULL, "korvi_set_lens_configuration", [=] {
        tracker_lens_configuration_t local;
        local.left = {lens->left_x, lens->left_y, lens->left_z};
        local.right = {lens->right_x, lens->right_y, lens->right_z};
        return lens_result(tracker_set_lens_configuration(device->tracker, &local));
    });
}

KORVI_EXPORT korvi_error_t korvi_lens_configuration_writable(korvi_device_t* device, korvi_supported_t* writable) {
    return configuration_call(device, writable != NULL, "korvi_lens_configuration_writable", [=] {
        uint32_t value = 0;
        const tracker_error_t error = tracker_lens_configuration_writable(device->tracker, &value);
        if (error == TRACKER_ERROR_NOT_SUPPORTED) {
            *writable = 0;
            return KORVI_ERROR_NO_ERROR;
        }
        if (error == TRACKER_ERROR_NO_ERROR) {
            *writable = value == 1 ? 1 : 0;
        }
        return lens_result(error);
    });
}
