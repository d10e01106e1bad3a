// Processing: the tracker decodes what has arrived into the rings, the
// service's pushes are read, then every ring is drained into the subscribed
// callbacks in a fixed order.
#include <string.h>

#include "api_context.h"
#include "device.h"
#include "sif_lock.h"
#include "stream_records.h"

namespace {

template <typename Callback>
Callback slot_callback(const korvi_device_t* device, device_slot_t slot) {
    return reinterpret_cast<Callback>(device->slots[slot].callback);
}

void* slot_user(const korvi_device_t* device, device_slot_t slot) { return device->slots[slot].user_data; }

device_error_t device_error_from_process(tracker_error_t error) {
    switch (error) {
        case TRACKER_ERROR_NO_ERROR: return DEVICE_ERROR_NO_ERROR;
        case TRACKER_ERROR_CONNECTION_FAILED: return DEVICE_ERROR_CONNECTION_FAILED;
        case TRACKER_ERROR_OPERATION_FAILED: return DEVICE_ERROR_ALLOCATION_FAILED;
        default: return DEVICE_ERROR_INTERNAL;
    }
}

void free_custom_entry(korvi_api_t* api, custom_entry_t* entry) {
    if (entry->data != NULL) {
        internal_api_free(api, entry->data);
    }
    entry->data = NULL;
    entry->size = 0;
}

/* Records lost to full rings during one drain, by stream. */
struct drop_report {
    const char* stream;
    uint32_t count;
};

void drain_gaze(korvi_device_t* device) {
    const korvi_gaze_data_callback gaze_data = slot_callback<korvi_gaze_data_callback>(device, DEVICE_SLOT_GAZE_DATA);
    const korvi_gaze_raw_callback gaze_raw = slot_callback<korvi_gaze_raw_callback>(device, DEVICE_SLOT_GAZE_RAW);
    const korvi_gaze_point_callback gaze_point =
        slot_callback<korvi_gaze_point_callback>(device, DEVICE_SLOT_GAZE_POINT);
    const korvi_gaze_origin_callback gaze_origin =
        slot_callback<korvi_gaze_origin_callback>(device, DEVICE_SLOT_GAZE_ORIGIN);
    const korvi_eye_position_normalized_callback eye_position =
        slot_callback<korvi_eye_position_normalized_callback>(device, DEVICE_SLOT_EYE_POSITION_NORMALIZED);
    const korvi_foveated_rendering_gaze_point_callback foveated =
        slot_callback<korvi_foveated_rendering_gaze_point_callback>(device, DEVICE_SLOT_FOVEATED_GAZE_POINT);
    const int64_t engine_offset = device->time.offset;
    device->gaze_ring.drain([&](const tracker_gaze_data_t& record, int32_t index) {
        const int64_t offset =
            stream_clock_offset(&device->time.clocks[STREAM_CLOCK_GAZE], record.timestamp_us, engine_offset);
        if (gaze_data != NULL) {
            korvi_gaze_data_t out;
            build_gaze_data(&record, offset, &out);
            gaze_data(&out, slot_user(device, DEVICE_SLOT_GAZE_DATA));
        }
        if (gaze_raw != NULL) {
            korvi_gaze_raw_t out;
            build_gaze_raw(&record, &out);
            gaze_raw(&out, slot_user(device, DEVICE_SLOT_GAZE_RAW));
        }
        if (gaze_point != NULL) {
            korvi_gaze_point_t out;
            build_gaze_point(&record, offset, device->combined_gaze, device->gaze_point_filters, &out);
            gaze_point(&out, slot_user(device, DEVICE_SLOT_GAZE_POINT));
        }
        if (gaze_origin != NULL) {
            korvi_gaze_origin_t out;
            build_gaze_origin(device->gaze_ring.entries, index, device->view_matrix, offset, &out);
            gaze_origin(&out, slot_user(device, DEVICE_SLOT_GAZE_ORIGIN));
        }
        if (eye_position != NULL) {
            korvi_eye_position_normalized_t out;
            build_eye_position_normalized(device->gaze_ring.entries, index, offset, &out);
            eye_position(&out, slot_user(device, DEVICE_SLOT_EYE_POSITION_NORMALIZED));
        }
        if (foveated != NULL) {
            korvi_foveated_rendering_gaze_point_t out;
            build_foveated_gaze_point(&record, offset, device->foveated_last_point, &out);
            foveated(&out, slot_user(device, DEVICE_SLOT_FOVEATED_GAZE_POINT));
        }
    });
}

template <typename Callback, typename Ring, typename Deliver>
void drain_ring(korvi_device_t* device, device_slot_t slot, Ring& ring, Deliver deliver) {
    const Callback callback = slot_callback<Callback>(device, slot);
    void* user = slot_user(device, slot);
    ring.drain([&](const typename std::remove_reference<decltype(ring.entries[0])>::type& entry, int32_t index) {
        if (callback != NULL) {
            deliver(callback, entry, index, user);
        }
    });
}

/* Every ring in delivery order; callback and buffer mutexes held. */
void drain_all(korvi_device_t* device, drop_report* drops, int* drop_count) {
    // Each stream's records get the offset held in order on its own clock.
    const auto offset_for = [device](stream_clock_slot_t slot, int64_t device_time) {
        return stream_clock_offset(&device->time.clocks[slot], device_time, device->time.offset);
    };
    struct named_count {
        const char* stream;
        uint32_t count;
    };
    const named_count counts[] = {
        {"gaze", device->gaze_ring.take_dropped()},
        {"head pose", device->head_pose_ring.take_dropped()},
        {"user presence", device->presence_ring.take_dropped()},
        {"image", device->image_ring.headers.take_dropped()},
        {"diagnostics image", device->diagnostics_image_ring.headers.take_dropped()},
        {"digital sync port", device->syncport_ring.take_dropped()},
        {"clean IR image", device->clean_ir_ring.headers.take_dropped()},
        {"wearable", device->wearable_ring.take_dropped()},
        {"notification", device->notification_ring.take_dropped()},
        {"custom stream", device->custom_ring.take_dropped()},
    };
    *drop_count = 0;
    for (const named_count& c : counts) {
        if (c.count > 0) {
            drops[(*drop_count)++] = {c.stream, c.count};
        }
    }

    drain_gaze(device);
    drain_ring<korvi_head_pose_callback>(
        device, DEVICE_SLOT_HEAD_POSE, device->head_pose_ring,
        [&](korvi_head_pose_callback callback, const head_pose_data_t& entry, int32_t, void* user) {
            korvi_head_pose_t out;
            const int64_t offset = offset_for(STREAM_CLOCK_HEAD_POSE, entry.timestamp_us);
            build_head_pose(&entry, offset, device->view_matrix, device->tilt_angle, &out);
            callback(&out, user);
        });
    {
        const korvi_user_presence_callback callback =
            slot_callback<korvi_user_presence_callback>(device, DEVICE_SLOT_USER_PRESENCE);
        void* user = slot_user(device, DEVICE_SLOT_USER_PRESENCE);
        device->presence_ring.drain([&](const presence_entry_t& entry, int32_t) {
            if (callback == NULL || entry.state == device->last_presence_state) {
                return;
            }
            device->last_presence_state = entry.state;
            const int64_t offset = offset_for(STREAM_CLOCK_PRESENCE, entry.timestamp_us);
            callback(user_presence_status_from_state(entry.state), system_time_stamp_of(entry.timestamp_us, offset),
                     user);
        });
    }
    drain_ring<korvi_image_callback>(
        device, DEVICE_SLOT_IMAGE, device->image_ring.headers,
        [&](korvi_image_callback callback, const tracker_image_t& entry, int32_t index, void* user) {
            korvi_image_t out;
            const int64_t offset = offset_for(STREAM_CLOCK_IMAGE, entry.timestamp_us);
            build_image(&entry, device->image_ring.area ? device->image_ring.slot(index) : NULL, offset, &out);
            callback(&out, user);
        });
    drain_ring<korvi_diagnostics_image_callback>(
        device, DEVICE_SLOT_DIAGNOSTICS_IMAGE, device->diagnostics_image_ring.headers,
        [&](korvi_diagnostics_image_callback callback, const tracker_diagnostics_image_t& entry, int32_t index,
            void* user) {
            korvi_diagnostics_image_t out;
            payload_ring<tracker_diagnostics_image_t, DEVICE_IMAGE_SLOTS>& ring = device->diagnostics_image_ring;
            const int64_t offset = offset_for(STREAM_CLOCK_DIAGNOSTICS_IMAGE, entry.timestamp_us);
            build_diagnostics_image(&entry, ring.area ? ring.slot(index) : NULL, offset, &out);
            callback(&out, user);
        });
    drain_ring<korvi_digital_syncport_callback>(
        device, DEVICE_SLOT_DIGITAL_SYNCPORT, device->syncport_ring,
        [&](korvi_digital_syncport_callback callback, const syncport_entry_t& entry, int32_t, void* user) {
            const int64_t offset = offset_for(STREAM_CLOCK_SYNCPORT, entry.timestamp_us);
            callback(entry.value, entry.timestamp_us, system_time_stamp_of(entry.timestamp_us, offset), user);
        });
    drain_ring<korvi_clean_ir_callback>(
        device, DEVICE_SLOT_CLEAN_IR, device->clean_ir_ring.headers,
        [&](korvi_clean_ir_callback callback, const tracker_clean_ir_t& entry, int32_t index, void* user) {
            korvi_clean_ir_image_t out;
            payload_ring<tracker_clean_ir_t, DEVICE_IMAGE_SLOTS>& ring = device->clean_ir_ring;
            const int64_t offset = offset_for(STREAM_CLOCK_CLEAN_IR, entry.timestamp_us);
            build_clean_ir_image(&entry, ring.area ? ring.slot(index) : NULL, offset, &out);
            callback(&out, user);
        });
    drain_ring<korvi_wearable_data_callback>(
        device, DEVICE_SLOT_WEARABLE_DATA, device->wearable_ring,
        [&](korvi_wearable_data_callback callback, const tracker_wearable_data_t& entry, int32_t, void* user) {
            korvi_wearable_data_t out;
            build_wearable_data(&entry, offset_for(STREAM_CLOCK_WEARABLE, entry.timestamp_us), &out);
            callback(&out, user);
        });
    drain_ring<korvi_notification_callback>(
        device, DEVICE_SLOT_NOTIFICATIONS, device->notification_ring,
        [&](korvi_notification_callback callback, const tracker_notification_t& entry, int32_t, void* user) {
            korvi_notification_t out;
            build_notification(&entry, &out);
            callback(&out, user);
        });
    {
        // Every consumed payload is freed, delivered or not.
        const korvi_custom_stream_callback callback =
            slot_callback<korvi_custom_stream_callback>(device, DEVICE_SLOT_CUSTOM_STREAM);
        void* user = slot_user(device, DEVICE_SLOT_CUSTOM_STREAM);
        device->custom_ring.drain([&](custom_entry_t& entry, int32_t) {
            if (callback != NULL) {
                callback(entry.data, entry.size, user);
            }
            free_custom_entry(device->api, &entry);
        });
    }
}

}  // namespace

void device_deliver_queued(korvi_device_t* device) {
    drop_report drops[16];
    int drop_count = 0;
    device->drain_under_way.store(true);
    {
        callback_in_progress_guard in_callback(device->api);
        sif_scoped_lock callbacks(device->callback_mutex);
        sif_scoped_lock buffer(device->buffer_mutex);
        drain_all(device, drops, &drop_count);
    }
    device->drain_under_way.store(false);
    device_note_drain(device);
    for (int i = 0; i < drop_count; ++i) {
        internal_logf(device->api, 0, "process_callbacks: %u %s records dropped: the buffer was full",
                      static_cast<unsigned>(drops[i].count), drops[i].stream);
    }
}

device_error_t process_callbacks(korvi_device_t* device) {
    // What the tracker parses here is delivered before a ring overflows.
    device_pumping_guard pumping(device, true);
    const tracker_error_t processed = tracker_process_data(device->tracker);
    device_error_t result = device_error_from_process(processed);
    if (result != DEVICE_ERROR_NO_ERROR) {
        DEVICE_LOG(device->api, result, "process_callbacks");
    }
    // A lost service is reported once, by the client, when it is found gone;
    // its pushes are read only while it is connected.
    if (device->services_connected && services_is_connected(&device->services)) {
        services_receivers_t receivers;
        memset(&receivers, 0, sizeof receivers);
        receivers.head_pose_user_data = device;
        receivers.head_pose = receive_head_pose_data;
        const services_error_t services = services_process_subscriptions(&device->services, &receivers);
        if (services != SERVICES_ERROR_NO_ERROR) {
            const device_error_t error =
                services == SERVICES_ERROR_CONNECTION_FAILED ? DEVICE_ERROR_CONNECTION_FAILED : DEVICE_ERROR_INTERNAL;
            DEVICE_LOG(device->api, error, "process_callbacks");
            if (result == DEVICE_ERROR_NO_ERROR) {
                result = error;
            }
        }
    }

    device_deliver_queued(device);
    return result;
}

void clear_rings(korvi_device_t* device) {
    sif_scoped_lock buffer(device->buffer_mutex);
    device->gaze_ring.clear();
    device->wearable_ring.clear();
    device->image_ring.headers.clear();
    device->clean_ir_ring.headers.clear();
    device->notification_ring.clear();
    device->diagnostics_image_ring.headers.clear();
    device->syncport_ring.clear();
    device->presence_ring.clear();
    device->head_pose_ring.clear();
    release_custom_payloads(device);
}

void release_custom_payloads(korvi_device_t* device) {
    device->custom_ring.drain([device](custom_entry_t& entry, int32_t) { free_custom_entry(device->api, &entry); });
}

void clear_callback_buffers(korvi_device_t* device) {
    // What this parse appends is cleared below: it never waits for room.
    device_pumping_guard pumping(device, false);
    if (device->tracker != NULL) {
        tracker_process_data(device->tracker);
    }
    clear_rings(device);
}

bool device_has_pending_records(korvi_device_t* device) {
    sif_scoped_lock buffer(device->buffer_mutex);
    return !device->gaze_ring.empty() || !device->head_pose_ring.empty() || !device->presence_ring.empty() ||
           !device->image_ring.headers.empty() || !device->diagnostics_image_ring.headers.empty() ||
           !device->syncport_ring.empty() || !device->clean_ir_ring.headers.empty() || !device->wearable_ring.empty() ||
           !device->notification_ring.empty();
}
