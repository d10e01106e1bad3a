#ifndef KORVI_CONFIGURATION_CALL_INTERNAL_H
#define KORVI_CONFIGURATION_CALL_INTERNAL_H

/* The shape of the plain configuration calls: entry checks, the API mutex,
 * one request through the tracker map, a logged failure. */

#include "configuration.h"
#include "device.h"
#include "failure_log.h"
#include "sif_lock.h"

template <typename Request>
korvi_error_t configuration_call(korvi_device_t* device, bool argument_ok, const char* function, Request request) {
    const korvi_error_t checked = configuration_entry_check(device, argument_ok, function);
    if (checked != KORVI_ERROR_NO_ERROR) {
        return checked;
    }
    sif_scoped_lock api(device->api_mutex);
    return KORVI_LOG_FAILURE(device->api, request(), function);
}

#endif
