// What the device reports to the engine service, the count of streams made
// from gaze data, the subscription slots and reconnection.
#include "api_context.h"
#include "device.h"
#include "failure_log.h"
#include "service_protocol.h"
#include "sif_lock.h"

// Without a services connection this returns SERVICES_ERROR_NOT_AVAILABLE and makes no call.
// Otherwise both lists and counts are passed through unchanged.
services_error_t notify_stream_status(korvi_device_t* device, const int32_t* started, int32_t started_count,
                                      const int32_t* stopped, int32_t stopped_count) {
    if (!device->services_connected) {
        return SERVICES_ERROR_NOT_AVAILABLE;
    }
    return services_notify_stream_status(&device->services, started, started_count, stopped, stopped_count);
}

// This and notify_stream_stopped send a one-element list and an empty other list.
services_error_t notify_stream_started(korvi_device_t* device, int32_t stream) {
    return notify_stream_status(device, &stream, 1, NULL, 0);
}

services_error_t notify_stream_stopped(korvi_device_t* device, int32_t stream) {
    return notify_stream_status(device, NULL, 0, &stream, 1);
}

services_error_t notify_current_streams_status(korvi_device_t* device, bool started) {
    if (!device->services_connected) {
        return SERVICES_ERROR_NOT_AVAILABLE;
    }
    struct slot_stream {
        device_slot_t slot;
        int32_t stream;
    };
    static const slot_stream kOwnStreams[] = {
        {DEVICE_SLOT_USER_PRESENCE, FCSP_STREAM_USER_PRESENCE},
        {DEVICE_SLOT_IMAGE, FCSP_STREAM_IMAGE},
        {DEVICE_SLOT_CLEAN_IR, FCSP_STREAM_CLEAN_IR_IMAGE},
        {DEVICE_SLOT_WEARABLE_DATA, FCSP_STREAM_WEARABLE_DATA},
        {DEVICE_SLOT_DIAGNOSTICS_IMAGE, FCSP_STREAM_DIAGNOSTICS_IMAGE},
        {DEVICE_SLOT_DIGITAL_SYNCPORT, FCSP_STREAM_DIGITAL_SYNCPORT},
    };
    static const slot_stream kGazeStreams[] = {
        {DEVICE_SLOT_FOVEATED_GAZE_POINT, FCSP_STREAM_FOVEATED_GAZE_POINT},
        {DEVICE_SLOT_GAZE_RAW, FCSP_STREAM_GAZE_RAW},
        {DEVICE_SLOT_GAZE_POINT, FCSP_STREAM_GAZE_POINT},
        {DEVICE_SLOT_GAZE_ORIGIN, FCSP_STREAM_GAZE_ORIGIN},
        {DEVICE_SLOT_EYE_POSITION_NORMALIZED, FCSP_STREAM_EYE_POSITION_NORMALIZED},
        {DEVICE_SLOT_GAZE_DATA, FCSP_STREAM_GAZE_DATA},
    };
    // At most 13 entries can be written (6 own, 6 gaze and head pose), so DEVICE_SLOT_COUNT must
    // be at least 13.
    int32_t streams[DEVICE_SLOT_COUNT];
    int32_t count = 0;
    {
        // The slots are read under callback_mutex, the same mutex device_set_slot takes, so the
        // list matches one consistent set of callbacks.
        sif_scoped_lock callbacks(device->callback_mutex);
        for (const slot_stream& s : kOwnStreams) {
            if (device->slots[s.slot].callback != NULL) {
                streams[count++] = s.stream;
            }
        }
        // Gaze-derived streams count only while gaze is running for someone, that is while
        // need_gaze is above zero.
        if (device->need_gaze > 0) {
            for (const slot_stream& s : kGazeStreams) {
                if (device->slots[s.slot].callback != NULL) {
                    streams[count++] = s.stream;
                }
            }
        }
        if (device->slots[DEVICE_SLOT_HEAD_POSE].callback != NULL) {
            streams[count++] = FCSP_STREAM_HEAD_POSE;
        }
    }
    // With no subscribed streams this reports success without contacting the service.
    if (count == 0) {
        return SERVICES_ERROR_NO_ERROR;
    }
    return started ? notify_stream_status(device, streams, count, NULL, 0)
                   : notify_stream_status(device, NULL, 0, streams, count);
}

tracker_error_t increment_need_gaze(korvi_device_t* device) {
    // Only the 0→1 transition starts gaze. Example: need_gaze going from 2 to 3 returns no error
    // without calling the tracker.
    if (device->need_gaze.fetch_add(1) + 1 != 1) {
        return TRACKER_ERROR_NO_ERROR;
    }
    {
        sif_scoped_lock buffer(device->buffer_mutex);
        // The presence warm-up is reset under the buffer mutex before the tracker starts, so it is
        // in place before the first gaze record arrives.
        device->presence.warmup = PRESENCE_WARMUP_RECORDS;
    }
    return tracker_gaze_start(device->tracker);
}

tracker_error_t decrement_need_gaze(korvi_device_t* device) {
    // A decrement below zero is undone and reported as TRACKER_ERROR_INTERNAL. Only the 1→0
    // transition stops gaze.
    const int32_t now = device->need_gaze.fetch_sub(1) - 1;
    if (now < 0) {
        device->need_gaze.fetch_add(1);
        return TRACKER_ERROR_INTERNAL;
    }
    return now == 0 ? tracker_gaze_stop(device->tracker) : TRACKER_ERROR_NO_ERROR;
}

void device_set_slot(korvi_device_t* device, device_slot_t slot, device_any_callback_t callback, void* user_data) {
    sif_scoped_lock callbacks(device->callback_mutex);
    device_set_slot_locked(device, slot, callback, user_data);
}

void device_set_slot_locked(korvi_device_t* device, device_slot_t slot, device_any_callback_t callback, void* user_data)
    KORVI_REQUIRES(device->callback_mutex) {
    device->slots[slot].callback = callback;
    // Clearing a callback also clears its user_data, so a slot never keeps a stale pointer.
    device->slots[slot].user_data = callback != NULL ? user_data : NULL;
    if (slot == DEVICE_SLOT_DIGITAL_SYNCPORT) {
        device->syncport_subscribed = callback != NULL;
        if (callback == NULL) {
            // Unsubscribing forgets the last syncport value under the buffer mutex, where
            // receive_gaze_data reads it. The lock order here is callback, then buffer.
            sif_scoped_lock buffer(device->buffer_mutex);
            device->syncport.has_last = false;
        }
    }
}

void device_reset_presence(korvi_device_t* device) {
    sif_scoped_lock buffer(device->buffer_mutex);
    // Both presence states are set to -1, the same value for the last reported state and the
    // derivation state.
    device->last_presence_state = -1;
    device->presence.state = -1;
}

korvi_error_t device_reconnect(korvi_device_t* device) {
    // The counter grows on every attempt and drops back to 0 only on success. Stopped streams are
    // reported to the service only on the first failure of a run.
    ++device->reconnect_attempts;
    const tracker_error_t reconnected = tracker_reconnect(device->tracker, restart_after_reconnect, device);
    if (reconnected != TRACKER_ERROR_NO_ERROR) {
        const bool connection =
            reconnected == TRACKER_ERROR_CONNECTION_FAILED || reconnected == TRACKER_ERROR_FIRMWARE_NO_RESPONSE;
        if (device->reconnect_attempts == 1) {
            notify_current_streams_status(device, false);
        }
        return KORVI_LOG_FAILURE(device->api, connection ? KORVI_ERROR_CONNECTION_FAILED : KORVI_ERROR_INTERNAL,
                                 "korvi_device_reconnect");
    }
    // Only a connection that stands ends the run of failed attempts.
    device->reconnect_attempts = 0;
    // The services link is reconnected only if it existed. After it succeeds, the current streams
    // are reported started again.
    if (!device->services_connected) {
        return KORVI_ERROR_NO_ERROR;
    }
    if (services_reconnect(&device->services) != SERVICES_ERROR_NO_ERROR) {
        return KORVI_LOG_FAILURE(device->api, KORVI_ERROR_CONNECTION_FAILED, "korvi_device_reconnect");
    }
    notify_current_streams_status(device, true);
    return KORVI_ERROR_NO_ERROR;
}
