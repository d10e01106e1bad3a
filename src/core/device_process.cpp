// Processing: the tracker decodes what has arrived into the rings, the
// service's pushes are read, then every ring is drained into the subscribed
// callbacks in a fixed order.
#include <string.h>

#include "api_context.h"
#include "device.h"
#include "sif_lock.h"
#include "stream_records.h"

namespace {

// Slots store callbacks untyped, and each drain casts them back to its slot's callback type.
// Callers hold the callback mutex, so a slot cannot change mid-drain.
template <typename Callback>
Callback slot_callback(const korvi_device_t* device, device_slot_t slot) KORVI_REQUIRES(device->callback_mutex) {
    return reinterpret_cast<Callback>(device->slots[slot].callback);
}

void* slot_user(const korvi_device_t* device, device_slot_t slot) KORVI_REQUIRES(device->callback_mutex) {
    return device->slots[slot].user_data;
}

// Maps the result of tracker_process_data. OPERATION_FAILED is reported as an allocation failure.
device_error_t device_error_from_process(tracker_error_t error) {
    switch (error) {
        case TRACKER_ERROR_NO_ERROR: return DEVICE_ERROR_NO_ERROR;
        case TRACKER_ERROR_CONNECTION_FAILED: return DEVICE_ERROR_CONNECTION_FAILED;
        case TRACKER_ERROR_OPERATION_FAILED: return DEVICE_ERROR_ALLOCATION_FAILED;
        default: return DEVICE_ERROR_INTERNAL;
    }
}

// Calling this twice is harmless: the entry is left empty, with a NULL data pointer.
void free_custom_entry(korvi_api_t* api, custom_entry_t* entry) {
    if (entry->data != NULL) {
        internal_api_free(api, entry->data);
    }
    entry->data = NULL;
    entry->size = 0;
}

/* Records lost to full rings during one drain, by stream. */
struct drop_report {
    // Points at a string literal from drain_all, so it stays valid after the drain.
    const char* stream;
    uint32_t count;
};

// Reads all six gaze slots once. For each ring record it then computes the clock offset once and
// hands it to every subscribed gaze output in a fixed order, so those outputs share one timestamp
// mapping.
void drain_gaze(korvi_device_t* device) KORVI_REQUIRES(device->callback_mutex, device->buffer_mutex) {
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
    // The lambda is checked apart from this function: it reaches the state
    // the buffer mutex guards through references taken here, where it is held.
    ring<tracker_gaze_data_t, DEVICE_RECORD_RING_SIZE>& gaze_ring = device->gaze_ring;
    stream_clock_t& clock = device->time.clocks[STREAM_CLOCK_GAZE];
    const bool combined_gaze = device->combined_gaze;
    one_euro_filter_t* filters = device->gaze_point_filters;
    const float(&view_matrix)[4][4] = device->view_matrix;
    float* foveated_last_point = device->foveated_last_point;
    const device_slot_entry_t* slots = device->slots;
    const int64_t engine_offset = device->time.offset;
    // Records are consumed even when no gaze slot is set.
    gaze_ring.drain([&](const tracker_gaze_data_t& record, int32_t index) {
        const int64_t offset = stream_clock_offset(&clock, record.timestamp_us, engine_offset);
        if (gaze_data != NULL) {
            korvi_gaze_data_t out;
            build_gaze_data(&record, offset, &out);
            gaze_data(&out, slots[DEVICE_SLOT_GAZE_DATA].user_data);
        }
        if (gaze_raw != NULL) {
            korvi_gaze_raw_t out;
            build_gaze_raw(&record, &out);
            gaze_raw(&out, slots[DEVICE_SLOT_GAZE_RAW].user_data);
        }
        if (gaze_point != NULL) {
            korvi_gaze_point_t out;
            build_gaze_point(&record, offset, combined_gaze, filters, &out);
            gaze_point(&out, slots[DEVICE_SLOT_GAZE_POINT].user_data);
        }
        if (gaze_origin != NULL) {
            korvi_gaze_origin_t out;
            // Origin and normalized eye position receive the ring's entry array and the record's
            // index, not just the record.
            build_gaze_origin(gaze_ring.entries, index, view_matrix, offset, &out);
            gaze_origin(&out, slots[DEVICE_SLOT_GAZE_ORIGIN].user_data);
        }
        if (eye_position != NULL) {
            korvi_eye_position_normalized_t out;
            build_eye_position_normalized(gaze_ring.entries, index, offset, &out);
            eye_position(&out, slots[DEVICE_SLOT_EYE_POSITION_NORMALIZED].user_data);
        }
        if (foveated != NULL) {
            korvi_foveated_rendering_gaze_point_t out;
            build_foveated_gaze_point(&record, offset, foveated_last_point, &out);
            foveated(&out, slots[DEVICE_SLOT_FOVEATED_GAZE_POINT].user_data);
        }
    });
}

// Drains a ring through one slot. With no callback, the entries are still consumed and discarded.
template <typename Callback, typename Ring, typename Deliver>
void drain_ring(korvi_device_t* device, device_slot_t slot, Ring& ring, Deliver deliver)
    KORVI_REQUIRES(device->callback_mutex) {
    const Callback callback = slot_callback<Callback>(device, slot);
    void* user = slot_user(device, slot);
    ring.drain([&](const typename std::remove_reference<decltype(ring.entries[0])>::type& entry, int32_t index) {
        if (callback != NULL) {
            deliver(callback, entry, index, user);
        }
    });
}

/* An image ring: each record is built with its pixels, when the ring keeps
 * them, and the offset of its clock. */
template <typename Callback, typename Out, typename Record, typename Ring, typename OffsetFor>
void drain_payload_ring(korvi_device_t* device, device_slot_t slot, Ring& ring, stream_clock_slot_t clock,
                        const OffsetFor& offset_for, void (*build)(const Record*, const void*, int64_t, Out*))
    KORVI_REQUIRES(device->callback_mutex) {
    drain_ring<Callback>(
        device, slot, ring.headers, [&](Callback callback, const Record& entry, int32_t index, void* user) {
            Out out;
            // Pixels are read from the payload slot with the record's index. A ring without an
            // area passes NULL instead.
            build(&entry, ring.area ? ring.slot(index) : NULL, offset_for(clock, entry.timestamp_us), &out);
            callback(&out, user);
        });
}

/* Every ring in delivery order; callback and buffer mutexes held. */
void drain_all(korvi_device_t* device, drop_report* drops, int* drop_count)
    KORVI_REQUIRES(device->callback_mutex, device->buffer_mutex) {
    // Each stream's records get the offset held in order on its own clock.
    // The lambdas are checked apart from this function: they reach the state
    // the buffer mutex guards through references taken here, where it is held.
    time_offset_state_t* time = &device->time;
    // Each stream uses its own clock slot, with the shared engine offset passed in.
    const auto offset_for = [time](stream_clock_slot_t slot, int64_t device_time) {
        return stream_clock_offset(&time->clocks[slot], device_time, time->offset);
    };
    const float(&view_matrix)[4][4] = device->view_matrix;
    const float* tilt_angle = &device->tilt_angle;
    int32_t* last_presence_state = &device->last_presence_state;
    struct named_count {
        const char* stream;
        uint32_t count;
    };
    // Drop counts are collected before draining. Only non-zero ones enter drops, so at most ten
    // entries go into the caller's sixteen.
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

    // Delivery order: gaze, head pose, presence, image, diagnostics image, sync port, clean IR,
    // wearable, notifications, custom stream.
    drain_gaze(device);
    drain_ring<korvi_head_pose_callback>(
        device, DEVICE_SLOT_HEAD_POSE, device->head_pose_ring,
        [&](korvi_head_pose_callback callback, const head_pose_data_t& entry, int32_t, void* user) {
            korvi_head_pose_t out;
            const int64_t offset = offset_for(STREAM_CLOCK_HEAD_POSE, entry.timestamp_us);
            build_head_pose(&entry, offset, view_matrix, *tilt_angle, &out);
            callback(&out, user);
        });
    {
        const korvi_user_presence_callback callback =
            slot_callback<korvi_user_presence_callback>(device, DEVICE_SLOT_USER_PRESENCE);
        void* user = slot_user(device, DEVICE_SLOT_USER_PRESENCE);
        device->presence_ring.drain([&](const presence_entry_t& entry, int32_t) {
            // Only changes of state are delivered: a record repeating the last delivered state is
            // skipped. With no subscriber, records are dropped without updating the last state.
            if (callback == NULL || entry.state == *last_presence_state) {
                return;
            }
            *last_presence_state = entry.state;
            const int64_t offset = offset_for(STREAM_CLOCK_PRESENCE, entry.timestamp_us);
            callback(user_presence_status_from_state(entry.state), system_time_stamp_of(entry.timestamp_us, offset),
                     user);
        });
    }
    // Image, diagnostics image and clean IR drain their header rings and take pixels from the
    // payload area alongside.
    drain_payload_ring<korvi_image_callback, korvi_image_t>(device, DEVICE_SLOT_IMAGE, device->image_ring,
                                                            STREAM_CLOCK_IMAGE, offset_for, build_image);
    drain_payload_ring<korvi_diagnostics_image_callback, korvi_diagnostics_image_t>(
        device, DEVICE_SLOT_DIAGNOSTICS_IMAGE, device->diagnostics_image_ring, STREAM_CLOCK_DIAGNOSTICS_IMAGE,
        offset_for, build_diagnostics_image);
    drain_ring<korvi_digital_syncport_callback>(
        device, DEVICE_SLOT_DIGITAL_SYNCPORT, device->syncport_ring,
        [&](korvi_digital_syncport_callback callback, const syncport_entry_t& entry, int32_t, void* user) {
            const int64_t offset = offset_for(STREAM_CLOCK_SYNCPORT, entry.timestamp_us);
            callback(entry.value, entry.timestamp_us, system_time_stamp_of(entry.timestamp_us, offset), user);
        });
    drain_payload_ring<korvi_clean_ir_callback, korvi_clean_ir_image_t>(
        device, DEVICE_SLOT_CLEAN_IR, device->clean_ir_ring, STREAM_CLOCK_CLEAN_IR, offset_for, build_clean_ir_image);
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
        // The entry comes by non-const reference so its payload can be freed in place after
        // delivery.
        device->custom_ring.drain([&](custom_entry_t& entry, int32_t) {
            if (callback != NULL) {
                callback(entry.data, entry.size, user);
            }
            free_custom_entry(device->api, &entry);
        });
    }
}

}  // namespace

// Marks the drain as under way and delivers with the API flagged as inside a callback, so entry
// points called from a callback are refused. It then clears the flag, calls device_note_drain, and
// logs drops outside every lock.
void device_deliver_queued(korvi_device_t* device) {
    drop_report drops[16];
    int drop_count = 0;
    device->drain_under_way.store(true);
    {
        callback_in_progress_guard in_callback(device->api);
        // Callback mutex before buffer mutex, so subscriptions and rings both stay fixed through
        // the whole drain.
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

// A tracker failure is logged but does not stop the service read or delivery.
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
            // A service error becomes the result only when the tracker reported none.
            if (result == DEVICE_ERROR_NO_ERROR) {
                result = error;
            }
        }
    }

    // Records already in the rings are delivered whatever the errors above.
    device_deliver_queued(device);
    return result;
}

// Empties each record ring under the buffer mutex. Custom payloads are freed rather than just
// dropped.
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

// Frees each queued custom payload by draining the ring. Callers hold the buffer mutex, except
// release_ring_memory, which runs on a device no longer shared.
void release_custom_payloads(korvi_device_t* device) KORVI_REQUIRES(device->buffer_mutex) {
    device->custom_ring.drain([device](custom_entry_t& entry, int32_t) { free_custom_entry(device->api, &entry); });
}

// Parses pending tracker data with pumping set not to wait for room, then discards everything
// queued.
void clear_callback_buffers(korvi_device_t* device) {
    // What this parse appends is cleared below: it never waits for room.
    device_pumping_guard pumping(device, false);
    // Skipped when no tracker has been stored.
    if (device->tracker != NULL) {
        tracker_process_data(device->tracker);
    }
    clear_rings(device);
}

// True once any checked ring holds a record; the custom stream ring is not among those checked.
bool device_has_pending_records(korvi_device_t* device) {
    sif_scoped_lock buffer(device->buffer_mutex);
    return !device->gaze_ring.empty() || !device->head_pose_ring.empty() || !device->presence_ring.empty() ||
           !device->image_ring.headers.empty() || !device->diagnostics_image_ring.headers.empty() ||
           !device->syncport_ring.empty() || !device->clean_ir_ring.headers.empty() || !device->wearable_ring.empty() ||
           !device->notification_ring.empty();
}
