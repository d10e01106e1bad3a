// The connection step: runs on the connecting thread inside tracker_create
// (on_connected_init) or tracker_reconnect (restart_after_reconnect), where
// tracker requests take no tracker lock. Requests go into local records that
// are copied in under the state mutex afterwards, so a notification delivered
// during a request (its receiver takes the state mutex) cannot block it.
#include <string.h>

#include "device.h"
#include "sif_lock.h"

namespace {

// Local copy of what read_device gathers with no device mutex held; store_device later moves it
// into the device under the state mutex in one step, so readers never see a half-filled
// connection.
struct connection_state {
    tracker_device_info_t device_info;
    tracker_device_status_t status;
    bool status_valid;
    tracker_capabilities_t capabilities;
    bool capabilities_valid;
    // Counts every enumerated type, even past the array's end, so read_device can tell an
    // overflowing list from a full one.
    int32_t stream_type_count;
    tracker_stream_type_t stream_types[DEVICE_STREAM_TYPES_SIZE];
    int32_t presence_source;
    int32_t syncport_source;
    tracker_display_area_t display_area;
};

// Enumeration callback for read_device. It keeps the first DEVICE_STREAM_TYPES_SIZE types and
// counts all of them. When the device offers the presence or sync port stream, it switches that
// source to the stream, overriding the derived source read_device set before enumerating.
void stream_type_enumeration(const tracker_stream_type_t* type, void* user_data) {
    connection_state* state = static_cast<connection_state*>(user_data);
    if (state->stream_type_count < DEVICE_STREAM_TYPES_SIZE) {
        state->stream_types[state->stream_type_count] = *type;
    }
    // The count saturates at INT32_MAX instead of wrapping. That value still exceeds the array
    // size, so read_device's check still fails.
    if (state->stream_type_count < INT32_MAX) {
        ++state->stream_type_count;
    }
    if (type->stream_id == TRACKER_STREAM_ID_PRESENCE) {
        state->presence_source = DEVICE_SOURCE_STREAM;
    }
    if (type->stream_id == TRACKER_STREAM_ID_DIGITAL_SYNCPORT) {
        state->syncport_source = DEVICE_SOURCE_STREAM;
    }
}

/* Empties what a new connection starts without, before any request. */
void reset_connection_state(korvi_device_t* device) {
    // Lock order is state mutex, then buffer mutex, as in store_device. The calibration flag,
    // status, info, streams and capabilities are state data. What follows the second lock is
    // buffer data.
    sif_scoped_lock state(device->state_mutex);
    device->calibration_started = false;
    memset(&device->status, 0, sizeof device->status);
    device->status_valid = false;
    memset(&device->display_area, 0, sizeof device->display_area);
    device->display_area_valid = false;
    memset(&device->device_info, 0, sizeof device->device_info);
    device->stream_type_count = 0;
    memset(device->stream_types, 0, sizeof device->stream_types);
    device->capabilities_valid = false;
    memset(&device->capabilities, 0, sizeof device->capabilities);
    memset(device->capability_cache, 0, sizeof device->capability_cache);
    sif_scoped_lock buffer(device->buffer_mutex);
    // The values the drain compares against start over here, together with the time offset state
    // and the view data the drain reads.
    device->last_presence_state = 1;
    device->syncport.has_last = false;
    device->syncport.last_value = 0;
    device->time.samples.clear();
    device->time.offset = 0;
    device->time.last_sample_time = 0;
    memset(device->time.clocks, 0, sizeof device->time.clocks);
    memset(device->view_matrix, 0, sizeof device->view_matrix);
    device->tilt_angle = 0.0f;
    device->combined_gaze = false;
}

// Only failures of device info, stream enumeration or display area end the step. A failed status
// or capabilities read just leaves its valid flag false and its fields zeroed by the memset.
tracker_error_t read_device(tracker_t* tracker, connection_state* local) {
    memset(local, 0, sizeof *local);
    tracker_error_t error = tracker_get_device_info(tracker, &local->device_info);
    if (error != TRACKER_ERROR_NO_ERROR) {
        return error;
    }
    local->status_valid = tracker_get_status(tracker, &local->status) == TRACKER_ERROR_NO_ERROR;
    local->capabilities_valid = tracker_get_capabilities(tracker, &local->capabilities) == TRACKER_ERROR_NO_ERROR;
    // Sources are preset from name prefixes: a generation starting with QK9 gets derived presence,
    // and a serial starting with QM7C4 gets a derived sync port. The enumeration below can still
    // raise either one to stream.
    local->presence_source =
        strncmp(local->device_info.generation, "QK9", 3) == 0 ? DEVICE_SOURCE_DERIVED : DEVICE_SOURCE_NONE;
    local->syncport_source =
        strncmp(local->device_info.serial_number, "QM7C4", 5) == 0 ? DEVICE_SOURCE_DERIVED : DEVICE_SOURCE_NONE;
    error = tracker_enumerate_stream_types(tracker, stream_type_enumeration, local);
    if (error != TRACKER_ERROR_NO_ERROR) {
        return error;
    }
    // If the device offers one type more than the array holds, the count exceeds the size by one.
    // The connection then fails as internal rather than keep a truncated list.
    if (local->stream_type_count > DEVICE_STREAM_TYPES_SIZE) {
        return TRACKER_ERROR_INTERNAL;
    }
    // The display area's result is the step's result. That is why store_device can mark the
    // display area valid unconditionally.
    return tracker_get_display_area(tracker, &local->display_area);
}

// Publishes the local record. The view matrix, tilt angle and combined gaze flag are written under
// the buffer mutex as well, since the drain reads them holding only the callback and buffer
// mutexes.
void store_device(korvi_device_t* device, const connection_state& local) {
    sif_scoped_lock state(device->state_mutex);
    device->device_info = local.device_info;
    device->status = local.status;
    device->status_valid = local.status_valid;
    device->capabilities = local.capabilities;
    device->capabilities_valid = local.capabilities_valid;
    device->stream_type_count = local.stream_type_count;
    memcpy(device->stream_types, local.stream_types, sizeof device->stream_types);
    device->display_area = local.display_area;
    device->display_area_valid = true;
    device->presence_source = local.presence_source;
    device->syncport_source = local.syncport_source;
    sif_scoped_lock buffer(device->buffer_mutex);
    create_view_matrix_and_tilting_angle(&local.display_area, device->view_matrix, &device->tilt_angle);
    // Combined gaze is on only when capabilities were read and key_2 equals 1; otherwise it is
    // false.
    device->combined_gaze = local.capabilities_valid && local.capabilities.key_2 == 1;
}

// The caller holds the callback mutex. A slot counts as subscribed when its callback pointer is
// set.
bool slot_set(korvi_device_t* device, device_slot_t slot) KORVI_REQUIRES(device->callback_mutex) {
    return device->slots[slot].callback != NULL;
}

/* Starts again every stream that is subscribed; the first failure ends it. */
tracker_error_t restart_streams(korvi_device_t* device, tracker_t* tracker) {
    // Subscriptions are snapshotted under the callback mutex, and the lock is released before any
    // tracker request. Requests therefore never run with the callback mutex held.
    bool set[DEVICE_SLOT_COUNT];
    {
        sif_scoped_lock callbacks(device->callback_mutex);
        for (int i = 0; i < DEVICE_SLOT_COUNT; ++i) {
            set[i] = slot_set(device, device_slot_t(i));
        }
    }
    struct start_step {
        bool wanted;
        tracker_error_t (*start)(tracker_t*);
    };
    // Computed after the callback lock is dropped, because device_offers_stream takes the state
    // mutex itself.
    const bool head_pose_stream =
        set[DEVICE_SLOT_HEAD_POSE] && device_offers_stream(device, TRACKER_STREAM_ID_HEAD_POSE);
    // The start order is fixed. Presence and sync port start only when their source is the stream.
    // Gaze starts whenever need_gaze is positive, whatever the slots hold. Head pose also needs
    // the device to offer that stream.
    const start_step steps[] = {
        {set[DEVICE_SLOT_USER_PRESENCE] && device->presence_source == DEVICE_SOURCE_STREAM, tracker_presence_start},
        {set[DEVICE_SLOT_IMAGE], tracker_image_start},
        {set[DEVICE_SLOT_CLEAN_IR], tracker_clean_ir_start},
        {set[DEVICE_SLOT_WEARABLE_DATA], tracker_wearable_start},
        {set[DEVICE_SLOT_DIAGNOSTICS_IMAGE], tracker_diagnostics_image_start},
        {set[DEVICE_SLOT_DIGITAL_SYNCPORT] && device->syncport_source == DEVICE_SOURCE_STREAM,
         tracker_digital_syncport_data_start},
        {device->need_gaze > 0, tracker_gaze_start},
        {head_pose_stream, tracker_head_pose_start},
        {set[DEVICE_SLOT_CUSTOM_STREAM], tracker_custom_stream_start},
    };
    // The loop returns on the first failing start, so streams later in the table are left
    // unstarted.
    for (const start_step& step : steps) {
        if (step.wanted) {
            const tracker_error_t error = step.start(tracker);
            if (error != TRACKER_ERROR_NO_ERROR) {
                return error;
            }
        }
    }
    return TRACKER_ERROR_NO_ERROR;
}

// The order matters. Rings are emptied and state is reset first, so nothing from the previous
// connection survives. The device is read before it is stored. Streams restart only after stream
// types and sources are stored, since the step table reads them.
tracker_error_t connect_device(tracker_t* tracker, korvi_device_t* device) {
    // The tracker's own pump does nothing inside the connection step; this
    // empties the rings.
    clear_rings(device);
    reset_connection_state(device);
    connection_state local;
    tracker_error_t error = read_device(tracker, &local);
    if (error != TRACKER_ERROR_NO_ERROR) {
        return error;
    }
    store_device(device, local);
    error = restart_streams(device, tracker);
    if (error != TRACKER_ERROR_NO_ERROR) {
        return error;
    }
    {
        sif_scoped_lock buffer(device->buffer_mutex);
        // Each gaze point filter is reconfigured under the buffer mutex, which is where drain_gaze
        // uses them.
        for (one_euro_filter_t& filter : device->gaze_point_filters) {
            one_euro_filter_configure(&filter);
        }
    }
    // Makes four time sync requests. OPERATION_FAILED on any of them is tolerated; any other error
    // ends the connection step.
    for (int i = 0; i < 4; ++i) {
        tracker_timesync_t sample;
        error = tracker_timesync(tracker, &sample);
        if (error != TRACKER_ERROR_NO_ERROR && error != TRACKER_ERROR_OPERATION_FAILED) {
            return error;
        }
    }
    // The first presence delivery after a connection reports "unknown".
    sif_scoped_lock buffer(device->buffer_mutex);
    const presence_entry_t unknown = {1, 0};
    device->presence_ring.append(unknown);
    return TRACKER_ERROR_NO_ERROR;
}

}  // namespace

// Passed to tracker_create as its connection callback, with the device as user data. It runs
// before create_tracker stores device->tracker.
tracker_error_t on_connected_init(tracker_t* tracker, void* device) {
    // The device records the tracker only once tracker_create has succeeded:
    // on failure tracker_create destroys the object itself.
    return connect_device(tracker, static_cast<korvi_device_t*>(device));
}

// The same connection step, run from tracker_reconnect.
tracker_error_t restart_after_reconnect(tracker_t* tracker, void* device) {
    return connect_device(tracker, static_cast<korvi_device_t*>(device));
}

// Takes the state mutex. The count is clamped to the array size, so the loop stays within
// stream_types.
bool device_offers_stream(korvi_device_t* device, tracker_stream_id_t id) {
    sif_scoped_lock state(device->state_mutex);
    const int32_t count =
        device->stream_type_count < DEVICE_STREAM_TYPES_SIZE ? device->stream_type_count : DEVICE_STREAM_TYPES_SIZE;
    for (int32_t i = 0; i < count; ++i) {
        if (device->stream_types[i].stream_id == id) {
            return true;
        }
    }
    return false;
}
