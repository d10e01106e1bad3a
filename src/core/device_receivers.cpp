// The receivers the tracker delivers decoded records to. Each copies its
// record into a ring under the buffer mutex and accepts it (1); only a
// payload that cannot be allocated is refused (0).
#include <string.h>

#include "api_context.h"
#include "device.h"
#include "sif_lock.h"

namespace {

// Each receiver gets its device back this way; user_data is cast without a check, so it must point
// to a korvi_device_t.
korvi_device_t* as_device(void* user_data) { return static_cast<korvi_device_t*>(user_data); }

/* The full-ring tests the wait for room runs under the buffer mutex. */
bool gaze_full(const korvi_device_t* d) KORVI_REQUIRES(d->buffer_mutex) { return d->gaze_ring.full(); }
bool wearable_full(const korvi_device_t* d) KORVI_REQUIRES(d->buffer_mutex) { return d->wearable_ring.full(); }
// The image rings test only their header ring, because each pixel slot is indexed by the header
// slot it belongs to, so both fill together.
bool image_full(const korvi_device_t* d) KORVI_REQUIRES(d->buffer_mutex) { return d->image_ring.headers.full(); }
bool clean_ir_full(const korvi_device_t* d) KORVI_REQUIRES(d->buffer_mutex) { return d->clean_ir_ring.headers.full(); }
bool diagnostics_image_full(const korvi_device_t* d) KORVI_REQUIRES(d->buffer_mutex) {
    return d->diagnostics_image_ring.headers.full();
}
bool syncport_full(const korvi_device_t* d) KORVI_REQUIRES(d->buffer_mutex) { return d->syncport_ring.full(); }
bool head_pose_full(const korvi_device_t* d) KORVI_REQUIRES(d->buffer_mutex) { return d->head_pose_ring.full(); }
bool notification_full(const korvi_device_t* d) KORVI_REQUIRES(d->buffer_mutex) { return d->notification_ring.full(); }
bool custom_full(const korvi_device_t* d) KORVI_REQUIRES(d->buffer_mutex) { return d->custom_ring.full(); }

/* Logs a refused record: its payload could not be allocated. */
int refuse_allocation(korvi_device_t* device, const char* function) {
    // The error code is logged in hex at level 0, and 0 is returned so a receiver can return this
    // call directly as its refusal.
    internal_logf(device->api, 0, "%s: error \"KORVI_ERROR_ALLOCATION_FAILED\" (%08x)", function,
                  static_cast<unsigned>(KORVI_ERROR_ALLOCATION_FAILED));
    return 0;
}

/* Queues a header and its pixels. A record of another data size than the
 * slots empties the ring and makes a new area of 5 slots. */
/* `ring_of_device` is one of the device's rings, used only once the buffer
 * mutex is held. */
template <typename Header>
int receive_payload(korvi_device_t* device, payload_ring<Header, DEVICE_IMAGE_SLOTS>* ring_of_device,
                    bool (*full)(const korvi_device_t*), const Header* header, const void* pixels,
                    const char* function) {
    // The room lock holds the buffer mutex from here until the function returns, including the
    // refusal return, and it may first wait for or deliver room in a full ring.
    device_room_lock buffer(device, full);
    payload_ring<Header, DEVICE_IMAGE_SLOTS>& ring = *ring_of_device;
    // The pixel area is rebuilt when records start carrying data or their size changes. Example:
    // slots of 640 bytes and a 1280-byte record arrive, so every queued header is discarded and an
    // area of DEVICE_IMAGE_SLOTS slots of 1280 bytes is allocated. A 0-byte record on a ring with
    // no area and slot_size 0 skips this block.
    if ((ring.area == NULL && header->data_size > 0) || ring.slot_size != header->data_size) {
        if (ring.area != NULL) {
            internal_api_free(device->api, ring.area);
            ring.area = NULL;
        }
        // The ring is emptied before the new allocation is tried, so a failed allocation leaves no
        // headers pointing into the freed area.
        ring.slot_size = 0;
        ring.headers.clear();
        size_t bytes = 0;
        void* area = NULL;
        // When payload_area_bytes fails or yields zero bytes, no allocation is tried and area
        // stays NULL.
        if (payload_area_bytes(header->data_size, DEVICE_IMAGE_SLOTS, &bytes) && bytes > 0) {
            area = internal_api_alloc(device->api, bytes);
        }
        // A zero-size record goes on with a NULL area and slot_size 0, so only headers are queued.
        // A sized record with no area is refused and leaves the ring cleared.
        if (area == NULL && header->data_size > 0) {
            return refuse_allocation(device, function);
        }
        ring.area = static_cast<unsigned char*>(area);
        ring.slot_size = header->data_size;
    }
    int32_t dropped_index = -1;
    // append_index gives the slot to write. The pixel slot with the same index is overwritten in
    // place, so nothing is freed here.
    const int32_t slot = ring.headers.append_index(&dropped_index);
    ring.headers.entries[slot] = *header;
    // Pixels are copied only when slots carry data and pixels were given. The length is slot_size,
    // which equals header->data_size after the block above.
    if (ring.slot_size > 0 && pixels != NULL) {
        memcpy(ring.slot(slot), pixels, static_cast<size_t>(ring.slot_size));
    }
    return 1;
}

}  // namespace

// Only the gaze ring is tested for room. The derived presence and syncport records are appended
// under the same lock without a room check.
int receive_gaze_data(void* user_data, const tracker_gaze_data_t* data) {
    korvi_device_t* device = as_device(user_data);
    device_room_lock buffer(device, gaze_full);
    device->gaze_ring.append(*data);
    // derive_presence is given the whole entry array along with the newest index, so it can read
    // earlier records as well as this one.
    const int32_t newest = device->gaze_ring.newest();
    if (device->presence_source == DEVICE_SOURCE_DERIVED) {
        presence_entry_t entry;
        if (derive_presence(&device->presence, device->gaze_ring.entries, newest, &entry)) {
            device->presence_ring.append(entry);
        }
    }
    // receive_gaze_data derives syncport records only while a syncport callback is set, and
    // device_set_slot_locked clears syncport.has_last when that callback is removed.
    if (device->syncport_subscribed && device->syncport_source == DEVICE_SOURCE_DERIVED) {
        syncport_entry_t entry;
        if (derive_syncport(&device->syncport, data, &entry)) {
            device->syncport_ring.append(entry);
        }
    }
    return 1;
}

// Tracker presence records take the plain mutex, so this append never waits for room.
int receive_presence_data(void* user_data, const tracker_presence_data_t* data) {
    korvi_device_t* device = as_device(user_data);
    const presence_entry_t entry = {data->timestamp_us, data->presence};
    sif_scoped_lock buffer(device->buffer_mutex);
    device->presence_ring.append(entry);
    return 1;
}

// The three image receivers differ only in the ring, the fullness test and the name logged on
// refusal.
int receive_image(void* user_data, const tracker_image_t* image, const void* pixels) {
    korvi_device_t* device = as_device(user_data);
    return receive_payload(device, &device->image_ring, image_full, image, pixels, "receive_image");
}

int receive_clean_ir(void* user_data, const tracker_clean_ir_t* frame, const void* pixels) {
    korvi_device_t* device = as_device(user_data);
    return receive_payload(device, &device->clean_ir_ring, clean_ir_full, frame, pixels, "receive_clean_ir");
}

int receive_diagnostics_image(void* user_data, const tracker_diagnostics_image_t* image, const void* pixels) {
    korvi_device_t* device = as_device(user_data);
    return receive_payload(device, &device->diagnostics_image_ring, diagnostics_image_full, image, pixels,
                           "receive_diagnostics_image");
}

int receive_wearable_data(void* user_data, const tracker_wearable_data_t* data) {
    korvi_device_t* device = as_device(user_data);
    device_room_lock buffer(device, wearable_full);
    device->wearable_ring.append(*data);
    return 1;
}

int receive_digital_syncport_data(void* user_data, const tracker_digital_syncport_data_t* data) {
    korvi_device_t* device = as_device(user_data);
    // The entry is built before the lock, so only the wait and the append run under the buffer
    // mutex.
    const syncport_entry_t entry = {data->timestamp_us, data->value};
    device_room_lock buffer(device, syncport_full);
    device->syncport_ring.append(entry);
    return 1;
}

int receive_head_pose_data_tracker(void* user_data, const tracker_head_pose_data_t* data) {
    head_pose_data_t entry;
    head_pose_entry_from_tracker(data, &entry);
    korvi_device_t* device = as_device(user_data);
    device_room_lock buffer(device, head_pose_full);
    device->head_pose_ring.append(entry);
    return 1;
}

// This receiver returns nothing and takes the plain mutex, so it neither refuses nor waits for
// room.
void receive_head_pose_data(void* user_data, const head_pose_data_t* pose) {
    korvi_device_t* device = as_device(user_data);
    sif_scoped_lock buffer(device->buffer_mutex);
    device->head_pose_ring.append(*pose);
}

// The payload is copied into a buffer the ring entry owns before any lock is taken. NULL data or a
// size over SIZE_MAX is refused like a failed allocation, and a zero size queues {NULL, 0}.
int receive_custom_binary(void* user_data, const void* data, uint64_t size) {
    korvi_device_t* device = as_device(user_data);
    custom_entry_t entry = {NULL, 0};
    if (size > 0) {
        if (data == NULL || size > SIZE_MAX) {
            return refuse_allocation(device, "receive_custom_binary");
        }
        entry.data = internal_api_alloc(device->api, static_cast<size_t>(size));
        if (entry.data == NULL) {
            return refuse_allocation(device, "receive_custom_binary");
        }
        memcpy(entry.data, data, static_cast<size_t>(size));
        entry.size = size;
    }
    // When the append overwrites the oldest entry, its buffer is detached under the lock and freed
    // only after the lock is released. The entry is cleared, so the ring keeps no pointer to the
    // freed buffer.
    void* dropped_payload = NULL;
    {
        device_room_lock buffer(device, custom_full);
        int32_t dropped_index = -1;
        const int32_t slot = device->custom_ring.append_index(&dropped_index);
        if (dropped_index >= 0) {
            dropped_payload = device->custom_ring.entries[dropped_index].data;
            device->custom_ring.entries[dropped_index].data = NULL;
            device->custom_ring.entries[dropped_index].size = 0;
        }
        device->custom_ring.entries[slot] = entry;
    }
    if (dropped_payload != NULL) {
        internal_api_free(device->api, dropped_payload);
    }
    return 1;
}

int receive_notification(void* user_data, const tracker_notification_t* notification) {
    korvi_device_t* device = as_device(user_data);
    {
        // Room is made before the state mutex is taken (callbacks may be
        // delivered meanwhile); the record is appended at the end.
        device_room_lock room(device, notification_full);
    }
    // The state mutex is held for the whole switch. Two cases take the buffer mutex inside it, so
    // the lock order here is state, then buffer.
    sif_scoped_lock state(device->state_mutex);
    tracker_device_status_t& status = device->status;
    switch (static_cast<uint32_t>(notification->type)) {
        case TRACKER_NOTIFICATION_TYPE_CALIBRATION_MODE_ENTERED: status.flag_8 = 1; break;
        case TRACKER_NOTIFICATION_TYPE_CALIBRATION_MODE_LEFT: status.flag_8 = 0; break;
        case TRACKER_NOTIFICATION_TYPE_POWER_SAVE_ENTERED: status.flag_1 = 1; break;
        case TRACKER_NOTIFICATION_TYPE_POWER_SAVE_LEFT: status.flag_1 = 0; break;
        case TRACKER_NOTIFICATION_TYPE_DEVICE_PAUSED: status.flag_3 = 1; break;
        case TRACKER_NOTIFICATION_TYPE_DEVICE_RESUMED: status.flag_3 = 0; break;
        case TRACKER_NOTIFICATION_TYPE_DEVICE_1271: {
            status.flag_2 = 1;
            // device_time_now locks the buffer mutex itself, so it is called before that mutex is
            // taken on the next line.
            const int64_t now = device_time_now(device);
            sif_scoped_lock buffer(device->buffer_mutex);
            const presence_entry_t unknown = {now, 0};
            device->presence_ring.append(unknown);
            break;
        }
        case TRACKER_NOTIFICATION_TYPE_DEVICE_1272: status.flag_2 = 0; break;
        // The calibration value is copied as it comes; no other notification type touches
        // number_7.
        case TRACKER_NOTIFICATION_TYPE_CALIBRATION_CHANGED: status.number_7 = notification->value.uint32_value; break;
        case TRACKER_NOTIFICATION_TYPE_DEVICE_FAULTS:
        case TRACKER_NOTIFICATION_TYPE_DEVICE_WARNINGS: {
            // Faults go to text_5 and warnings to text_6. A fixed TRACKER_NOTIFICATION_TEXT_SIZE
            // bytes are copied and the last byte is forced to NUL, so both fields must hold at
            // least that many bytes.
            char* text = notification->type == TRACKER_NOTIFICATION_TYPE_DEVICE_FAULTS ? status.text_5 : status.text_6;
            memcpy(text, notification->value.text, TRACKER_NOTIFICATION_TEXT_SIZE);
            text[TRACKER_NOTIFICATION_TEXT_SIZE - 1] = '\0';
            break;
        }
        case TRACKER_NOTIFICATION_TYPE_DISPLAY_AREA_CHANGED: {
            // The area and its valid flag are set under the state mutex. The view matrix and tilt
            // angle derived from it are written under the buffer mutex.
            device->display_area = notification->value.display_area;
            device->display_area_valid = true;
            sif_scoped_lock buffer(device->buffer_mutex);
            create_view_matrix_and_tilting_angle(&device->display_area, device->view_matrix, &device->tilt_angle);
            break;
        }
        default: break;
    }
    // Every notification, of a known type or not, is queued after its state change.
    sif_scoped_lock buffer(device->buffer_mutex);
    device->notification_ring.append(*notification);
    return 1;
}

int receive_timesync_data(void* user_data, tracker_timesync_t* timesync) {
    korvi_device_t* device = as_device(user_data);
    sif_scoped_lock buffer(device->buffer_mutex);
    // Samples are added under the buffer mutex, the same mutex under which device_time_now reads
    // the offset.
    time_offset_add_sample(&device->time, timesync);
    return 1;
}

// The system clock is read outside the lock and the offset inside it. Example: a clock of
// 5,000,000 µs and an offset of 1,200 give 4,998,800.
int64_t device_time_now(korvi_device_t* device) {
    int64_t now = 0;
    internal_system_clock(device->api, &now);
    sif_scoped_lock buffer(device->buffer_mutex);
    return now - device->time.offset;
}
