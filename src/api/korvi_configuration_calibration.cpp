/*
 * Implements the calibration entry points on top of the tracker's calibration calls. Most steps go
 * through calibration_step, which runs the device entry checks, refuses any step before a
 * successful korvi_calibration_start, makes the tracker request and translates its error through
 * that step's calibration map. Start and apply use device_call directly. The device's
 * calibration_started flag is the shared state: a successful start sets it, a successful stop
 * clears it, and a step the device answers with not-started also clears it. Retrieve and parse
 * hand data to caller receivers, and parse needs only the api, not a device.
 */
#include "korvi_configuration.h"

#include "api_context.h"
#include "configuration.h"
#include "conversions.h"
#include "device.h"
#include "device_entry.h"
#include "failure_log.h"
#include "sif_lock.h"

namespace {

/* Records the device's calibration state in the cached status flag the state
 * query reports (API mutex held). */
void set_calibrating_status(korvi_device_t* device, bool calibrating) {
    // Only the status copy is taken under state_mutex; calibration_started relies on the API mutex
    // the caller already holds.
    device->calibration_started = calibrating;
    sif_scoped_lock state(device->state_mutex);
    device->status.flag_8 = calibrating ? 1 : 0;
}

/* The shape every calibration step but start and apply shares: the entry
 * checks, the API mutex, the eye selection (refused silently), the
 * not-started refusal, the request and its map; a device that answers it no
 * longer calibrates ends the engine's record too. */
template <typename Request>
korvi_error_t calibration_step(korvi_device_t* device, bool argument_ok, bool eyes_ok, const char* function,
                               calibration_map_t map, Request request) {
    // A refused entry returns before any calibration state is read, so a NULL device never reaches
    // calibration_started.
    device_entry entry(device, function, argument_ok);
    if (entry.refused()) {
        return entry.refusal();
    }
    // An eye selection that could not be converted is refused without logging, unlike the
    // not-started refusal below.
    if (!eyes_ok) {
        return KORVI_ERROR_INVALID_PARAMETER;
    }
    // A step called before start never reaches the tracker; for example, korvi_calibration_clear
    // on a fresh device returns CALIBRATION_NOT_STARTED and logs it.
    if (!device->calibration_started) {
        return KORVI_LOG_FAILURE(device->api, KORVI_ERROR_CALIBRATION_NOT_STARTED, function);
    }
    // The request only runs the tracker call; the map decides which engine error each tracker
    // error becomes for this step.
    const korvi_error_t result = calibration_result(map, request());
    // The device has left calibration on its own. Clearing the flag makes later steps fail
    // locally, and start can then be called again without ALREADY_STARTED. The status copy is left
    // as it is.
    if (result == KORVI_ERROR_CALIBRATION_NOT_STARTED) {
        device->calibration_started = false;
    }
    return KORVI_LOG_FAILURE(device->api, result, function);
}

}  // namespace

KORVI_EXPORT korvi_error_t korvi_calibration_start(korvi_device_t* device, korvi_enabled_eye_t eyes) {
    // The already-started check comes before the eye check, so a second start returns
    // ALREADY_STARTED whichever eyes are given.
    return device_call(device, "korvi_calibration_start", true, [=] {
        if (device->calibration_started) {
            return KORVI_ERROR_CALIBRATION_ALREADY_STARTED;
        }
        // Only both eyes can start a calibration; LEFT or RIGHT gives NOT_SUPPORTED without
        // calling the tracker.
        if (eyes != KORVI_ENABLED_EYE_BOTH) {
            return KORVI_ERROR_NOT_SUPPORTED;
        }
        const korvi_error_t result =
            calibration_result(CALIBRATION_MAP_START, tracker_calibration_start(device->tracker));
        // Both flags are set only on success, so after a failed start calibration_started stays
        // false and start can be retried.
        if (result == KORVI_ERROR_NO_ERROR) {
            set_calibrating_status(device, true);
        }
        return result;
    });
}

KORVI_EXPORT korvi_error_t korvi_calibration_stop(korvi_device_t* device) {
    return calibration_step(device, true, true, "korvi_calibration_stop", CALIBRATION_MAP_STOP, [device] {
        // Only a successful tracker stop clears both flags. Any other failure leaves calibration
        // running, so stop can be called again.
        const tracker_error_t error = tracker_calibration_stop(device->tracker);
        if (error == TRACKER_ERROR_NO_ERROR) {
            set_calibrating_status(device, false);
        }
        return error;
    });
}

KORVI_EXPORT korvi_error_t korvi_calibration_collect_data_2d(korvi_device_t* device, float x, float y) {
    return calibration_step(device, true, true, "korvi_calibration_collect_data_2d", CALIBRATION_MAP_COLLECT,
                            [=] { return tracker_calibration_add_point(device->tracker, x, y); });
}

KORVI_EXPORT korvi_error_t korvi_calibration_collect_data_3d(korvi_device_t* device, float x, float y, float z) {
    return calibration_step(device, true, true, "korvi_calibration_collect_data_3d", CALIBRATION_MAP_COLLECT,
                            [=] { return tracker_calibration_add_point_3d(device->tracker, x, y, z); });
}

KORVI_EXPORT korvi_error_t korvi_calibration_discard_data_2d(korvi_device_t* device, float x, float y) {
    return calibration_step(device, true, true, "korvi_calibration_discard_data_2d", CALIBRATION_MAP_DISCARD,
                            [=] { return tracker_calibration_remove_point(device->tracker, x, y); });
}

KORVI_EXPORT korvi_error_t korvi_calibration_discard_data_3d(korvi_device_t* device, float x, float y, float z) {
    return calibration_step(device, true, true, "korvi_calibration_discard_data_3d", CALIBRATION_MAP_DISCARD,
                            [=] { return tracker_calibration_remove_point_3d(device->tracker, x, y, z); });
}

KORVI_EXPORT korvi_error_t korvi_calibration_clear(korvi_device_t* device) {
    return calibration_step(device, true, true, "korvi_calibration_clear", CALIBRATION_MAP_CLEAR,
                            [=] { return tracker_calibration_clear(device->tracker); });
}

KORVI_EXPORT korvi_error_t korvi_calibration_compute_and_apply(korvi_device_t* device) {
    return calibration_step(device, true, true, "korvi_calibration_compute_and_apply", CALIBRATION_MAP_COMPUTE,
                            [=] { return tracker_calibration_compute_and_apply(device->tracker); });
}

KORVI_EXPORT korvi_error_t korvi_calibration_compute_and_apply_per_eye(korvi_device_t* device,
                                                                       korvi_enabled_eye_t* calibrated) {
    // A NULL calibrated pointer fails the argument check before the tracker is called; it is
    // written only when the tracker succeeds.
    return calibration_step(device, calibrated != NULL, true, "korvi_calibration_compute_and_apply_per_eye",
                            CALIBRATION_MAP_COMPUTE_PER_EYE, [=] {
                                tracker_enabled_eye_t eyes = TRACKER_ENABLED_EYE_BOTH;
                                const tracker_error_t error =
                                    tracker_calibration_compute_and_apply_per_eye(device->tracker, &eyes);
                                if (error == TRACKER_ERROR_NO_ERROR) {
                                    *calibrated = korvi_eye_from_tracker(eyes);
                                }
                                return error;
                            });
}

KORVI_EXPORT korvi_error_t korvi_calibration_collect_data_per_eye_2d(korvi_device_t* device, float x, float y,
                                                                     korvi_enabled_eye_t requested,
                                                                     korvi_enabled_eye_t* collected) {
    // The conversion runs before the entry checks, but its outcome is reported only after them.
    // With a NULL device and a bad eye value, the device refusal is what comes back.
    tracker_enabled_eye_t eyes = TRACKER_ENABLED_EYE_BOTH;
    const bool eyes_valid = tracker_eye_from_korvi(requested, &eyes);
    return calibration_step(device, collected != NULL, eyes_valid, "korvi_calibration_collect_data_per_eye_2d",
                            CALIBRATION_MAP_COLLECT_PER_EYE, [=] {
                                // collected is written only on success, so the caller's value is
                                // left untouched on any failure.
                                tracker_enabled_eye_t got = TRACKER_ENABLED_EYE_BOTH;
                                const tracker_error_t error =
                                    tracker_calibration_add_point_per_eye(device->tracker, x, y, eyes, &got);
                                if (error == TRACKER_ERROR_NO_ERROR) {
                                    *collected = korvi_eye_from_tracker(got);
                                }
                                return error;
                            });
}

KORVI_EXPORT korvi_error_t korvi_calibration_discard_data_per_eye_2d(korvi_device_t* device, float x, float y,
                                                                     korvi_enabled_eye_t eyes) {
    tracker_enabled_eye_t converted = TRACKER_ENABLED_EYE_BOTH;
    const bool eyes_valid = tracker_eye_from_korvi(eyes, &converted);
    return calibration_step(device, true, eyes_valid, "korvi_calibration_discard_data_per_eye_2d",
                            CALIBRATION_MAP_DISCARD_PER_EYE,
                            [=] { return tracker_calibration_remove_point_per_eye(device->tracker, x, y, converted); });
}

namespace {

// Carries the caller's receiver and user data through the tracker's single void pointer. It lives
// on the lambda's stack, so it is valid only during the retrieve call.
struct retrieve_forward_t {
    korvi_calibration_data_receiver receiver;
    void* user_data;
};

void forward_calibration_data(const void* data, uint64_t size, void* user) {
    const retrieve_forward_t* forward = static_cast<const retrieve_forward_t*>(user);
    // Narrows the tracker's 64-bit size to size_t before handing it on.
    forward->receiver(data, size_t(size), forward->user_data);
}

}  // namespace

KORVI_EXPORT korvi_error_t korvi_calibration_retrieve(korvi_device_t* device, korvi_calibration_data_receiver receiver,
                                                      void* user_data) {
    return device_call(device, "korvi_calibration_retrieve", receiver != NULL, [=] {
        retrieve_forward_t forward = {receiver, user_data};
        // Declared before the tracker call so that every receiver invocation runs with engine
        // calls refused.
        callback_in_progress_guard in_callback(device->api);
        // Retrieve does not require calibration_started and uses the plain error conversion, not a
        // calibration map.
        return korvi_error_from_tracker_error(
            tracker_calibration_retrieve(device->tracker, forward_calibration_data, &forward));
    });
}

KORVI_EXPORT korvi_error_t korvi_calibration_apply(korvi_device_t* device, const void* data, size_t size) {
    // A NULL blob or a size of zero fails the argument check, so the tracker never sees an empty
    // blob.
    return device_call(device, "korvi_calibration_apply", data != NULL && size != 0, [=] {
        return calibration_result(CALIBRATION_MAP_APPLY,
                                  tracker_calibration_apply(device->tracker, data, uint64_t(size)));
    });
}

KORVI_EXPORT korvi_error_t korvi_calibration_parse(korvi_api_t* api, const void* data, size_t size,
                                                   korvi_calibration_point_receiver receiver, void* user_data) {
    const char* function = "korvi_calibration_parse";
    // With no api there is nowhere to log, so this refusal is silent, unlike the ones below.
    if (api == NULL) {
        return KORVI_ERROR_INVALID_PARAMETER;
    }
    // Blobs shorter than 8 bytes are refused before any parsing starts.
    if (data == NULL || size < 8 || receiver == NULL) {
        return KORVI_LOG_FAILURE(api, KORVI_ERROR_INVALID_PARAMETER, function);
    }
    if (is_callback_in_progress(api)) {
        return KORVI_LOG_FAILURE(api, KORVI_ERROR_CALLBACK_IN_PROGRESS, function);
    }
    // The blob parser calls the receiver once for each point it reads; the function then returns
    // whatever result the parser gives.
    const korvi_error_t result =
        calibration_parse_blob(static_cast<const unsigned char*>(data), size, receiver, user_data);
    return KORVI_LOG_FAILURE(api, result, function);
}
