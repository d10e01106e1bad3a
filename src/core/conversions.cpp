/*
 * Translates the device link's and the services client's codes into the engine's, and engine
 * stream ids back to the tracker's, through fixed arrays indexed by the incoming code. Every
 * lookup goes through from_table, which checks the index against the array's length, so a code
 * outside a table yields the caller's fallback instead of a read past the array. Because the
 * tables are positional, each entry must stay at the index of the source code it translates.
 */
#include "conversions.h"

#include <stddef.h>

namespace {

/* Looks `value` up in a table indexed from 0; anything outside maps to
 * `fallback`. */
template <typename To, size_t N>
To from_table(const To (&table)[N], int64_t value, To fallback) {
    // Every caller widens its code to int64_t, so any uint32_t or enum value arrives unchanged.
    // Negatives fail the first test, and the unsigned cast only keeps the bound comparison between
    // like types. Example: with N = 11, both 11 and -1 give the fallback.
    return value >= 0 && static_cast<uint64_t>(value) < N ? table[value] : fallback;
}

// Indexed by tracker_error_t. Several tracker codes share one engine code, and codes past the end
// become KORVI_ERROR_INTERNAL.
const korvi_error_t kFromTrackerError[] = {
    KORVI_ERROR_NO_ERROR,             /* NO_ERROR */
    KORVI_ERROR_CONNECTION_FAILED,    /* INTERNAL */
    KORVI_ERROR_NOT_SUPPORTED,        /* NOT_SUPPORTED */
    KORVI_ERROR_INVALID_PARAMETER,    /* INVALID_PARAMETER */
    KORVI_ERROR_CONNECTION_FAILED,    /* CONNECTION_FAILED */
    KORVI_ERROR_INTERNAL,             /* BUFFER_TOO_SMALL */
    KORVI_ERROR_ALLOCATION_FAILED,    /* ALLOCATION_FAILED */
    KORVI_ERROR_OPERATION_FAILED,     /* OPERATION_FAILED */
    KORVI_ERROR_CONNECTION_FAILED,    /* FIRMWARE_NO_RESPONSE */
    KORVI_ERROR_INTERNAL,             /* BAD_STATE */
    KORVI_ERROR_TOO_MANY_SUBSCRIBERS, /* TOO_MANY_SUBSCRIBERS */
};

// Indexed by services_error_t. Inserting an entry shifts every later mapping, and codes past the
// end become KORVI_ERROR_INTERNAL.
const korvi_error_t kFromServiceError[] = {
    KORVI_ERROR_NO_ERROR,          /* NO_ERROR */
    KORVI_ERROR_NOT_AVAILABLE,     /* NOT_AVAILABLE */
    KORVI_ERROR_CONNECTION_FAILED, /* CONNECTION_FAILED */
    KORVI_ERROR_CONNECTION_FAILED, /* UNEXPECTED_TRANSACTION_ID */
    KORVI_ERROR_CONNECTION_FAILED, /* UNEXPECTED_MESSAGE_TYPE */
    KORVI_ERROR_NOT_SUPPORTED,     /* NOT_SUPPORTED */
    KORVI_ERROR_CONNECTION_FAILED, /* PROTOCOL */
    KORVI_ERROR_CONNECTION_FAILED, /* UNKNOWN */
    KORVI_ERROR_ALREADY_SUBSCRIBED, KORVI_ERROR_NOT_SUBSCRIBED,
    KORVI_ERROR_OPERATION_FAILED,   KORVI_ERROR_CONNECTION_FAILED, /* SERVICE_NO_RESPONSE */
    KORVI_ERROR_INTERNAL,                                          /* INTERNAL */
};

// Tracker stream id to engine stream id, position for position.
const korvi_stream_id_t kFromTrackerStream[] = {
    KORVI_STREAM_ID_NONE,
    KORVI_STREAM_ID_GAZE,
    KORVI_STREAM_ID_IMAGE,
    KORVI_STREAM_ID_CLEAN_IR,
    KORVI_STREAM_ID_PRESENCE,
    KORVI_STREAM_ID_WEARABLE,
    KORVI_STREAM_ID_DEVICE_1290,
    KORVI_STREAM_ID_CUSTOM,
    KORVI_STREAM_ID_DIAGNOSTICS_IMAGE,
    KORVI_STREAM_ID_DIGITAL_SYNCPORT,
    KORVI_STREAM_ID_HEAD_POSE,
    KORVI_STREAM_ID_DEVICE_1283,
};

// Entry for entry the inverse of kFromTrackerStream, except at the head pose position. A round
// trip through both tables therefore returns every id except head pose.
const tracker_stream_id_t kToTrackerStream[] = {
    TRACKER_STREAM_ID_NONE,
    TRACKER_STREAM_ID_GAZE,
    TRACKER_STREAM_ID_IMAGE,
    TRACKER_STREAM_ID_CLEAN_IR,
    TRACKER_STREAM_ID_PRESENCE,
    TRACKER_STREAM_ID_WEARABLE,
    TRACKER_STREAM_ID_DEVICE_1290,
    TRACKER_STREAM_ID_CUSTOM,
    TRACKER_STREAM_ID_DIAGNOSTICS_IMAGE,
    TRACKER_STREAM_ID_DIGITAL_SYNCPORT,
    TRACKER_STREAM_ID_NONE, /* the engine's head pose comes from the engine service */
    TRACKER_STREAM_ID_DEVICE_1283,
};

// Entries 0 and 1, 3 and 4, 8 and 9, and 10 and 11 each share one engine type. An engine
// subscriber cannot tell from the type alone which of a pair occurred.
const korvi_notification_type_t kFromTrackerNotification[] = {
    KORVI_NOTIFICATION_TYPE_CALIBRATION_STATE_CHANGED,     /* 0 calibration mode entered */
    KORVI_NOTIFICATION_TYPE_CALIBRATION_STATE_CHANGED,     /* 1 calibration mode left */
    KORVI_NOTIFICATION_TYPE_RESERVED_7,                    /* 2 */
    KORVI_NOTIFICATION_TYPE_DEVICE_1271_STATE_CHANGED,     /* 3 */
    KORVI_NOTIFICATION_TYPE_DEVICE_1271_STATE_CHANGED,     /* 4 */
    KORVI_NOTIFICATION_TYPE_TRACK_BOX_CHANGED,             /* 5 */
    KORVI_NOTIFICATION_TYPE_DISPLAY_AREA_CHANGED,          /* 6 */
    KORVI_NOTIFICATION_TYPE_GAZE_OUTPUT_FREQUENCY_CHANGED, /* 7 */
    KORVI_NOTIFICATION_TYPE_POWER_SAVE_STATE_CHANGED,      /* 8 */
    KORVI_NOTIFICATION_TYPE_POWER_SAVE_STATE_CHANGED,      /* 9 */
    KORVI_NOTIFICATION_TYPE_DEVICE_PAUSED_STATE_CHANGED,   /* 10 */
    KORVI_NOTIFICATION_TYPE_DEVICE_PAUSED_STATE_CHANGED,   /* 11 */
    KORVI_NOTIFICATION_TYPE_COMBINED_GAZE_CHANGED,         /* 12 */
    KORVI_NOTIFICATION_TYPE_CALIBRATION_CHANGED,           /* 13 */
    KORVI_NOTIFICATION_TYPE_DEVICE_FAULTS,                 /* 14 */
    KORVI_NOTIFICATION_TYPE_DEVICE_WARNINGS,               /* 15 */
    KORVI_NOTIFICATION_TYPE_EYE_TRACKING_MODE_CHANGED,     /* 16 */
};

// Seven entries, indexes 0 to 6; any other raw value gives VALUE_TYPE_NONE.
const korvi_notification_value_type_t kFromTrackerValueType[] = {
    KORVI_NOTIFICATION_VALUE_TYPE_NONE,   KORVI_NOTIFICATION_VALUE_TYPE_FLOAT,
    KORVI_NOTIFICATION_VALUE_TYPE_STATE,  KORVI_NOTIFICATION_VALUE_TYPE_DISPLAY_AREA,
    KORVI_NOTIFICATION_VALUE_TYPE_UINT32, KORVI_NOTIFICATION_VALUE_TYPE_ENUM,
    KORVI_NOTIFICATION_VALUE_TYPE_TEXT,
};

}  // namespace

korvi_error_t korvi_error_from_tracker_error(tracker_error_t error) {
    return from_table(kFromTrackerError, static_cast<int64_t>(error), KORVI_ERROR_INTERNAL);
}

korvi_error_t korvi_error_from_service_error(services_error_t error) {
    return from_table(kFromServiceError, static_cast<int64_t>(error), KORVI_ERROR_INTERNAL);
}

// Only exactly 1 counts; any other raw value reads as absent, and the same holds for the active
// state below.
int32_t korvi_field_presence_from_tracker_field_presence(uint32_t presence) { return presence == 1 ? 1 : 0; }

int32_t korvi_state_bool_from_tracker_active_state(uint32_t state) { return state == 1 ? 1 : 0; }

korvi_stream_id_t korvi_stream_id_from_tracker_stream_id(tracker_stream_id_t id) {
    return from_table(kFromTrackerStream, static_cast<int64_t>(id), KORVI_STREAM_ID_NONE);
}

tracker_stream_id_t tracker_stream_id_from_korvi_stream_id(korvi_stream_id_t id) {
    return from_table(kToTrackerStream, static_cast<int64_t>(id), TRACKER_STREAM_ID_NONE);
}

korvi_notification_type_t korvi_notification_type_from_tracker_notification_type(uint32_t type) {
    // An unknown raw type falls back to CALIBRATION_STATE_CHANGED, the same type as entries 0 and
    // 1, rather than to a distinct value.
    return from_table(kFromTrackerNotification, static_cast<int64_t>(type),
                      KORVI_NOTIFICATION_TYPE_CALIBRATION_STATE_CHANGED);
}

korvi_notification_value_type_t korvi_notification_value_type_from_tracker_notification_value_type(
    uint32_t value_type) {
    return from_table(kFromTrackerValueType, static_cast<int64_t>(value_type), KORVI_NOTIFICATION_VALUE_TYPE_NONE);
}
