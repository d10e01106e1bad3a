#ifndef KORVI_DEVICE_H
#define KORVI_DEVICE_H

/* The engine device: the engine's object for one eye tracker connection. It
 * owns the tracker, an engine-service connection, the receivers the tracker
 * delivers decoded records to, one ring per kind of record, the subscription
 * slots and a cache of the device's identity, status and display area. The
 * device starts no thread: its user pumps it with wait_for_callbacks and
 * process_callbacks.
 *
 * Mutexes and what they guard:
 *  - buffer mutex: every ring, the time offset state, the presence and
 *    sync-port derivations, the gaze point filters, the foveated point, the
 *    view matrix and tilt angle as the drain reads them, last_presence_state.
 *    Taken by the receivers (on whatever thread makes the tracker decode), the
 *    drain, the wait's ring tests and clearing; held only for short copies.
 *  - callback mutex: the subscription slots; held with the buffer mutex for
 *    the whole drain, so no slot changes while callbacks run.
 *  - API mutex: serialises the device's entry points.
 *  - state mutex: status, device information, stream types, capabilities and
 *    display area.
 * Lock order: API before callback, API before state, API before buffer,
 * callback before buffer, state before buffer; the tracker's own mutex before
 * callback and buffer (a receiver running inside the pump's parse delivers a
 * full ring there). Plain flags read across threads without a mutex are
 * atomic. The members and helpers below carry these rules as annotations
 * (thread_annotations.h), which the clang build checks, the order among the
 * four mutexes included.
 *
 * The connection step runs on the connecting thread inside tracker_create or
 * tracker_reconnect, where tracker requests take no tracker lock: it makes
 * its requests into local records and copies them in under the state mutex
 * afterwards, so a notification delivered meanwhile (which takes the state
 * mutex) cannot block it. */

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "derived_streams.h"
#include "device_error.h"
#include "gaze_filters.h"
#include "korvi_api.h"
#include "korvi_records.h"
#include "ring.h"
#include "services_client.h"
#include "sif.h"
#include "thread_annotations.h"
#include "tracker.h"

#define DEVICE_URL_SIZE 256
#define DEVICE_STREAM_TYPES_SIZE 10
#define DEVICE_SIF_MEMORY_SIZE 1024
#define DEVICE_IMAGE_SLOTS 5
#define DEVICE_RECORD_RING_SIZE 256
#define DEVICE_PRESENCE_RING_SIZE 10
#define DEVICE_CUSTOM_RING_SIZE 5

/* Microseconds between the wait's time synchronisations of one device,
 * whether the last one succeeded or not. */
#define DEVICE_TIMESYNC_INTERVAL_US 30000000
/* Time-out of korvi_wait_for_callbacks. */
#define DEVICE_WAIT_TIMEOUT_US 100000
/* A device adds up to three transports to the wait (its services
 * subscription, its data channel and interrupt signal); an engine object adds
 * one. */
#define DEVICE_WAIT_MAX_DEVICES ((TRANSPORT_WAIT_MAX_TRANSPORTS - 1) / 3)

/* The subscription slots, in the device's order. */
typedef enum device_slot_t {
    DEVICE_SLOT_NOTIFICATIONS = 0,
    DEVICE_SLOT_GAZE_POINT,
    DEVICE_SLOT_GAZE_ORIGIN,
    DEVICE_SLOT_EYE_POSITION_NORMALIZED,
    DEVICE_SLOT_USER_PRESENCE,
    DEVICE_SLOT_GAZE_DATA,
    DEVICE_SLOT_DIGITAL_SYNCPORT,
    DEVICE_SLOT_WEARABLE_DATA,
    DEVICE_SLOT_IMAGE,
    DEVICE_SLOT_CLEAN_IR,
    DEVICE_SLOT_HEAD_POSE,
    DEVICE_SLOT_GAZE_RAW,
    DEVICE_SLOT_DIAGNOSTICS_IMAGE,
    DEVICE_SLOT_FOVEATED_GAZE_POINT,
    DEVICE_SLOT_CUSTOM_STREAM,
    DEVICE_SLOT_COUNT
} device_slot_t;

typedef void (*device_any_callback_t)(void);

typedef struct device_slot_entry_t {
    device_any_callback_t callback; /* NULL: not subscribed */
    void* user_data;
} device_slot_entry_t;

/* How a subscription started its stream. */
typedef enum device_start_way_t {
    DEVICE_START_NOTHING = 0,
    DEVICE_START_GAZE_CONSUMER,
    DEVICE_START_TRACKER_STREAM,
    DEVICE_START_SERVICE
} device_start_way_t;

/* How user presence or the sync port is obtained. */
enum {
    DEVICE_SOURCE_DERIVED = 0,
    DEVICE_SOURCE_STREAM = 1,
    DEVICE_SOURCE_NONE = 2
};

/* Slots of the capability answer cache: the public capabilities 0 to 6, then
 * the internal capability 0. */
#define DEVICE_CAPABILITY_CACHE_SIZE 8

typedef struct capability_cache_entry_t {
    bool filled;
    int32_t value;
} capability_cache_entry_t;

typedef struct custom_entry_t {
    void* data; /* allocated through the API context; NULL for an empty record */
    uint64_t size;
} custom_entry_t;

struct korvi_device_t {
    korvi_api_t* api;
    sif_context_t* system_context;
    alignas(16) unsigned char system_context_memory[DEVICE_SIF_MEMORY_SIZE];
    sif_mutex_t* buffer_mutex;
    sif_mutex_t* callback_mutex KORVI_ACQUIRED_BEFORE(buffer_mutex);
    sif_mutex_t* api_mutex KORVI_ACQUIRED_BEFORE(callback_mutex, state_mutex, buffer_mutex);
    sif_mutex_t* state_mutex KORVI_ACQUIRED_BEFORE(buffer_mutex);
    char url[DEVICE_URL_SIZE];
    /* Set from tracker_create's result only: a failed creation leaves it NULL. */
    tracker_t* tracker;
    alignas(TRACKER_MEMORY_ALIGNMENT) unsigned char tracker_memory[TRACKER_MEMORY_SIZE];
    bool services_connected; /* fixed at creation */
    services_context_t services;
    std::atomic<int32_t> presence_source;
    std::atomic<int32_t> syncport_source;

    device_slot_entry_t slots[DEVICE_SLOT_COUNT] KORVI_GUARDED_BY(callback_mutex);
    /* Mirror of the sync-port slot for the gaze receiver, which cannot take
     * the callback mutex. */
    std::atomic<bool> syncport_subscribed;

    /* ---- buffer mutex ---- */
    time_offset_state_t time KORVI_GUARDED_BY(buffer_mutex); /* time-sync ring, time_offset, last_timesync_time */
    ring<tracker_gaze_data_t, DEVICE_RECORD_RING_SIZE> gaze_ring KORVI_GUARDED_BY(buffer_mutex);
    payload_ring<tracker_image_t, DEVICE_IMAGE_SLOTS> image_ring KORVI_GUARDED_BY(buffer_mutex);
    payload_ring<tracker_clean_ir_t, DEVICE_IMAGE_SLOTS> clean_ir_ring KORVI_GUARDED_BY(buffer_mutex);
    ring<tracker_wearable_data_t, DEVICE_RECORD_RING_SIZE> wearable_ring KORVI_GUARDED_BY(buffer_mutex);
    ring<tracker_notification_t, DEVICE_RECORD_RING_SIZE> notification_ring KORVI_GUARDED_BY(buffer_mutex);
    ring<presence_entry_t, DEVICE_PRESENCE_RING_SIZE> presence_ring KORVI_GUARDED_BY(buffer_mutex);
    ring<head_pose_data_t, DEVICE_RECORD_RING_SIZE> head_pose_ring KORVI_GUARDED_BY(buffer_mutex);
    payload_ring<tracker_diagnostics_image_t, DEVICE_IMAGE_SLOTS> diagnostics_image_ring KORVI_GUARDED_BY(buffer_mutex);
    ring<syncport_entry_t, DEVICE_RECORD_RING_SIZE> syncport_ring KORVI_GUARDED_BY(buffer_mutex);
    ring<custom_entry_t, DEVICE_CUSTOM_RING_SIZE> custom_ring KORVI_GUARDED_BY(buffer_mutex);
    int32_t last_presence_state KORVI_GUARDED_BY(buffer_mutex);
    presence_derivation_t presence KORVI_GUARDED_BY(buffer_mutex); /* derived_presence_state, presence_warmup */
    syncport_derivation_t syncport KORVI_GUARDED_BY(buffer_mutex); /* syncport_has_last, syncport_last_value */
    float view_matrix[4][4] KORVI_GUARDED_BY(buffer_mutex);
    float tilt_angle KORVI_GUARDED_BY(buffer_mutex);
    float foveated_last_point[2] KORVI_GUARDED_BY(buffer_mutex);
    one_euro_filter_t gaze_point_filters[4] KORVI_GUARDED_BY(buffer_mutex); /* left x, left y, right x, right y */
    /* Whether the gaze point uses the device's combined point. */
    bool combined_gaze KORVI_GUARDED_BY(buffer_mutex);

    std::atomic<int32_t> need_gaze;
    /* How each subscribed stream was started (a device_start_way_t), so that
     * its unsubscribe stops it the same way whatever the sources are by
     * then. */
    int8_t slot_started[DEVICE_SLOT_COUNT] KORVI_GUARDED_BY(api_mutex);
    std::atomic<bool> calibration_started;
    int32_t reconnect_attempts KORVI_GUARDED_BY(api_mutex);
    /* When the wait last tried a time synchronisation of this device. */
    std::atomic<int64_t> last_timesync_attempt;

    /* ---- the wait for room (device_room.cpp) ---- */
    sif_event_t* drained;                 /* signalled after every drain */
    std::atomic<uint32_t> drain_count;    /* drains so far */
    std::atomic<bool> drain_under_way;    /* the pump is delivering queued records */
    std::atomic<int64_t> last_drain_us;   /* engine clock of the last drain; 0: none yet */
    std::atomic<bool> room_wait_given_up; /* a wait timed out; cleared by the next drain */

    /* ---- state mutex ---- */
    tracker_display_area_t display_area KORVI_GUARDED_BY(state_mutex);
    bool display_area_valid KORVI_GUARDED_BY(state_mutex);
    tracker_device_info_t device_info KORVI_GUARDED_BY(state_mutex);
    int32_t stream_type_count KORVI_GUARDED_BY(state_mutex);
    tracker_stream_type_t stream_types[DEVICE_STREAM_TYPES_SIZE] KORVI_GUARDED_BY(state_mutex);
    bool capabilities_valid KORVI_GUARDED_BY(state_mutex);
    tracker_capabilities_t capabilities KORVI_GUARDED_BY(state_mutex);
    tracker_device_properties_t properties; /* read once at creation */
    bool properties_valid;
    tracker_device_status_t status KORVI_GUARDED_BY(state_mutex);
    bool status_valid KORVI_GUARDED_BY(state_mutex);
    /* Answers of the capability queries; emptied at every connection with
     * the device information and stream types they derive from. */
    capability_cache_entry_t capability_cache[DEVICE_CAPABILITY_CACHE_SIZE] KORVI_GUARDED_BY(state_mutex);

    /* The block the record lives in (it is aligned inside it). */
    void* allocation;
};

struct korvi_engine_t {
    korvi_api_t* api;
    bool services_connected;
    services_context_t services;
};

/* ---- lifecycle ---- */
device_error_t device_create(korvi_api_t* api, korvi_device_t** out, const char* url);
void device_destroy(korvi_device_t* device);

/* ---- pumping ---- */
device_error_t process_callbacks(korvi_device_t* device);
/* 0, or 1 when the wait timed out. */
int wait_for_callbacks(korvi_engine_t* engine, int32_t count, korvi_device_t* const* devices, int64_t timeout_us,
                       korvi_api_t* api);
void clear_callback_buffers(korvi_device_t* device);
/* The rings clearing empties, without asking the tracker to decode first. */
void clear_rings(korvi_device_t* device);
/* Frees every queued custom payload and empties the custom ring (buffer
 * mutex held, or the device not shared). */
void release_custom_payloads(korvi_device_t* device) KORVI_REQUIRES(device->buffer_mutex);
/* The reconnection, API mutex held. */
korvi_error_t device_reconnect(korvi_device_t* device) KORVI_REQUIRES(device->api_mutex);
/* True when any ring the wait looks at holds an entry (buffer mutex taken). */
bool device_has_pending_records(korvi_device_t* device);
/* Device time now: the engine clock minus the time offset. */
int64_t device_time_now(korvi_device_t* device);

/* ---- services and gaze consumers ---- */
tracker_error_t increment_need_gaze(korvi_device_t* device);
tracker_error_t decrement_need_gaze(korvi_device_t* device);
services_error_t notify_stream_status(korvi_device_t* device, const int32_t* started, int32_t started_count,
                                      const int32_t* stopped, int32_t stopped_count);
services_error_t notify_stream_started(korvi_device_t* device, int32_t stream);
services_error_t notify_stream_stopped(korvi_device_t* device, int32_t stream);
services_error_t notify_current_streams_status(korvi_device_t* device, bool started);
void receive_head_pose_data(void* device, const head_pose_data_t* pose);

/* Whether the device listed a stream type of this id at its last connection. */
bool device_offers_stream(korvi_device_t* device, tracker_stream_id_t id);

/* Fills or clears a slot under the callback mutex (the subscription
 * functions' store); a NULL callback clears. */
void device_set_slot(korvi_device_t* device, device_slot_t slot, device_any_callback_t callback, void* user_data);
/* The same with the callback mutex held by the caller. */
void device_set_slot_locked(korvi_device_t* device, device_slot_t slot, device_any_callback_t callback, void* user_data)
    KORVI_REQUIRES(device->callback_mutex);
/* Starts the presence derivation afresh (a new user presence subscription). */
void device_reset_presence(korvi_device_t* device);

/* ---- room in the rings ----
 * A request parses every stream packet queued ahead of its response on its
 * own thread. At a device's own rate that is a handful, but a backlog (a fast
 * device, a late request) arrives all at once and overruns a ring while the
 * pump, woken by the data-ready signal, is still draining it; a batch the
 * pump parses itself can hold more records than a ring too. Before a receiver
 * appends to a full ring, the pump's own parse delivers what is queued, and
 * any other thread waits (bounded) for the pump's next drain. */
/* Marks the calling thread as the one parsing for the device's pump until the
 * guard ends. With `delivers` (inside process_callbacks) a full ring is
 * delivered at once; without (clearing, the wait's own time synchronisation)
 * its oldest record is dropped as before. */
class device_pumping_guard {
public:
    device_pumping_guard(const korvi_device_t* device, bool delivers);
    ~device_pumping_guard();
    device_pumping_guard(const device_pumping_guard&) = delete;
    device_pumping_guard& operator=(const device_pumping_guard&) = delete;

private:
    const korvi_device_t* device_before_;
    bool delivers_before_;
};
/* Delivers every queued record to the subscribed callbacks (process_callbacks'
 * drain), logs what full rings dropped, and lets waiting threads go on. */
void device_deliver_queued(korvi_device_t* device);
/* Notes a drain (the pump is running) and wakes threads waiting for room. */
void device_note_drain(korvi_device_t* device);
/* Holds the buffer mutex for a receiver's append, having made room first
 * while `full` (tested with the mutex held) answers true: see above. Makes
 * none inside a callback or when no pump has drained lately. A waiting thread
 * gives up after 200 ms without a drain under way or ended: the append then
 * drops the oldest record, and no thread waits again until the pump's next
 * drain. */
class KORVI_SCOPED_CAPABILITY device_room_lock {
public:
    /* The mutex is let go of and taken again while room is made: a hand-over
     * the analysis cannot follow inside the body; the caller holds it after. */
    device_room_lock(korvi_device_t* device, bool (*full)(const korvi_device_t*))
        KORVI_ACQUIRE(device->buffer_mutex) KORVI_NO_THREAD_SAFETY_ANALYSIS;
    ~device_room_lock() KORVI_RELEASE() KORVI_NO_THREAD_SAFETY_ANALYSIS;
    device_room_lock(const device_room_lock&) = delete;
    device_room_lock& operator=(const device_room_lock&) = delete;

private:
    sif_mutex_t* mutex_;
};

/* ---- receivers handed to the tracker ---- */
int receive_gaze_data(void* device, const tracker_gaze_data_t* data);
int receive_presence_data(void* device, const tracker_presence_data_t* data);
int receive_image(void* device, const tracker_image_t* image, const void* pixels);
int receive_clean_ir(void* device, const tracker_clean_ir_t* frame, const void* pixels);
int receive_wearable_data(void* device, const tracker_wearable_data_t* data);
int receive_diagnostics_image(void* device, const tracker_diagnostics_image_t* image, const void* pixels);
int receive_digital_syncport_data(void* device, const tracker_digital_syncport_data_t* data);
int receive_notification(void* device, const tracker_notification_t* notification);
int receive_timesync_data(void* device, tracker_timesync_t* timesync);
int receive_head_pose_data_tracker(void* device, const tracker_head_pose_data_t* data);
int receive_custom_binary(void* device, const void* data, uint64_t size);

/* ---- connection ---- */
tracker_error_t on_connected_init(tracker_t* tracker, void* device);
tracker_error_t restart_after_reconnect(tracker_t* tracker, void* device);

/* ---- logging ---- */
/* One failure line at level 0 under the device error's name. */
void device_log_failure(korvi_api_t* api, device_error_t error, const char* file, int line, const char* function);
#define DEVICE_LOG(api, error, function) device_log_failure((api), (error), __FILE__, __LINE__, (function))

/* The opening every device entry point shares: NULL device -> invalid
 * parameter (not logged); the calling thread inside an engine callback ->
 * callback in progress (logged under `function`). */
korvi_error_t device_entry_check(korvi_device_t* device, const char* function);

#endif
