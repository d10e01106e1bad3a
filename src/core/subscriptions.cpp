// Stream subscriptions: every korvi_*_subscribe / _unsubscribe pair is one
// row of kStreams, run by one subscribe and one unsubscribe path. A row says
// which slot the stream uses, what starts it, which result map applies and
// what is reported to the engine service.
#include "korvi_subscriptions.h"

#include "api_context.h"
#include "conversions.h"
#include "device.h"
#include "device_entry.h"
#include "failure_log.h"
#include "service_protocol.h"
#include "sif_lock.h"

namespace {

typedef tracker_error_t (*tracker_stream_request)(tracker_t* tracker);

// What starts a stream.
enum start_kind {
    START_NONE,       // notifications: the slot only
    START_GAZE,       // one more gaze consumer
    START_TRACKER,    // the row's own start and stop requests
    START_PRESENCE,   // presence_source: the tracker stream, or a gaze consumer
    START_SYNCPORT,   // syncport_source: the tracker stream, or a gaze consumer
    START_HEAD_POSE,  // the tracker stream when listed, else the engine service
};

// How a start or stop result becomes the entry point's result.
enum result_map {
    MAP_S,  // the tracker's errors, each to its own engine error
    MAP_M,  // korvi_error_from_tracker_error, a lost connection kept quiet
};

struct stream_row {
    device_slot_t slot;
    const char* subscribe_name;
    const char* unsubscribe_name;
    int32_t reported;  // fcsp_stream_t told to the service; FCSP_STREAM_NONE: nothing
    start_kind kind;
    result_map map;
    bool callback_checked_first;       // NULL callback refused before the callback flag
    tracker_stream_id_t needs_stream;  // the device must list it; TRACKER_STREAM_ID_NONE: no need
    tracker_stream_request start;
    tracker_stream_request stop;
};

#define NAMES(prefix) "korvi_" #prefix "_subscribe", "korvi_" #prefix "_unsubscribe"

// clang-format off
constexpr stream_row kStreams[DEVICE_SLOT_COUNT] = {
    {DEVICE_SLOT_NOTIFICATIONS, NAMES(notifications), FCSP_STREAM_NONE, START_NONE, MAP_S, false,
     TRACKER_STREAM_ID_NONE, NULL, NULL},
    {DEVICE_SLOT_GAZE_POINT, NAMES(gaze_point), FCSP_STREAM_GAZE_POINT, START_GAZE, MAP_S, false,
     TRACKER_STREAM_ID_NONE, NULL, NULL},
    {DEVICE_SLOT_GAZE_ORIGIN, NAMES(gaze_origin), FCSP_STREAM_GAZE_ORIGIN, START_GAZE, MAP_S, false,
     TRACKER_STREAM_ID_NONE, NULL, NULL},
    {DEVICE_SLOT_EYE_POSITION_NORMALIZED, NAMES(eye_position_normalized), FCSP_STREAM_EYE_POSITION_NORMALIZED,
     START_GAZE, MAP_S, false, TRACKER_STREAM_ID_NONE, NULL, NULL},
    {DEVICE_SLOT_USER_PRESENCE, NAMES(user_presence), FCSP_STREAM_USER_PRESENCE, START_PRESENCE, MAP_S, false,
     TRACKER_STREAM_ID_NONE, tracker_presence_start, tracker_presence_stop},
    {DEVICE_SLOT_GAZE_DATA, NAMES(gaze_data), FCSP_STREAM_GAZE_DATA, START_GAZE, MAP_M, false,
     TRACKER_STREAM_ID_NONE, NULL, NULL},
    {DEVICE_SLOT_DIGITAL_SYNCPORT, NAMES(digital_syncport), FCSP_STREAM_DIGITAL_SYNCPORT, START_SYNCPORT, MAP_M,
     false, TRACKER_STREAM_ID_NONE, tracker_digital_syncport_data_start, tracker_digital_syncport_data_stop},
    {DEVICE_SLOT_WEARABLE_DATA, NAMES(wearable_data), FCSP_STREAM_WEARABLE_DATA, START_TRACKER, MAP_S, false,
     TRACKER_STREAM_ID_WEARABLE, tracker_wearable_start, tracker_wearable_stop},
    {DEVICE_SLOT_IMAGE, NAMES(image), FCSP_STREAM_IMAGE, START_TRACKER, MAP_M, true,
     TRACKER_STREAM_ID_NONE, tracker_image_start, tracker_image_stop},
    {DEVICE_SLOT_CLEAN_IR, NAMES(clean_ir), FCSP_STREAM_CLEAN_IR_IMAGE, START_TRACKER, MAP_M, true,
     TRACKER_STREAM_ID_NONE, tracker_clean_ir_start, tracker_clean_ir_stop},
    // Head pose from the device's own stream is not reported; through the
    // service it is (stream 13).
    {DEVICE_SLOT_HEAD_POSE, NAMES(head_pose), FCSP_STREAM_NONE, START_HEAD_POSE, MAP_S, false,
     TRACKER_STREAM_ID_NONE, tracker_head_pose_start, tracker_head_pose_stop},
    {DEVICE_SLOT_GAZE_RAW, NAMES(gaze_raw), FCSP_STREAM_GAZE_RAW, START_GAZE, MAP_M, false,
     TRACKER_STREAM_ID_NONE, NULL, NULL},
    {DEVICE_SLOT_DIAGNOSTICS_IMAGE, NAMES(diagnostics_image), FCSP_STREAM_DIAGNOSTICS_IMAGE, START_TRACKER, MAP_M,
     true, TRACKER_STREAM_ID_NONE, tracker_diagnostics_image_start, tracker_diagnostics_image_stop},
    {DEVICE_SLOT_FOVEATED_GAZE_POINT, NAMES(foveated_rendering_gaze_point), FCSP_STREAM_FOVEATED_GAZE_POINT,
     START_GAZE, MAP_M, false, TRACKER_STREAM_ID_NONE, NULL, NULL},
    {DEVICE_SLOT_CUSTOM_STREAM, NAMES(custom_stream), FCSP_STREAM_NONE, START_TRACKER, MAP_M, true,
     TRACKER_STREAM_ID_NONE, tracker_custom_stream_start, tracker_custom_stream_stop},
};
// clang-format on

#undef NAMES

constexpr bool rows_follow_slots() {
    for (int i = 0; i < DEVICE_SLOT_COUNT; ++i) {
        if (kStreams[i].slot != static_cast<device_slot_t>(i)) {
            return false;
        }
    }
    return true;
}

// A start or stop result as the entry point sees it.
struct mapped {
    korvi_error_t error;  // non-zero: refused (a subscribe rolls back)
    bool report;          // 0 and the stream really started or stopped: tell the service
};

bool lost_connection(tracker_error_t error) {
    return error == TRACKER_ERROR_CONNECTION_FAILED || error == TRACKER_ERROR_FIRMWARE_NO_RESPONSE;
}

mapped map_tracker_result(result_map map, tracker_error_t error, bool starting) {
    if (error == TRACKER_ERROR_NO_ERROR) {
        return {KORVI_ERROR_NO_ERROR, true};
    }
    if (lost_connection(error)) {
        return {KORVI_ERROR_NO_ERROR, false};
    }
    // The device refusing with its internal error (unauthorized, aborted,
    // not enabled, internal) is a refusal under either map: a subscription
    // that stayed would never deliver.
    if (error == TRACKER_ERROR_INTERNAL) {
        return {starting || map == MAP_S ? KORVI_ERROR_INTERNAL : KORVI_ERROR_NO_ERROR, false};
    }
    if (map == MAP_M) {
        return {korvi_error_from_tracker_error(error), false};
    }
    switch (error) {
        case TRACKER_ERROR_NOT_SUPPORTED: return {KORVI_ERROR_NOT_SUPPORTED, false};
        case TRACKER_ERROR_TOO_MANY_SUBSCRIBERS:
            return {starting ? KORVI_ERROR_TOO_MANY_SUBSCRIBERS : KORVI_ERROR_INTERNAL, false};
        default: return {KORVI_ERROR_INTERNAL, false};
    }
}

mapped map_service_result(services_error_t error, bool starting) {
    switch (error) {
        case SERVICES_ERROR_NO_ERROR: return {KORVI_ERROR_NO_ERROR, true};
        case SERVICES_ERROR_CONNECTION_FAILED:
        case SERVICES_ERROR_SERVICE_NO_RESPONSE: return {KORVI_ERROR_NO_ERROR, false};
        case SERVICES_ERROR_ALREADY_SUBSCRIBED: return {starting ? KORVI_ERROR_NO_ERROR : KORVI_ERROR_INTERNAL, false};
        case SERVICES_ERROR_NOT_SUBSCRIBED: return {starting ? KORVI_ERROR_INTERNAL : KORVI_ERROR_NO_ERROR, false};
        case SERVICES_ERROR_NOT_AVAILABLE: return {KORVI_ERROR_NOT_AVAILABLE, false};
        case SERVICES_ERROR_NOT_SUPPORTED: return {KORVI_ERROR_NOT_SUPPORTED, false};
        default: return {KORVI_ERROR_INTERNAL, false};
    }
}

// Chooses how the stream starts on this device, or refuses (the result is
// logged by the caller). API mutex held.
korvi_error_t choose_start(korvi_device_t* device, const stream_row& row, device_start_way_t* way) {
    if (row.needs_stream != TRACKER_STREAM_ID_NONE && !device_offers_stream(device, row.needs_stream)) {
        return KORVI_ERROR_NOT_SUPPORTED;
    }
    switch (row.kind) {
        case START_NONE: *way = DEVICE_START_NOTHING; return KORVI_ERROR_NO_ERROR;
        case START_GAZE: *way = DEVICE_START_GAZE_CONSUMER; return KORVI_ERROR_NO_ERROR;
        case START_TRACKER: *way = DEVICE_START_TRACKER_STREAM; return KORVI_ERROR_NO_ERROR;
        case START_PRESENCE:
        case START_SYNCPORT: {
            const int32_t source = row.kind == START_PRESENCE ? device->presence_source : device->syncport_source;
            if (source == DEVICE_SOURCE_NONE) {
                return KORVI_ERROR_NOT_SUPPORTED;
            }
            *way = source == DEVICE_SOURCE_STREAM ? DEVICE_START_TRACKER_STREAM : DEVICE_START_GAZE_CONSUMER;
            return KORVI_ERROR_NO_ERROR;
        }
        case START_HEAD_POSE:
            if (device_offers_stream(device, TRACKER_STREAM_ID_HEAD_POSE)) {
                *way = DEVICE_START_TRACKER_STREAM;
                return KORVI_ERROR_NO_ERROR;
            }
            if (!device->services_connected) {
                return KORVI_ERROR_NOT_AVAILABLE;
            }
            if (!services_supports_feature(&device->services, SERVICES_FEATURE_HEAD_POSE)) {
                return KORVI_ERROR_NOT_SUPPORTED;
            }
            *way = DEVICE_START_SERVICE;
            return KORVI_ERROR_NO_ERROR;
    }
    return KORVI_ERROR_INTERNAL;
}

// The stream number the service hears about for a stream started this way.
int32_t reported_stream(const stream_row& row, device_start_way_t way) {
    return way == DEVICE_START_SERVICE ? FCSP_STREAM_HEAD_POSE : row.reported;
}

// Starts or stops the stream the way `way` names. A gaze-consumer count that
// would fall below zero stays at zero and gives the tracker's internal error.
mapped switch_stream(korvi_device_t* device, const stream_row& row, device_start_way_t way, bool starting) {
    switch (way) {
        case DEVICE_START_GAZE_CONSUMER:
            return map_tracker_result(row.map, starting ? increment_need_gaze(device) : decrement_need_gaze(device),
                                      starting);
        case DEVICE_START_TRACKER_STREAM:
            return map_tracker_result(row.map, (starting ? row.start : row.stop)(device->tracker), starting);
        case DEVICE_START_SERVICE:
            return map_service_result(
                starting ? services_headpose_start(&device->services) : services_headpose_stop(&device->services),
                starting);
        default: return {KORVI_ERROR_NO_ERROR, false};
    }
}

}  // namespace

static_assert(rows_follow_slots(), "one row per slot, in the slots' order");

namespace {

// The slot functions, one copy per callback type. A new user presence
// subscription also starts its presence state afresh under the callback
// mutex, before any drain can deliver to the new slot.
template <typename Callback>
korvi_error_t korvi_subscribe_to(korvi_device_t* device, device_slot_t slot, Callback callback, void* user_data) {
    if (device == NULL) {
        return KORVI_ERROR_INTERNAL;
    }
    if (slot < 0 || slot >= DEVICE_SLOT_COUNT) {
        return KORVI_LOG_FAILURE(device->api, KORVI_ERROR_INTERNAL, "korvi_subscribe_to");
    }
    if (callback == NULL) {
        return KORVI_LOG_FAILURE(device->api, KORVI_ERROR_INVALID_PARAMETER, "korvi_subscribe_to");
    }
    sif_scoped_lock callbacks(device->callback_mutex);
    if (device->slots[slot].callback != NULL) {
        return KORVI_LOG_FAILURE(device->api, KORVI_ERROR_ALREADY_SUBSCRIBED, "korvi_subscribe_to");
    }
    if (slot == DEVICE_SLOT_USER_PRESENCE) {
        device_reset_presence(device);
    }
    device_set_slot_locked(device, slot, reinterpret_cast<device_any_callback_t>(callback), user_data);
    return KORVI_ERROR_NO_ERROR;
}

korvi_error_t korvi_unsubscribe_from(korvi_device_t* device, device_slot_t slot) {
    if (device == NULL) {
        return KORVI_ERROR_INTERNAL;
    }
    if (slot < 0 || slot >= DEVICE_SLOT_COUNT) {
        return KORVI_LOG_FAILURE(device->api, KORVI_ERROR_INTERNAL, "korvi_unsubscribe_from");
    }
    sif_scoped_lock callbacks(device->callback_mutex);
    if (device->slots[slot].callback == NULL) {
        return KORVI_LOG_FAILURE(device->api, KORVI_ERROR_NOT_SUBSCRIBED, "korvi_unsubscribe_from");
    }
    device_set_slot_locked(device, slot, NULL, NULL);
    return KORVI_ERROR_NO_ERROR;
}

template <typename Callback>
korvi_error_t subscribe_stream(device_slot_t slot, korvi_device_t* device, Callback callback, void* user_data) {
    const stream_row& row = kStreams[slot];
    device_entry entry(device, row.subscribe_name, !(row.callback_checked_first && callback == NULL));
    if (entry.refused()) {
        return entry.refusal();
    }
    if (row.kind == START_PRESENCE && device->presence_source == DEVICE_SOURCE_NONE) {
        return KORVI_ERROR_NOT_SUPPORTED;
    }
    device_start_way_t way = DEVICE_START_NOTHING;
    const korvi_error_t chosen = choose_start(device, row, &way);
    if (chosen != KORVI_ERROR_NO_ERROR) {
        return KORVI_LOG_FAILURE(device->api, chosen, row.subscribe_name);
    }
    const korvi_error_t stored = korvi_subscribe_to(device, slot, callback, user_data);
    if (stored != KORVI_ERROR_NO_ERROR) {
        return KORVI_LOG_FAILURE(device->api, stored, row.subscribe_name);
    }
    device->slot_started[slot] = static_cast<int8_t>(way);
    const mapped started = switch_stream(device, row, way, true);
    if (started.error != KORVI_ERROR_NO_ERROR) {
        // Nothing runs: the slot is cleared and a gaze consumer uncounted
        // without a stop request.
        korvi_unsubscribe_from(device, slot);
        if (way == DEVICE_START_GAZE_CONSUMER) {
            device->need_gaze.fetch_sub(1);
        }
        device->slot_started[slot] = DEVICE_START_NOTHING;
        return KORVI_LOG_FAILURE(device->api, started.error, row.subscribe_name);
    }
    const int32_t reported = reported_stream(row, way);
    if (started.report && reported != FCSP_STREAM_NONE) {
        notify_stream_started(device, reported);
    }
    return KORVI_ERROR_NO_ERROR;
}

korvi_error_t unsubscribe_stream(device_slot_t slot, korvi_device_t* device) {
    const stream_row& row = kStreams[slot];
    device_entry entry(device, row.unsubscribe_name, true);
    if (entry.refused()) {
        return entry.refusal();
    }
    const device_start_way_t way = static_cast<device_start_way_t>(device->slot_started[slot]);
    if (way == DEVICE_START_SERVICE && !device->services_connected) {
        return KORVI_LOG_FAILURE(device->api, KORVI_ERROR_NOT_AVAILABLE, row.unsubscribe_name);
    }
    const korvi_error_t cleared = korvi_unsubscribe_from(device, slot);
    if (cleared != KORVI_ERROR_NO_ERROR) {
        return KORVI_LOG_FAILURE(device->api, cleared, row.unsubscribe_name);
    }
    device->slot_started[slot] = DEVICE_START_NOTHING;
    const mapped stopped = switch_stream(device, row, way, false);
    if (stopped.error != KORVI_ERROR_NO_ERROR) {
        return KORVI_LOG_FAILURE(device->api, stopped.error, row.unsubscribe_name);
    }
    const int32_t reported = reported_stream(row, way);
    if (stopped.report && reported != FCSP_STREAM_NONE) {
        notify_stream_stopped(device, reported);
    }
    return KORVI_ERROR_NO_ERROR;
}

}  // namespace

#define KORVI_SUBSCRIPTION_PAIR(prefix, callback_type, slot)                                              \
    KORVI_EXPORT korvi_error_t korvi_##prefix##_subscribe(korvi_device_t* device, callback_type callback, \
                                                          void* user_data) {                              \
        return subscribe_stream<callback_type>((slot), device, callback, user_data);                      \
    }                                                                                                     \
    KORVI_EXPORT korvi_error_t korvi_##prefix##_unsubscribe(korvi_device_t* device) {                     \
        return unsubscribe_stream((slot), device);                                                        \
    }

KORVI_SUBSCRIPTION_PAIR(notifications, korvi_notification_callback, DEVICE_SLOT_NOTIFICATIONS)
KORVI_SUBSCRIPTION_PAIR(gaze_point, korvi_gaze_point_callback, DEVICE_SLOT_GAZE_POINT)
KORVI_SUBSCRIPTION_PAIR(gaze_origin, korvi_gaze_origin_callback, DEVICE_SLOT_GAZE_ORIGIN)
KORVI_SUBSCRIPTION_PAIR(eye_position_normalized, korvi_eye_position_normalized_callback,
                        DEVICE_SLOT_EYE_POSITION_NORMALIZED)
KORVI_SUBSCRIPTION_PAIR(user_presence, korvi_user_presence_callback, DEVICE_SLOT_USER_PRESENCE)
KORVI_SUBSCRIPTION_PAIR(head_pose, korvi_head_pose_callback, DEVICE_SLOT_HEAD_POSE)
KORVI_SUBSCRIPTION_PAIR(wearable_data, korvi_wearable_data_callback, DEVICE_SLOT_WEARABLE_DATA)
KORVI_SUBSCRIPTION_PAIR(image, korvi_image_callback, DEVICE_SLOT_IMAGE)
KORVI_SUBSCRIPTION_PAIR(clean_ir, korvi_clean_ir_callback, DEVICE_SLOT_CLEAN_IR)
KORVI_SUBSCRIPTION_PAIR(gaze_raw, korvi_gaze_raw_callback, DEVICE_SLOT_GAZE_RAW)
KORVI_SUBSCRIPTION_PAIR(diagnostics_image, korvi_diagnostics_image_callback, DEVICE_SLOT_DIAGNOSTICS_IMAGE)
KORVI_SUBSCRIPTION_PAIR(foveated_rendering_gaze_point, korvi_foveated_rendering_gaze_point_callback,
                        DEVICE_SLOT_FOVEATED_GAZE_POINT)
KORVI_SUBSCRIPTION_PAIR(custom_stream, korvi_custom_stream_callback, DEVICE_SLOT_CUSTOM_STREAM)
KORVI_SUBSCRIPTION_PAIR(gaze_data, korvi_gaze_data_callback, DEVICE_SLOT_GAZE_DATA)
KORVI_SUBSCRIPTION_PAIR(digital_syncport, korvi_digital_syncport_callback, DEVICE_SLOT_DIGITAL_SYNCPORT)
