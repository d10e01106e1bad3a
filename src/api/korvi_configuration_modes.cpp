/*
 * Implements time sync and the illumination-mode and face-type settings. Illumination calls branch
 * on the low-blink capability check. On such models the mode is the tracker's low-blink switch,
 * shown to callers under two fixed names; on other models mode names pass straight to the tracker.
 * Name listings run through list_names, so receivers are called with engine calls refused, and
 * through name_forward_t, which carries the caller's receiver and user data. Timesync and
 * face-type calls use device_call, while the illumination calls use device_entry directly and
 * return early from several branches.
 */
#include "korvi_configuration.h"

#include <string.h>

#include "api_context.h"
#include "capabilities.h"
#include "configuration.h"
#include "conversions.h"
#include "device.h"
#include "device_entry.h"
#include "failure_log.h"

namespace {

// These are the only names used on low-blink models. The comparison with kLowblinkMode uses
// strcmp, so it is exact and case-sensitive.
const char kDefaultMode[] = "Default";
const char kLowblinkMode[] = "LOWBLINK";

struct name_forward_t {
    korvi_name_receiver receiver;
    void* user_data;
};

void forward_name(const char* name, void* user) {
    const name_forward_t* forward = static_cast<const name_forward_t*>(user);
    forward->receiver(name, forward->user_data);
}

// Receiver for the probe listing; it discards every name.
void ignore_name(const char*, void*) {}

/* Whether the device is of a model whose illumination mode is its low-blink
 * switch: the capability rule table's list. */
bool device_is_lowblink_model(korvi_device_t* device) KORVI_REQUIRES(device->api_mutex) {
    // Any failure of the capability query counts as not low-blink, so the device falls back to the
    // plain illumination-mode calls.
    korvi_supported_t supported = 0;
    return supports_lowblinkmode(device, &supported) == KORVI_ERROR_NO_ERROR && supported == 1;
}

/* Lists names through `list` with engine calls refused in the receiver (API
 * mutex held). */
template <typename List>
tracker_error_t list_names(korvi_device_t* device, List list, tracker_text_receiver_t receiver, void* user) {
    callback_in_progress_guard in_callback(device->api);
    return list(device->tracker, receiver, user);
}

// Copies the terminating NUL too. Both fixed names, at most 9 bytes, fit in a KORVI_MODE_NAME_SIZE
// buffer.
void copy_mode_name(char* out, const char* name) { memcpy(out, name, strlen(name) + 1); }

}  // namespace

KORVI_EXPORT korvi_error_t korvi_timesync(korvi_device_t* device, korvi_timesync_t* timesync) {
    return device_call(device, "korvi_timesync", timesync != NULL, [=] {
        tracker_timesync_t local;
        const tracker_error_t error = tracker_timesync(device->tracker, &local);
        // The caller's struct is written only on success; the tracker's tracker_time becomes
        // device_time.
        if (error == TRACKER_ERROR_NO_ERROR) {
            timesync->system_request_time = local.system_request_time;
            timesync->system_response_time = local.system_response_time;
            timesync->device_time = local.tracker_time;
        }
        return korvi_error_from_tracker_error(error);
    });
}

KORVI_EXPORT korvi_error_t korvi_enumerate_illumination_modes(korvi_device_t* device, korvi_name_receiver receiver,
                                                              void* user_data) {
    const char* function = "korvi_enumerate_illumination_modes";
    device_entry entry(device, function, receiver != NULL);
    if (entry.refused()) {
        return entry.refusal();
    }
    name_forward_t forward = {receiver, user_data};
    // On other models a single listing is forwarded directly, and its error is logged and
    // returned.
    if (!device_is_lowblink_model(device)) {
        const tracker_error_t error = list_names(device, tracker_enumerate_illumination_modes, forward_name, &forward);
        return KORVI_LOG_FAILURE(device->api, korvi_error_from_tracker_error(error), function);
    }
    // A low-blink device that refuses the listing has the two fixed modes.
    // The listing is tried first without delivering, so the receiver sees
    // one list or the other, never names of both.
    tracker_error_t error = list_names(device, tracker_enumerate_illumination_modes, ignore_name, NULL);
    // Only a successful probe is repeated with delivery, so the names come from the tracker.
    if (error == TRACKER_ERROR_NO_ERROR) {
        error = list_names(device, tracker_enumerate_illumination_modes, forward_name, &forward);
        return KORVI_LOG_FAILURE(device->api, korvi_error_from_tracker_error(error), function);
    }
    // The guard covers these direct receiver calls just as list_names covers tracker-driven ones.
    // The probe's error is dropped, and the call reports NO_ERROR.
    callback_in_progress_guard in_callback(device->api);
    receiver(kDefaultMode, user_data);
    receiver(kLowblinkMode, user_data);
    return KORVI_ERROR_NO_ERROR;
}

KORVI_EXPORT korvi_error_t korvi_set_illumination_mode(korvi_device_t* device, const char* mode) {
    const char* function = "korvi_set_illumination_mode";
    device_entry entry(device, function, mode != NULL);
    if (entry.refused()) {
        return entry.refusal();
    }
    // On a low-blink model, any name other than LOWBLINK turns the switch off: "Default" and an
    // unknown string both call set_lowblinkmode with 0. On other models LOWBLINK is refused as
    // NOT_SUPPORTED.
    const bool lowblink = strcmp(mode, kLowblinkMode) == 0;
    tracker_error_t error;
    if (device_is_lowblink_model(device)) {
        error = tracker_set_lowblinkmode(device->tracker, lowblink ? 1 : 0);
    } else if (lowblink) {
        return KORVI_LOG_FAILURE(device->api, KORVI_ERROR_NOT_SUPPORTED, function);
    } else {
        error = tracker_set_illumination_mode(device->tracker, mode);
    }
    return KORVI_LOG_FAILURE(device->api, korvi_error_from_tracker_error(error), function);
}

KORVI_EXPORT korvi_error_t korvi_get_illumination_mode(korvi_device_t* device, char* mode) {
    const char* function = "korvi_get_illumination_mode";
    device_entry entry(device, function, mode != NULL);
    if (entry.refused()) {
        return entry.refusal();
    }
    tracker_error_t error;
    // Any non-zero switch value reads as LOWBLINK. On failure mode is left untouched.
    if (device_is_lowblink_model(device)) {
        uint32_t on = 0;
        error = tracker_get_lowblinkmode(device->tracker, &on);
        if (error == TRACKER_ERROR_NO_ERROR) {
            copy_mode_name(mode, on != 0 ? kLowblinkMode : kDefaultMode);
        }
    } else {
        // The tracker writes straight into the caller's buffer.
        error = tracker_get_illumination_mode(device->tracker, mode);
    }
    return KORVI_LOG_FAILURE(device->api, korvi_error_from_tracker_error(error), function);
}

KORVI_EXPORT korvi_error_t korvi_enumerate_face_types(korvi_device_t* device, korvi_name_receiver receiver,
                                                      void* user_data) {
    return device_call(device, "korvi_enumerate_face_types", receiver != NULL, [=] {
        name_forward_t forward = {receiver, user_data};
        return korvi_error_from_tracker_error(list_names(device, tracker_enumerate_face_types, forward_name, &forward));
    });
}

KORVI_EXPORT korvi_error_t korvi_set_face_type(korvi_device_t* device, const char* face_type) {
    return device_call(device, "korvi_set_face_type", face_type != NULL, [=] {
        const tracker_error_t error = tracker_set_face_type(device->tracker, face_type);
        // A bad-state answer is reported as OPERATION_FAILED; every other error goes through the
        // usual conversion.
        return error == TRACKER_ERROR_BAD_STATE ? KORVI_ERROR_OPERATION_FAILED : korvi_error_from_tracker_error(error);
    });
}

KORVI_EXPORT korvi_error_t korvi_get_face_type(korvi_device_t* device, char* face_type) {
    return device_call(device, "korvi_get_face_type", face_type != NULL, [=] {
        // The tracker fills the caller's buffer directly, without a local copy.
        return korvi_error_from_tracker_error(tracker_get_face_type(device->tracker, face_type));
    });
}
