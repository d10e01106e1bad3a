#ifndef KORVI_DEVICE_ENTRY_H
#define KORVI_DEVICE_ENTRY_H

/* The shape the device's query and request entry points share, written once:
 * a NULL device is an invalid parameter (not logged, there is no sink); a
 * failed argument check a logged invalid parameter; then the callback refusal
 * of device_entry_check, the API mutex and the work, whose non-zero result is
 * logged once under the entry point's name. */

#include "device.h"
#include "failure_log.h"
#include "sif_lock.h"

template <typename Work>
korvi_error_t device_call(korvi_device_t* device, const char* function, bool arguments_valid, Work&& work) {
    if (device == NULL) {
        return KORVI_ERROR_INVALID_PARAMETER;
    }
    if (!arguments_valid) {
        return KORVI_LOG_FAILURE(device->api, KORVI_ERROR_INVALID_PARAMETER, function);
    }
    const korvi_error_t checked = device_entry_check(device, function);
    if (checked != KORVI_ERROR_NO_ERROR) {
        return checked;
    }
    sif_scoped_lock api(device->api_mutex);
    return KORVI_LOG_FAILURE(device->api, work(), function);
}

/* The map of the requests that name one device refusal as it is (`kept`
 * becomes `kept_as`): a lost device is a connection failure, anything else
 * internal. */
inline korvi_error_t device_result_keeping(tracker_error_t error, tracker_error_t kept, korvi_error_t kept_as) {
    if (error == TRACKER_ERROR_NO_ERROR) {
        return KORVI_ERROR_NO_ERROR;
    }
    if (error == kept) {
        return kept_as;
    }
    return error == TRACKER_ERROR_CONNECTION_FAILED || error == TRACKER_ERROR_FIRMWARE_NO_RESPONSE
               ? KORVI_ERROR_CONNECTION_FAILED
               : KORVI_ERROR_INTERNAL;
}

#endif
