// The lens configuration of head-mounted devices.
#include "korvi_lens_configuration.h"

#include <string.h>

#include "device_entry.h"

// Checks only that the two records are the same size; the calls below still copy field by field in
// both directions instead of relying on the layout.
static_assert(sizeof(korvi_lens_configuration_t) == sizeof(tracker_lens_configuration_t), "lens record layout");

namespace {

/* Only the device's refusal of the request keeps its own name. */
korvi_error_t lens_result(tracker_error_t error) {
    // Every tracker error except TRACKER_ERROR_NOT_SUPPORTED is converted by
    // device_result_keeping, and that one becomes KORVI_ERROR_NOT_SUPPORTED.
    return device_result_keeping(error, TRACKER_ERROR_NOT_SUPPORTED, KORVI_ERROR_NOT_SUPPORTED);
}

}  // namespace

KORVI_EXPORT korvi_error_t korvi_get_lens_configuration(korvi_device_t* device, korvi_lens_configuration_t* lens) {
    return device_call(device, "korvi_get_lens_configuration", lens != NULL, [&] {
        tracker_lens_configuration_t local;
        // Zeroed first, so any field the tracker leaves unwritten reads as 0 and not as stack
        // garbage.
        memset(&local, 0, sizeof local);
        const korvi_error_t result = lens_result(tracker_get_lens_configuration(device->tracker, &local));
        // The caller's record is written only on success, including a NOT_SUPPORTED refusal, which
        // leaves it untouched.
        if (result == KORVI_ERROR_NO_ERROR) {
            lens->left_x = local.left.x;
            lens->left_y = local.left.y;
            lens->left_z = local.left.z;
            lens->right_x = local.right.x;
            lens->right_y = local.right.y;
            lens->right_z = local.right.z;
        }
        return result;
    });
}

KORVI_EXPORT korvi_error_t korvi_set_lens_configuration(korvi_device_t* device,
                                                        const korvi_lens_configuration_t* lens) {
    return device_call(device, "korvi_set_lens_configuration", lens != NULL, [&] {
        tracker_lens_configuration_t local;
        local.left = {lens->left_x, lens->left_y, lens->left_z};
        local.right = {lens->right_x, lens->right_y, lens->right_z};
        // A value the link cannot carry is the caller's fault, not the
        // device's: refused before any request.
        if (!tracker_lens_configuration_fits(&local)) {
            return KORVI_ERROR_INVALID_PARAMETER;
        }
        return lens_result(tracker_set_lens_configuration(device->tracker, &local));
    });
}

KORVI_EXPORT korvi_error_t korvi_lens_configuration_writable(korvi_device_t* device, korvi_supported_t* writable) {
    return device_call(device, "korvi_lens_configuration_writable", writable != NULL, [&] {
        uint32_t value = 0;
        const tracker_error_t error = tracker_lens_configuration_writable(device->tracker, &value);
        // Tested before lens_result, so a device without the request reports success with 0
        // instead of KORVI_ERROR_NOT_SUPPORTED.
        if (error == TRACKER_ERROR_NOT_SUPPORTED) {
            // A device without the request cannot have its lenses set.
            *writable = 0;
            return KORVI_ERROR_NO_ERROR;
        }
        const korvi_error_t result = lens_result(error);
        // Only exactly 1 counts as writable; for example, a device value of 2 is reported as 0.
        if (result == KORVI_ERROR_NO_ERROR) {
            *writable = value == 1 ? 1 : 0;
        }
        return result;
    });
}
