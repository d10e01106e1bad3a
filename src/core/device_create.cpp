// Creating and destroying an engine device.
#include <float.h>
#include <new>
#include <string.h>

#include "api_context.h"
#include "device.h"
#include "failure_log.h"
#include "module_log.h"
#include "sif_lock.h"

namespace {

// Allocator adapter handed to the tracker: the API context travels as the allocator's user
// pointer, so tracker allocations go through the API's own allocator.
void* tracker_alloc(void* api, size_t size) { return internal_api_alloc(static_cast<korvi_api_t*>(api), size); }

void tracker_free(void* api, void* pointer) { internal_api_free(static_cast<korvi_api_t*>(api), pointer); }

// Maps the errors tracker_create can report for device_create. Any other value, OPERATION_FAILED
// included, becomes internal.
device_error_t device_error_from_tracker_create(tracker_error_t error) {
    switch (error) {
        case TRACKER_ERROR_INVALID_PARAMETER: return DEVICE_ERROR_INVALID_PARAMETER;
        case TRACKER_ERROR_CONNECTION_FAILED: return DEVICE_ERROR_CONNECTION_FAILED;
        case TRACKER_ERROR_BUFFER_TOO_SMALL: return DEVICE_ERROR_BUFFER_TOO_SMALL;
        case TRACKER_ERROR_FIRMWARE_NO_RESPONSE: return DEVICE_ERROR_FIRMWARE_NO_RESPONSE;
        default: return DEVICE_ERROR_INTERNAL;
    }
}

// Maps properties failures. NOT_SUPPORTED never reaches here, because device_create tolerates it.
device_error_t device_error_from_properties(tracker_error_t error) {
    switch (error) {
        case TRACKER_ERROR_CONNECTION_FAILED: return DEVICE_ERROR_CONNECTION_FAILED;
        case TRACKER_ERROR_OPERATION_FAILED: return DEVICE_ERROR_OPERATION_FAILED;
        case TRACKER_ERROR_FIRMWARE_NO_RESPONSE: return DEVICE_ERROR_FIRMWARE_NO_RESPONSE;
        default: return DEVICE_ERROR_INTERNAL;
    }
}

// A missing service response counts as a connection failure, like a failed connection.
device_error_t device_error_from_services(services_error_t error) {
    switch (error) {
        case SERVICES_ERROR_NOT_AVAILABLE: return DEVICE_ERROR_NOT_AVAILABLE;
        case SERVICES_ERROR_CONNECTION_FAILED:
        case SERVICES_ERROR_SERVICE_NO_RESPONSE: return DEVICE_ERROR_CONNECTION_FAILED;
        default: return DEVICE_ERROR_INTERNAL;
    }
}

// Repeated calls are harmless: a NULL area is skipped and a freed area is reset to NULL. slot_size
// goes to zero either way.
template <typename Ring>
void free_payload_area(korvi_api_t* api, Ring& ring) {
    if (ring.area != NULL) {
        internal_api_free(api, ring.area);
        ring.area = NULL;
    }
    ring.slot_size = 0;
}

/* Builds the tracker; on success the device records it. */
device_error_t create_tracker(korvi_device_t* device) {
    // Zeroed so that every receiver or field not set below stays NULL or zero.
    tracker_config_t config;
    memset(&config, 0, sizeof config);
    memcpy(config.url, device->url, sizeof config.url);
    config.user_data = device;
    config.receive_gaze_data = receive_gaze_data;
    config.receive_presence_data = receive_presence_data;
    config.receive_image = receive_image;
    config.receive_clean_ir_frame = receive_clean_ir;
    config.receive_wearable_data = receive_wearable_data;
    config.receive_diagnostics_image = receive_diagnostics_image;
    config.receive_digital_syncport_data = receive_digital_syncport_data;
    config.receive_notification = receive_notification;
    config.receive_timesync_data = receive_timesync_data;
    config.receive_head_pose_data = receive_head_pose_data_tracker;
    config.receive_custom_stream = receive_custom_binary;
    const tracker_custom_alloc_t alloc = {device->api, tracker_alloc, tracker_free};
    const tracker_custom_log_t log = {device->api, internal_tracker_log};
    tracker_t* tracker = NULL;
    // tracker_create builds the tracker in the device's own tracker_memory and runs
    // on_connected_init with the device before returning. The whole connection step happens inside
    // this call.
    const tracker_error_t created = tracker_create(&tracker, &config, &alloc, &log, device->tracker_memory,
                                                   sizeof device->tracker_memory, on_connected_init, device);
    if (created != TRACKER_ERROR_NO_ERROR) {
        // tracker_create has destroyed the object itself.
        return device_error_from_tracker_create(created);
    }
    // Stored only on success, so device_destroy never touches a tracker that tracker_create
    // already tore down.
    device->tracker = tracker;
    // The reconnect counter is API-mutex data, hence the lock.
    sif_scoped_lock api(device->api_mutex);
    device->reconnect_attempts = 0;
    return DEVICE_ERROR_NO_ERROR;
}

/* Frees what the rings hold. The device is no longer shared (its tracker is
 * gone, or was never made) and its mutexes may not all exist: no lock is
 * taken, which the analysis cannot know. */
void release_ring_memory(korvi_device_t* device) KORVI_NO_THREAD_SAFETY_ANALYSIS {
    free_payload_area(device->api, device->image_ring);
    free_payload_area(device->api, device->diagnostics_image_ring);
    free_payload_area(device->api, device->clean_ir_ring);
    release_custom_payloads(device);
}

}  // namespace

// Logs the failure under the error's enumerator name together with its numeric code.
void device_log_failure(korvi_api_t* api, device_error_t error, const char* file, int line, const char* function) {
    internal_log_failure(api, 0, file, line, string_from_device_error(error), static_cast<uint32_t>(error), function);
}

// A NULL device is refused without logging, since there is no API to log to. A call made from
// inside a delivered callback is refused and logged.
korvi_error_t device_entry_check(korvi_device_t* device, const char* function) {
    if (device == NULL) {
        return KORVI_ERROR_INVALID_PARAMETER;
    }
    if (is_callback_in_progress(device->api)) {
        return KORVI_LOG_FAILURE(device->api, KORVI_ERROR_CALLBACK_IN_PROGRESS, function);
    }
    return KORVI_ERROR_NO_ERROR;
}

device_error_t device_create(korvi_api_t* api, korvi_device_t** out, const char* url) {
    // The url must be non-empty and shorter than DEVICE_URL_SIZE, which leaves room for its
    // terminator. This lets the memcpy below, of strlen plus one bytes, fit.
    if (api == NULL || out == NULL || url == NULL || url[0] == '\0' ||
        strnlen(url, DEVICE_URL_SIZE) >= DEVICE_URL_SIZE) {
        return DEVICE_ERROR_INVALID_PARAMETER;
    }
    *out = NULL;
    // The record holds 16-byte aligned storage; the allocator may promise less.
    const size_t alignment = 16;
    // Sixteen spare bytes let the record start on a 16-byte boundary wherever the block begins.
    void* allocation = internal_api_alloc(api, sizeof(korvi_device_t) + alignment);
    if (allocation == NULL) {
        DEVICE_LOG(api, DEVICE_ERROR_ALLOCATION_FAILED, "device_create");
        return DEVICE_ERROR_ALLOCATION_FAILED;
    }
    const uintptr_t base = reinterpret_cast<uintptr_t>(allocation);
    // Rounds up to the next multiple of 16. For example, a block at 0x1004 gives 0x1013, masked to
    // 0x1010, skipping 12 bytes; at most 15 are ever skipped.
    void* aligned = reinterpret_cast<void*>((base + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1));
    korvi_device_t* device = new (aligned) korvi_device_t();
    // The unaligned pointer is kept because device_destroy frees it, not the record's address.
    device->allocation = allocation;
    device->api = api;
    memcpy(device->url, url, strlen(url) + 1);

    device->system_context =
        sif_context_create(4, 2, 0, device->system_context_memory, sizeof device->system_context_memory);
    if (device->system_context == NULL) {
        // device_destroy handles a partial device by checking each resource for NULL. The log call
        // uses the local api because the device is freed by then.
        device_destroy(device);
        DEVICE_LOG(api, DEVICE_ERROR_INTERNAL, "device_create");
        return DEVICE_ERROR_INTERNAL;
    }
    // Created in turn inside the system context. On the first failure, the ones already made are
    // destroyed along with the device.
    sif_mutex_t** mutexes[] = {&device->buffer_mutex, &device->callback_mutex, &device->api_mutex,
                               &device->state_mutex};
    for (sif_mutex_t** mutex : mutexes) {
        *mutex = sif_mutex_create(device->system_context);
        if (*mutex == NULL) {
            device_destroy(device);
            DEVICE_LOG(api, DEVICE_ERROR_INTERNAL, "device_create");
            return DEVICE_ERROR_INTERNAL;
        }
    }
    device->drained = sif_event_create(device->system_context, 1);
    if (device->drained == NULL) {
        device_destroy(device);
        DEVICE_LOG(api, DEVICE_ERROR_INTERNAL, "device_create");
        return DEVICE_ERROR_INTERNAL;
    }
    {
        sif_scoped_lock buffer(device->buffer_mutex);
        device->last_presence_state = 0;
    }

    // The connection step runs inside create_tracker; on failure there is no tracker left to
    // destroy.
    device_error_t error = create_tracker(device);
    if (error != DEVICE_ERROR_NO_ERROR) {
        device_destroy(device);
        DEVICE_LOG(api, error, "device_create");
        return error;
    }
    const tracker_error_t properties = tracker_get_properties(device->tracker, &device->properties);
    // A tracker without properties is accepted, with properties_valid false; any other failure
    // ends creation.
    if (properties != TRACKER_ERROR_NO_ERROR && properties != TRACKER_ERROR_NOT_SUPPORTED) {
        error = device_error_from_properties(properties);
        device_destroy(device);
        DEVICE_LOG(api, error, "device_create");
        return error;
    }
    device->properties_valid = properties == TRACKER_ERROR_NO_ERROR;
    {
        sif_scoped_lock buffer(device->buffer_mutex);
        device->foveated_last_point[0] = FLT_MAX;
        device->foveated_last_point[1] = FLT_MAX;
    }
    // A failed service connection is logged but not fatal. The device is still returned, and
    // services_connected keeps process_callbacks and device_destroy away from the services.
    const services_error_t services = services_init(api, &device->services, device->url);
    device->services_connected = services == SERVICES_ERROR_NO_ERROR;
    if (!device->services_connected) {
        DEVICE_LOG(api, device_error_from_services(services), "device_create");
    }
    *out = device;
    return DEVICE_ERROR_NO_ERROR;
}

// Tears down in order: services, then the tracker, then ring memory, the mutexes and the event,
// then the system context they were created in, and finally the record itself.
void device_destroy(korvi_device_t* device) {
    if (device == NULL) {
        return;
    }
    korvi_api_t* api = device->api;
    if (device->services_connected) {
        services_term(&device->services);
    }
    if (device->tracker != NULL) {
        tracker_destroy(device->tracker);
        device->tracker = NULL;
    }
    release_ring_memory(device);
    sif_mutex_t* mutexes[] = {device->callback_mutex, device->buffer_mutex, device->api_mutex, device->state_mutex};
    for (sif_mutex_t* mutex : mutexes) {
        if (mutex != NULL) {
            sif_mutex_destroy(mutex);
        }
    }
    if (device->drained != NULL) {
        sif_event_destroy(device->drained);
    }
    if (device->system_context != NULL) {
        sif_context_destroy(device->system_context);
    }
    // The allocation pointer and api are read before the destructor runs, because the record lives
    // inside that allocation.
    void* allocation = device->allocation;
    device->~korvi_device_t();
    internal_api_free(api, allocation);
}
