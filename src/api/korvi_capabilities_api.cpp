// korvi_capability_supported, korvi_stream_supported and their internal
// variants over the capability tests, with the per-device answer cache.
#include "korvi_capabilities.h"

#include <string.h>

#include "api_context.h"
#include "capabilities.h"
#include "device_entry.h"
#include "services_client.h"

namespace {

/* The cache slot of the internal capability 0, after the public ones. */
const int kInternalGazeColumnsSlot = 7;

// Columns that supports_columns checks on the wearable stream for capability 5. The count 4 passed
// with this array must match its length.
const uint32_t kWearableColumns[] = {18, 19, 20, 21};
// Columns checked on the gaze stream for internal capability 0. The count 2 passed at the call
// must match this array's length.
const uint32_t kGazeExtraColumns[] = {23, 24};

// Reads one cache slot under the state mutex. On a miss it returns false and leaves *supported
// untouched, so the zero the caller stored first still stands.
bool cached_answer(korvi_device_t* device, int slot, korvi_supported_t* supported) {
    sif_scoped_lock state(device->state_mutex);
    if (!device->capability_cache[slot].filled) {
        return false;
    }
    *supported = device->capability_cache[slot].value;
    return true;
}

// Marks the slot filled, so later calls answer from the cache and skip the device tests until the
// next connection.
void cache_answer(korvi_device_t* device, int slot, korvi_supported_t supported) {
    sif_scoped_lock state(device->state_mutex);
    device->capability_cache[slot].filled = true;
    device->capability_cache[slot].value = supported;
}

/* Capability 5 without the wearable stream answers 0 and is not cached: the
 * list it depends on comes again at the next connection. */
korvi_error_t compute_capability(korvi_device_t* device, int capability, korvi_supported_t* supported)
    KORVI_REQUIRES(device->api_mutex) {
    // The slot number doubles as the capability: slots 0 to 6 are the public values, and any other
    // slot (only 7 is used) falls to the gaze column test in the default branch.
    switch (capability) {
        case KORVI_CAPABILITY_DISPLAY_AREA_WRITABLE: return display_area_writable(device, supported);
        case KORVI_CAPABILITY_CALIBRATION_2D: return supports_calibration_2d(device, supported);
        case KORVI_CAPABILITY_CALIBRATION_3D: return supports_calibration_3d(device, supported);
        case KORVI_CAPABILITY_PERSISTENT_FILE: return supports_persistent_file(device, supported);
        case KORVI_CAPABILITY_CALIBRATION_PER_EYE: return supports_calibration_per_eye(device, supported);
        case KORVI_CAPABILITY_FACE_TYPE: return supports_face_type(device, supported);
        case KORVI_CAPABILITY_WEARABLE_DATA:
            return supports_columns(device, supported, KORVI_STREAM_ID_WEARABLE, kWearableColumns, 4);
        default: return supports_columns(device, supported, KORVI_STREAM_ID_GAZE, kGazeExtraColumns, 2);
    }
}

// The answer is zeroed first, so every early return without an answer reports 0 (not supported).
korvi_error_t cached_capability(korvi_device_t* device, int slot, korvi_supported_t* supported)
    KORVI_REQUIRES(device->api_mutex) {
    *supported = 0;
    if (cached_answer(device, slot, supported)) {
        return KORVI_ERROR_NO_ERROR;
    }
    // This check runs before the cache lookup result is computed: without the wearable stream,
    // capability 5 answers 0 and is not stored, so a device that offers the stream at its next
    // connection is tested again.
    if (slot == KORVI_CAPABILITY_WEARABLE_DATA && !supports_stream(device, KORVI_STREAM_ID_WEARABLE)) {
        return KORVI_ERROR_NO_ERROR;
    }
    const korvi_error_t result = compute_capability(device, slot, supported);
    // A failed test is not cached, so the next call asks the device again.
    if (result == KORVI_ERROR_NO_ERROR) {
        cache_answer(device, slot, *supported);
    }
    return result;
}

// Public stream ids 0, 1, 2 and 6 all take the default branch and follow gaze stream support.
bool public_stream_supported(korvi_device_t* device, korvi_stream_t stream) {
    switch (stream) {
        case KORVI_STREAM_USER_PRESENCE:
            // Presence counts as supported either through the device's own presence stream or when
            // the device's presence source is DEVICE_SOURCE_DERIVED.
            return supports_stream(device, KORVI_STREAM_ID_PRESENCE) ||
                   device->presence_source == DEVICE_SOURCE_DERIVED;
        case KORVI_STREAM_HEAD_POSE:
            // Head pose may come from the device itself, or from the engine service when it is
            // connected and reports the head pose feature.
            return supports_stream(device, KORVI_STREAM_ID_HEAD_POSE) ||
                   (device->services_connected &&
                    services_supports_feature(&device->services, SERVICES_FEATURE_HEAD_POSE));
        case KORVI_STREAM_WEARABLE_DATA: return supports_stream(device, KORVI_STREAM_ID_WEARABLE);
        // Any syncport source other than DEVICE_SOURCE_NONE counts as support.
        case KORVI_STREAM_DIGITAL_SYNCPORT: return device->syncport_source != DEVICE_SOURCE_NONE;
        case KORVI_STREAM_DIAGNOSTICS_IMAGE: return supports_stream(device, KORVI_STREAM_ID_DIAGNOSTICS_IMAGE);
        default: return supports_stream(device, KORVI_STREAM_ID_GAZE);
    }
}

/* The caller's value as an integer: a C caller may pass any int in an enum
 * argument, which C++ may not load as the enum type. */
template <typename Enum>
int32_t integer_of(const Enum& value) {
    static_assert(sizeof(Enum) == sizeof(int32_t), "enum arguments are 32-bit");
    int32_t integer = 0;
    // The bytes are copied as they are, so an out-of-range value such as 99 reaches the caller's
    // range check unchanged.
    memcpy(&integer, &value, sizeof integer);
    return integer;
}

// Indexed by the internal stream number, which the caller checks to lie in 0 to 2 before indexing.
const korvi_stream_id_t kInternalStreams[] = {KORVI_STREAM_ID_IMAGE, KORVI_STREAM_ID_CLEAN_IR, KORVI_STREAM_ID_CUSTOM};

}  // namespace

KORVI_EXPORT korvi_error_t korvi_capability_supported(korvi_device_t* device, korvi_capability_t capability,
                                                      korvi_supported_t* supported) {
    const int32_t value = integer_of(capability);
    // Only values 0 to 6 pass. For example, 7 or -1 is refused, which keeps public callers out of
    // slot 7, the internal slot.
    const bool valid = supported != NULL && value >= 0 && value <= KORVI_CAPABILITY_FACE_TYPE;
    device_entry entry(device, "korvi_capability_supported", valid);
    if (entry.refused()) {
        return entry.refusal();
    }
    // After device_entry accepts the call, the checked value is used directly as the cache slot.
    return KORVI_LOG_FAILURE(device->api, cached_capability(device, value, supported), "korvi_capability_supported");
}

KORVI_EXPORT korvi_error_t korvi_internal_capability_supported(korvi_device_t* device, int capability,
                                                               korvi_supported_t* supported) {
    // Only internal capability 0 exists. It is stored in slot 7, next to the public slots, so the
    // two never collide.
    const bool valid = supported != NULL && capability == 0;
    device_entry entry(device, "korvi_internal_capability_supported", valid);
    if (entry.refused()) {
        return entry.refusal();
    }
    return KORVI_LOG_FAILURE(device->api, cached_capability(device, kInternalGazeColumnsSlot, supported),
                             "korvi_internal_capability_supported");
}

KORVI_EXPORT korvi_error_t korvi_stream_supported(korvi_device_t* device, korvi_stream_t stream,
                                                  korvi_supported_t* supported) {
    const int32_t value = integer_of(stream);
    // Valid ids run from 0 (gaze point) to 8 (diagnostics image).
    const bool valid = supported != NULL && value >= 0 && value <= KORVI_STREAM_DIAGNOSTICS_IMAGE;
    return device_call(device, "korvi_stream_supported", valid, [&] {
        *supported = public_stream_supported(device, korvi_stream_t(value)) ? 1 : 0;
        return KORVI_ERROR_NO_ERROR;
    });
}

KORVI_EXPORT korvi_error_t korvi_internal_stream_supported(korvi_device_t* device, int stream,
                                                           korvi_supported_t* supported) {
    // Stream 3 or above would index past kInternalStreams, so the range is checked before the
    // lambda runs.
    const bool valid = supported != NULL && stream >= 0 && stream <= 2;
    return device_call(device, "korvi_internal_stream_supported", valid, [&] {
        *supported = supports_stream(device, kInternalStreams[stream]) ? 1 : 0;
        return KORVI_ERROR_NO_ERROR;
    });
}
