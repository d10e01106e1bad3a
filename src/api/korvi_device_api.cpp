/*
 * Exported lifecycle and pump calls for devices. Each one validates its arguments, refuses calls
 * made from inside an engine callback, and passes most failures through KORVI_LOG_FAILURE against
 * the device's or engine's API before handing off to the device layer. Some calls check with
 * device_entry_check and others with a device_entry object. Device-layer results are converted
 * into korvi codes, partly by explicit mapping tables in this file.
 */
#include "korvi_device.h"

#include "api_context.h"
#include "device.h"
#include "device_entry.h"
#include "failure_log.h"

// Keeps the public limit and the device layer's limit equal, so the checks below and
// wait_for_callbacks agree on how many devices one call may pass.
static_assert(KORVI_WAIT_MAX_DEVICES == DEVICE_WAIT_MAX_DEVICES, "the wait's device limit");

KORVI_EXPORT korvi_error_t korvi_device_create(korvi_api_t* api, const char* url, korvi_device_t** device) {
    // With no API there is nowhere to log, so this refusal is silent.
    if (api == NULL) {
        return KORVI_ERROR_INVALID_PARAMETER;
    }
    if (device == NULL) {
        return KORVI_LOG_FAILURE(api, KORVI_ERROR_INVALID_PARAMETER, "korvi_device_create");
    }
    if (is_callback_in_progress(api)) {
        return KORVI_LOG_FAILURE(api, KORVI_ERROR_CALLBACK_IN_PROGRESS, "korvi_device_create");
    }
    // The device-layer result is converted and passed through KORVI_LOG_FAILURE, and its value is
    // returned, success included.
    const device_error_t error = device_create(api, device, url);
    return KORVI_LOG_FAILURE(api, korvi_error_from_device_error(error), "korvi_device_create");
}

KORVI_EXPORT korvi_error_t korvi_device_destroy(korvi_device_t* device) {
    const korvi_error_t checked = device_entry_check(device, "korvi_device_destroy");
    if (checked != KORVI_ERROR_NO_ERROR) {
        return checked;
    }
    device_destroy(device);
    return KORVI_ERROR_NO_ERROR;
}

KORVI_EXPORT korvi_error_t korvi_wait_for_callbacks(korvi_engine_t* engine, int32_t device_count,
                                                    korvi_device_t* const* devices) {
    // With fewer than one device an engine is required; with one or more, the device array is
    // required. Example: count 2 with devices NULL fails here, unlogged, because no API is known
    // yet.
    if ((device_count < 1 && engine == NULL) || (device_count >= 1 && devices == NULL)) {
        return KORVI_ERROR_INVALID_PARAMETER;
    }
    korvi_api_t* api = engine != NULL ? engine->api : NULL;
    // The engine's API is preferred; otherwise the API of the first non-NULL device among at most
    // DEVICE_WAIT_MAX_DEVICES entries is used for logging.
    for (int32_t i = 0; api == NULL && i < device_count && i < DEVICE_WAIT_MAX_DEVICES; ++i) {
        api = devices[i] != NULL ? devices[i]->api : NULL;
    }
    // Zero and negative counts both become 0, meaning a wait on the engine alone.
    const int32_t count = device_count > 0 ? device_count : 0;
    // Example: a count of 6 is logged as an invalid parameter before any device is read.
    if (count > DEVICE_WAIT_MAX_DEVICES) {
        return KORVI_LOG_FAILURE(api, KORVI_ERROR_INVALID_PARAMETER, "korvi_wait_for_callbacks");
    }
    for (int32_t i = 0; i < count; ++i) {
        if (devices[i] == NULL) {
            return KORVI_LOG_FAILURE(api, KORVI_ERROR_INVALID_PARAMETER, "korvi_wait_for_callbacks");
        }
        // Every device must belong to the same API as the one chosen above, so devices from two
        // API instances cannot share a wait.
        if (devices[i]->api != api) {
            return KORVI_LOG_FAILURE(api, KORVI_ERROR_CONFLICTING_API_INSTANCES, "korvi_wait_for_callbacks");
        }
    }
    if (is_callback_in_progress(api)) {
        return KORVI_LOG_FAILURE(api, KORVI_ERROR_CALLBACK_IN_PROGRESS, "korvi_wait_for_callbacks");
    }
    const int waited = wait_for_callbacks(engine, count, devices, DEVICE_WAIT_TIMEOUT_US, api);
    // wait_for_callbacks returns 0 for data, 1 for a timeout, and any other value for a failure,
    // which is reported as KORVI_ERROR_INTERNAL.
    return waited == 0 ? KORVI_ERROR_NO_ERROR : waited == 1 ? KORVI_ERROR_TIMED_OUT : KORVI_ERROR_INTERNAL;
}

KORVI_EXPORT korvi_error_t korvi_device_process_callbacks(korvi_device_t* device) {
    const korvi_error_t checked = device_entry_check(device, "korvi_device_process_callbacks");
    if (checked != KORVI_ERROR_NO_ERROR) {
        return checked;
    }
    const device_error_t error = process_callbacks(device);
    // Only the connection and allocation failures keep their own names; every other device error
    // becomes KORVI_ERROR_INTERNAL.
    const korvi_error_t result = error == DEVICE_ERROR_NO_ERROR            ? KORVI_ERROR_NO_ERROR
                                 : error == DEVICE_ERROR_CONNECTION_FAILED ? KORVI_ERROR_CONNECTION_FAILED
                                 : error == DEVICE_ERROR_ALLOCATION_FAILED ? KORVI_ERROR_ALLOCATION_FAILED
                                                                           : KORVI_ERROR_INTERNAL;
    return KORVI_LOG_FAILURE(device->api, result, "korvi_device_process_callbacks");
}

KORVI_EXPORT korvi_error_t korvi_device_clear_callback_buffers(korvi_device_t* device) {
    device_entry entry(device, "korvi_device_clear_callback_buffers", true);
    if (entry.refused()) {
        return entry.refusal();
    }
    clear_callback_buffers(device);
    return KORVI_ERROR_NO_ERROR;
}

KORVI_EXPORT korvi_error_t korvi_device_reconnect(korvi_device_t* device) {
    device_entry entry(device, "korvi_device_reconnect", true);
    if (entry.refused()) {
        return entry.refusal();
    }
    // The device layer's korvi result is returned as is; this function adds no log line of its
    // own.
    return device_reconnect(device);
}

KORVI_EXPORT korvi_error_t korvi_update_timesync(korvi_device_t* device) {
    device_entry entry(device, "korvi_update_timesync", true);
    if (entry.refused()) {
        return entry.refusal();
    }
    tracker_timesync_t sample;
    // The sample is only a place for the tracker to write and is not read here; only the status is
    // used.
    const tracker_error_t error = tracker_timesync(device->tracker, &sample);
    // Only an operation failure keeps its name; every other tracker error becomes
    // KORVI_ERROR_INTERNAL before it is logged.
    const korvi_error_t result = error == TRACKER_ERROR_NO_ERROR           ? KORVI_ERROR_NO_ERROR
                                 : error == TRACKER_ERROR_OPERATION_FAILED ? KORVI_ERROR_OPERATION_FAILED
                                                                           : KORVI_ERROR_INTERNAL;
    return KORVI_LOG_FAILURE(device->api, result, "korvi_update_timesync");
}
