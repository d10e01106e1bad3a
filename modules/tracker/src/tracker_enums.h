#ifndef KORVI_TRACKER_ENUMS_H
#define KORVI_TRACKER_ENUMS_H

#include "enum_list.h"

/* Codes of the tracker interface that the engine converts at its boundary.
 * The numbers are fixed: the engine maps them by value. */

/* Result of every tracker operation and of tracker_create / tracker_destroy. */
#define TRACKER_ERROR_LIST(X)                \
    X(0, TRACKER_ERROR_NO_ERROR)             \
    X(1, TRACKER_ERROR_INTERNAL)             \
    X(2, TRACKER_ERROR_NOT_SUPPORTED)        \
    X(3, TRACKER_ERROR_INVALID_PARAMETER)    \
    X(4, TRACKER_ERROR_CONNECTION_FAILED)    \
    X(5, TRACKER_ERROR_BUFFER_TOO_SMALL)     \
    X(6, TRACKER_ERROR_ALLOCATION_FAILED)    \
    X(7, TRACKER_ERROR_OPERATION_FAILED)     \
    X(8, TRACKER_ERROR_FIRMWARE_NO_RESPONSE) \
    X(9, TRACKER_ERROR_BAD_STATE)            \
    X(10, TRACKER_ERROR_TOO_MANY_SUBSCRIBERS)

typedef enum tracker_error_t {
    TRACKER_ERROR_LIST(KORVI_ENUM_VALUE)
    /* Plug-in libraries may answer any 32-bit code, which is passed through:
     * this keeps every such value inside the type's range. */
    TRACKER_ERROR_FORCE_32BIT = 0x7fffffff
} tracker_error_t;

/* The stream kinds the tracker interface names. */
typedef enum tracker_stream_id_t {
    TRACKER_STREAM_ID_NONE = 0,
    TRACKER_STREAM_ID_GAZE = 1,
    TRACKER_STREAM_ID_IMAGE = 2,
    TRACKER_STREAM_ID_CLEAN_IR = 3,
    TRACKER_STREAM_ID_PRESENCE = 4,
    TRACKER_STREAM_ID_WEARABLE = 5,
    /* device stream 1290 (wire-protocol stream index 7); only listed */
    TRACKER_STREAM_ID_DEVICE_1290 = 6,
    TRACKER_STREAM_ID_CUSTOM = 7,
    TRACKER_STREAM_ID_DIAGNOSTICS_IMAGE = 8,
    TRACKER_STREAM_ID_DIGITAL_SYNCPORT = 9,
    /* never produced by the wire-protocol tracker */
    TRACKER_STREAM_ID_HEAD_POSE = 10,
    /* device stream 1283 (wire-protocol stream index 4); only listed */
    TRACKER_STREAM_ID_DEVICE_1283 = 11
} tracker_stream_id_t;

/* Kinds of tracker_notification_t. The comments give the device
 * notification each kind is made from. */
typedef enum tracker_notification_type_t {
    TRACKER_NOTIFICATION_TYPE_CALIBRATION_MODE_ENTERED = 0,      /* 1040 */
    TRACKER_NOTIFICATION_TYPE_CALIBRATION_MODE_LEFT = 1,         /* 1050 */
    TRACKER_NOTIFICATION_TYPE_RESERVED_2 = 2,                    /* not made by the wire-protocol tracker */
    TRACKER_NOTIFICATION_TYPE_DEVICE_1271 = 3,                   /* 1271, state on */
    TRACKER_NOTIFICATION_TYPE_DEVICE_1272 = 4,                   /* 1272, state off */
    TRACKER_NOTIFICATION_TYPE_TRACK_BOX_CHANGED = 5,             /* 1410 */
    TRACKER_NOTIFICATION_TYPE_DISPLAY_AREA_CHANGED = 6,          /* 1450 */
    TRACKER_NOTIFICATION_TYPE_GAZE_OUTPUT_FREQUENCY_CHANGED = 7, /* 1640, 1680 */
    TRACKER_NOTIFICATION_TYPE_POWER_SAVE_ENTERED = 8,            /* 3020 */
    TRACKER_NOTIFICATION_TYPE_POWER_SAVE_LEFT = 9,               /* 3030 */
    TRACKER_NOTIFICATION_TYPE_DEVICE_RESUMED = 10,               /* 3110 with value 0 */
    TRACKER_NOTIFICATION_TYPE_DEVICE_PAUSED = 11,                /* 3110 with value 1 */
    TRACKER_NOTIFICATION_TYPE_COMBINED_GAZE_CHANGED = 12,        /* 3180 */
    TRACKER_NOTIFICATION_TYPE_CALIBRATION_CHANGED = 13,          /* 3220 */
    TRACKER_NOTIFICATION_TYPE_DEVICE_FAULTS = 14,                /* 3200 */
    TRACKER_NOTIFICATION_TYPE_DEVICE_WARNINGS = 15,              /* 3210 */
    TRACKER_NOTIFICATION_TYPE_EYE_TRACKING_MODE_CHANGED = 16     /* 3330 */
} tracker_notification_type_t;

/* Which member of a tracker notification's value is set. */
typedef enum tracker_notification_value_type_t {
    TRACKER_NOTIFICATION_VALUE_TYPE_NONE = 0,
    TRACKER_NOTIFICATION_VALUE_TYPE_FLOAT = 1,
    TRACKER_NOTIFICATION_VALUE_TYPE_STATE = 2, /* u32, 1 on, 0 off */
    TRACKER_NOTIFICATION_VALUE_TYPE_DISPLAY_AREA = 3,
    TRACKER_NOTIFICATION_VALUE_TYPE_UINT32 = 4,
    TRACKER_NOTIFICATION_VALUE_TYPE_ENUM = 5,
    TRACKER_NOTIFICATION_VALUE_TYPE_TEXT = 6
} tracker_notification_value_type_t;

/* Whether the device sent an optional item of a record. */
typedef enum tracker_field_presence_t {
    TRACKER_FIELD_PRESENCE_ABSENT = 0,
    TRACKER_FIELD_PRESENCE_PRESENT = 1
} tracker_field_presence_t;

/* Which eye or eyes a per-eye calibration step or the combined gaze uses. */
typedef enum tracker_enabled_eye_t {
    TRACKER_ENABLED_EYE_LEFT = 1,
    TRACKER_ENABLED_EYE_RIGHT = 2,
    TRACKER_ENABLED_EYE_BOTH = 3
} tracker_enabled_eye_t;

/* Level handed to a tracker's log callback. Every failure line of the tracker
 * module is an error; the transports' and the parser's own lines keep their
 * levels 1 to 4. */
typedef enum tracker_log_level_t {
    TRACKER_LOG_LEVEL_ERROR = 0,
    TRACKER_LOG_LEVEL_WARNING = 1,
    TRACKER_LOG_LEVEL_INFO = 2,
    TRACKER_LOG_LEVEL_DEBUG = 3,
    TRACKER_LOG_LEVEL_TRACE = 4
} tracker_log_level_t;

#endif
