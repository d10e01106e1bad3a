#ifndef KORVI_NYR_TASK_CALL_H
#define KORVI_NYR_TASK_CALL_H

/* Runs a piece of work on a tracker's task thread and waits for its status:
 * the shape shared by the settings and calibration functions. */

#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_lifecycle_internal.h"
#include "korvi_nyr_status.h"
#include "korvi_nyr_trackers_internal.h"

/* `work(tracker, device)` runs once the tracker is connected; a missing
 * engine device answers the connection failure. */
template <typename Work>
KorviNyrStatus run_on_task_thread(KorviNyrEyeTracker* eyetracker, Work work) {
    eyetracker_function_t trampoline = [](KorviNyrEyeTracker* tracker, korvi_device_t** device,
                                          void* argument) -> KorviNyrStatus {
        if (device == nullptr || *device == nullptr) return KORVI_NYR_STATUS_FC_CONNECTION_FAILED;
        return (*static_cast<Work*>(argument))(tracker, *device);
    };
    return eyetracker_call(eyetracker, trampoline, &work, 1);
}

/* 16 before initialisation, else 0: the first check of every entry point. */
inline KorviNyrStatus check_initialized() {
    return korvi_nyr_is_initialized() ? KORVI_NYR_STATUS_OK : KORVI_NYR_STATUS_NOT_INITIALIZED;
}

/* Whether the tracker's serial number (property 2) begins with `prefix`. */
bool serial_number_begins_with(KorviNyrEyeTracker* eyetracker, const char* prefix);

#endif
