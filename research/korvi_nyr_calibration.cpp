/*
 * Calibration entry points of the research layer, on top of the engine's korvi_calibration_*
 * calls. Every entry point first passes check_call: the layer must be initialised, and the tracker
 * and any required out-pointer must be present. It then hands a helper or lambda to
 * run_on_task_thread, which runs it with the tracker's device and returns its status. engine_call
 * is the shortcut for one engine call whose korvi_error_t is converted with convert_fc_error_code.
 * Blob retrieval and point reading share blob_receiver_t, which either measures or copies the
 * engine's blob through a callback; entering and leaving the mode also report a notification.
 */
#include "korvi_nyr_calibration.h"
#include "korvi_nyr_calibration_points_internal.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "korvi_configuration.h"
#include "korvi_nyr_check.h"
#include "korvi_nyr_lifecycle_internal.h"
#include "korvi_nyr_records.h"
#include "korvi_nyr_stream_errors.h"
#include "korvi_nyr_stream_errors_internal.h"
#include "korvi_nyr_task_call.h"
#include "korvi_nyr_trackers_internal.h"

namespace {

/* A calibration blob of this many bytes or fewer holds no calibration. */
const size_t kEmptyCalibrationSize = 8;
/* A display area is valid once one coordinate lies beyond this (strictly). */
const float kDisplayAreaLimit = 10.0f;

// True when at least one of the nine corner coordinates has magnitude above 10. An area with every
// coordinate in [-10, 10], such as an all-zero one, is invalid; e.g. top_left_x = -10.5 alone
// makes it valid.
bool display_area_valid(const korvi_display_area_t& area) {
    const float coordinates[9] = {area.top_left_x,    area.top_left_y,    area.top_left_z,
                                  area.top_right_x,   area.top_right_y,   area.top_right_z,
                                  area.bottom_left_x, area.bottom_left_y, area.bottom_left_z};
    for (float c : coordinates) {
        if (fabsf(c) > kDisplayAreaLimit) return true;
    }
    return false;
}

// Only the type is set; every other field of the notification is zeroed.
void notify(KorviNyrEyeTracker* eyetracker, KorviNyrNotificationType type) {
    KorviNyrNotification notification;
    memset(&notification, 0, sizeof notification);
    notification.type = type;
    report_notification(eyetracker, notification);
}

/* Receives a retrieved blob: copies it when it fits the buffer, notes an
 * overflow when a buffer too small was given, records the size in any case.
 * A missing buffer counts as capacity 0. */
struct blob_receiver_t {
    uint8_t* buffer;
    size_t capacity;
    size_t size;
    bool overflow;

    // Callback for korvi_calibration_retrieve, given the whole blob at once; user is the receiver.
    static void receive(const void* data, size_t size, void* user) {
        blob_receiver_t* self = static_cast<blob_receiver_t*>(user);
        const size_t capacity = self->buffer != nullptr ? self->capacity : 0;
        // Recorded before the room check, so a call without a buffer serves as a size query.
        self->size = size;
        if (capacity >= size) {
            if (size > 0) memcpy(self->buffer, data, size);
        } else if (capacity > 0) {
            self->overflow = true;
        }
    }
};

/* Task thread: the whole blob into `blob`. */
korvi_error_t retrieve_blob(korvi_device_t* device, std::vector<uint8_t>& blob) {
    // First pass with no buffer: it only measures the blob.
    blob_receiver_t query = {nullptr, 0, 0, false};
    korvi_error_t error = korvi_calibration_retrieve(device, blob_receiver_t::receive, &query);
    if (error != KORVI_ERROR_NO_ERROR) return error;
    blob.assign(query.size, 0);
    // The device may answer differently the second time: the receiver checks
    // the room again, and only what it copied is kept.
    blob_receiver_t fetch = {blob.data(), blob.size(), 0, false};
    error = korvi_calibration_retrieve(device, blob_receiver_t::receive, &fetch);
    // The blob was sized to the first answer, so an overflow here means the blob grew between the
    // two calls; it is reported as a failed operation and nothing is kept.
    if (error == KORVI_ERROR_NO_ERROR && fetch.overflow) error = KORVI_ERROR_OPERATION_FAILED;
    // A smaller second answer shrinks the vector to what was copied; on an error the vector keeps
    // the first pass's size and the caller must not use it.
    if (error == KORVI_ERROR_NO_ERROR) blob.resize(fetch.size);
    return error;
}

/* Task thread. */
KorviNyrStatus enter_calibration_mode(KorviNyrEyeTracker* eyetracker, korvi_device_t* device) {
    // Starts at 0, so if the query fills nothing the tracker is treated as lacking the 3-D
    // capability and its display area is checked.
    KorviNyrCapabilities capabilities = 0;
    eyetracker_get_capabilities(eyetracker, &capabilities);
    // Only trackers without 3-D calibration need a display area; a tracker with that capability
    // skips the check.
    if ((capabilities & KORVI_NYR_CAPABILITIES_CAN_DO_HMD_BASED_CALIBRATION) == 0) {
        korvi_display_area_t area;
        // A display area that cannot be read is not held against the start.
        if (korvi_get_display_area(device, &area) == KORVI_ERROR_NO_ERROR && !display_area_valid(area))
            return KORVI_NYR_STATUS_DISPLAY_AREA_NOT_VALID;
    }
    // Calibration always starts for both eyes here.
    korvi_error_t error = korvi_calibration_start(device, KORVI_ENABLED_EYE_BOTH);
    if (error == KORVI_ERROR_NO_ERROR) {
        // Sent as soon as the mode is entered, before the clear; if the clear fails, its error is
        // returned although the notification has already gone out.
        notify(eyetracker, KORVI_NYR_NOTIFICATION_CALIBRATION_MODE_ENTERED);
        error = korvi_calibration_clear(device);
    }
    return convert_fc_error_code(error);
}

/* Task thread. */
KorviNyrStatus get_calibration_points(korvi_device_t* device, KorviNyrCalibrationPoint* points, int32_t capacity,
                                      int32_t* count) {
    std::vector<uint8_t> blob;
    korvi_error_t error = retrieve_blob(device, blob);
    if (error != KORVI_ERROR_NO_ERROR) return convert_fc_error_code(error);
    // Parsing, counting, capacity checks and sorting are left to calibration_points_from_blob.
    return calibration_points_from_blob(fc_api_context, blob.data(), blob.size(), points, capacity, count);
}

/* The checks every calibration entry point starts with. */
template <typename... Pointers>
KorviNyrStatus check_call(KorviNyrEyeTracker* eyetracker, Pointers... required) {
    // Initialisation is checked first, so an uninitialised layer reports that status before any
    // tracker check.
    const KorviNyrStatus status = check_initialized();
    if (status != KORVI_NYR_STATUS_OK) return status;
    // The pointer pack is forwarded with its count; e.g. check_call(t, count) passes 1 and count,
    // while check_call(t) passes 0 and no pointers.
    return check_eyetracker(eyetracker, int(sizeof...(required)), static_cast<const void*>(required)...);
}

/* One engine call on the task thread, its result converted. */
template <typename Call>
KorviNyrStatus engine_call(KorviNyrEyeTracker* eyetracker, Call call) {
    // The reference capture of call relies on run_on_task_thread returning only after the lambda
    // has run, which the blocking rule of these functions states.
    return run_on_task_thread(eyetracker, [&call](KorviNyrEyeTracker*, korvi_device_t* device) -> KorviNyrStatus {
        return convert_fc_error_code(call(device));
    });
}

}  // namespace

KorviNyrStatus korvi_nyr_calibration_enter_calibration_mode(KorviNyrEyeTracker* eyetracker) {
    const KorviNyrStatus status = check_call(eyetracker);
    if (status != KORVI_NYR_STATUS_OK) return status;
    // The helper already has the signature run_on_task_thread expects, so no lambda is needed.
    return run_on_task_thread(eyetracker, enter_calibration_mode);
}

KorviNyrStatus korvi_nyr_calibration_leave_calibration_mode(KorviNyrEyeTracker* eyetracker) {
    const KorviNyrStatus status = check_call(eyetracker);
    if (status != KORVI_NYR_STATUS_OK) return status;
    return run_on_task_thread(eyetracker, [](KorviNyrEyeTracker* tracker, korvi_device_t* device) -> KorviNyrStatus {
        const korvi_error_t error = korvi_calibration_stop(device);
        // The notification is reported only when the engine stopped calibration without error.
        if (error == KORVI_ERROR_NO_ERROR) notify(tracker, KORVI_NYR_NOTIFICATION_CALIBRATION_MODE_LEFT);
        return convert_fc_error_code(error);
    });
}

KorviNyrStatus korvi_nyr_screen_based_calibration_collect_data(KorviNyrEyeTracker* eyetracker, float x, float y) {
    const KorviNyrStatus status = check_call(eyetracker);
    if (status != KORVI_NYR_STATUS_OK) return status;
    // x and y are captured by value and used on the task thread.
    return engine_call(eyetracker,
                       [=](korvi_device_t* device) { return korvi_calibration_collect_data_2d(device, x, y); });
}

KorviNyrStatus korvi_nyr_screen_based_calibration_discard_data(KorviNyrEyeTracker* eyetracker, float x, float y) {
    const KorviNyrStatus status = check_call(eyetracker);
    if (status != KORVI_NYR_STATUS_OK) return status;
    return engine_call(eyetracker,
                       [=](korvi_device_t* device) { return korvi_calibration_discard_data_2d(device, x, y); });
}

KorviNyrStatus korvi_nyr_screen_based_monocular_calibration_collect_data(KorviNyrEyeTracker* eyetracker, float x,
                                                                         float y, int32_t selected_eye,
                                                                         int32_t* eye_collected) {
    const KorviNyrStatus status = check_call(eyetracker, eye_collected);
    if (status != KORVI_NYR_STATUS_OK) return status;
    return engine_call(eyetracker, [=](korvi_device_t* device) {
        // Written back only on success; on an error *eye_collected keeps the caller's value.
        korvi_enabled_eye_t collected = KORVI_ENABLED_EYE_BOTH;
        const korvi_error_t error = korvi_calibration_collect_data_per_eye_2d(
            device, x, y, static_cast<korvi_enabled_eye_t>(selected_eye), &collected);
        if (error == KORVI_ERROR_NO_ERROR) *eye_collected = int32_t(collected);
        return error;
    });
}

KorviNyrStatus korvi_nyr_screen_based_monocular_calibration_discard_data(KorviNyrEyeTracker* eyetracker, float x,
                                                                         float y, int32_t selected_eye) {
    const KorviNyrStatus status = check_call(eyetracker);
    if (status != KORVI_NYR_STATUS_OK) return status;
    return engine_call(eyetracker, [=](korvi_device_t* device) {
        return korvi_calibration_discard_data_per_eye_2d(device, x, y, static_cast<korvi_enabled_eye_t>(selected_eye));
    });
}

KorviNyrStatus korvi_nyr_hmd_based_calibration_collect_data(KorviNyrEyeTracker* eyetracker, float x, float y, float z) {
    const KorviNyrStatus status = check_call(eyetracker);
    if (status != KORVI_NYR_STATUS_OK) return status;
    return engine_call(eyetracker,
                       [=](korvi_device_t* device) { return korvi_calibration_collect_data_3d(device, x, y, z); });
}

KorviNyrStatus korvi_nyr_calibration_compute_and_apply(KorviNyrEyeTracker* eyetracker) {
    const KorviNyrStatus status = check_call(eyetracker);
    if (status != KORVI_NYR_STATUS_OK) return status;
    // Compute and apply need no arguments beyond the device.
    return engine_call(eyetracker, [](korvi_device_t* device) { return korvi_calibration_compute_and_apply(device); });
}

KorviNyrStatus korvi_nyr_monocular_calibration_compute_and_apply(KorviNyrEyeTracker* eyetracker,
                                                                 int32_t* eye_calibrated) {
    const KorviNyrStatus status = check_call(eyetracker, eye_calibrated);
    if (status != KORVI_NYR_STATUS_OK) return status;
    return engine_call(eyetracker, [=](korvi_device_t* device) {
        korvi_enabled_eye_t calibrated = KORVI_ENABLED_EYE_BOTH;
        // Starts at both eyes; *eye_calibrated is written only when the engine reports no error.
        const korvi_error_t error = korvi_calibration_compute_and_apply_per_eye(device, &calibrated);
        if (error == KORVI_ERROR_NO_ERROR) *eye_calibrated = int32_t(calibrated);
        return error;
    });
}

KorviNyrStatus korvi_nyr_screen_based_calibration_get_calibration_points(KorviNyrEyeTracker* eyetracker,
                                                                         KorviNyrCalibrationPoint* points,
                                                                         int32_t capacity, int32_t* count) {
    const KorviNyrStatus status = check_call(eyetracker, count);
    if (status != KORVI_NYR_STATUS_OK) return status;
    *count = 0;
    // points, capacity and count are captured by value; count is a pointer, so the parsed count
    // goes straight to the caller's variable.
    return run_on_task_thread(eyetracker, [=](KorviNyrEyeTracker*, korvi_device_t* device) -> KorviNyrStatus {
        return get_calibration_points(device, points, capacity, count);
    });
}

KorviNyrStatus korvi_nyr_retrieve_calibration_data(KorviNyrEyeTracker* eyetracker, uint8_t* data, size_t capacity,
                                                   size_t* size) {
    const KorviNyrStatus status = check_call(eyetracker, size);
    if (status != KORVI_NYR_STATUS_OK) return status;
    *size = 0;
    return run_on_task_thread(eyetracker, [=](KorviNyrEyeTracker*, korvi_device_t* device) -> KorviNyrStatus {
        blob_receiver_t receiver = {data, capacity, 0, false};
        const korvi_error_t error = korvi_calibration_retrieve(device, blob_receiver_t::receive, &receiver);
        *size = receiver.size > kEmptyCalibrationSize ? receiver.size : 0;
        // Overflow wins over the engine's status. E.g. capacity 100 and a 120-byte blob give *size
        // 120 and buffer too small. A size query (no data or capacity 0) gets the engine's status
        // with *size set.
        return receiver.overflow ? KORVI_NYR_STATUS_BUFFER_TOO_SMALL : convert_fc_error_code(error);
    });
}

KorviNyrStatus korvi_nyr_apply_calibration_data(KorviNyrEyeTracker* eyetracker, const uint8_t* data, size_t size) {
    // Only data is required; size, 0 included, goes to the engine as given.
    const KorviNyrStatus status = check_call(eyetracker, data);
    if (status != KORVI_NYR_STATUS_OK) return status;
    return engine_call(eyetracker, [=](korvi_device_t* device) { return korvi_calibration_apply(device, data, size); });
}
