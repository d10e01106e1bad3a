#ifndef KORVI_NYR_RECORDS_H
#define KORVI_NYR_RECORDS_H

/* The records the research layer hands to its callers: stream samples,
 * settings records, notifications and stream errors, with the callback types
 * that receive them. Every record handed to a callback is valid during the
 * call only. */

#include <stdint.h>

#include "korvi_nyr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Display area and settings records; all coordinates single precision. */
typedef struct KorviNyrDisplayAreaCoordinates {
    float top_left[3];
    float bottom_left[3];
    float top_right[3];
} KorviNyrDisplayAreaCoordinates;

typedef struct KorviNyrDisplayArea {
    float bottom_left[3];
    float bottom_right[3];
    float height;
    float top_left[3];
    float top_right[3];
    float width;
} KorviNyrDisplayArea;

typedef struct KorviNyrTrackBox {
    float corners[8][3];
} KorviNyrTrackBox;

typedef struct KorviNyrHMDLensConfiguration {
    float left[3];
    float right[3];
} KorviNyrHMDLensConfiguration;

/* One time synchronisation package: also the time synchronisation data
 * stream's record. */
typedef struct KorviNyrTimeSynchronizationData {
    int64_t system_request_time_stamp;  /* system clock when the request left */
    int64_t device_time_stamp;          /* the device's clock */
    int64_t system_response_time_stamp; /* system clock when the answer came back */
} KorviNyrTimeSynchronizationData;

typedef struct KorviNyrGazeEye {
    float gaze_point_on_display_area[2];
    float gaze_point_in_user_coordinate_system[3];
    int32_t gaze_point_validity;
    float pupil_diameter;
    int32_t pupil_validity;
    float gaze_origin_in_user_coordinate_system[3];
    float gaze_origin_in_trackbox_coordinate_system[3];
    int32_t gaze_origin_validity;
} KorviNyrGazeEye;

typedef struct KorviNyrGazeData {
    int64_t device_time_stamp;
    int64_t system_time_stamp;
    KorviNyrGazeEye left_eye;
    KorviNyrGazeEye right_eye;
} KorviNyrGazeData;

typedef struct KorviNyrHMDGazeEye {
    float gaze_direction_unit_vector[3];
    int32_t gaze_direction_validity;
    float gaze_origin_position_in_hmd_coordinates[3];
    int32_t gaze_origin_validity;
    float pupil_diameter;
    int32_t pupil_validity;
    float pupil_position_in_tracking_area[2];
    int32_t pupil_position_validity;
} KorviNyrHMDGazeEye;

typedef struct KorviNyrHMDGazeData {
    int64_t device_time_stamp;
    int64_t system_time_stamp;
    KorviNyrHMDGazeEye left_eye;
    KorviNyrHMDGazeEye right_eye;
} KorviNyrHMDGazeData;

typedef struct KorviNyrEyeImage {
    int64_t device_time_stamp;
    int64_t system_time_stamp;
    int32_t bits_per_pixel;
    int32_t padding_per_pixel;
    int32_t width;
    int32_t height;
    KorviNyrEyeImageType type;
    int32_t camera_id;
    int64_t image_size;
    const void* image_data;
} KorviNyrEyeImage;

typedef struct KorviNyrEyeImageGif {
    int64_t device_time_stamp;
    int64_t system_time_stamp;
    KorviNyrEyeImageType type;
    int32_t camera_id;
    int64_t image_size;
    const void* image_data;
} KorviNyrEyeImageGif;

typedef struct KorviNyrExternalSignalData {
    int64_t device_time_stamp;
    int64_t system_time_stamp;
    uint32_t value;
    uint32_t change_type; /* 1 first after subscribing, 2 first after a restored connection, else 0 */
} KorviNyrExternalSignalData;

typedef int32_t KorviNyrNotificationType;
enum {
    KORVI_NYR_NOTIFICATION_CONNECTION_LOST = 0,
    KORVI_NYR_NOTIFICATION_CONNECTION_RESTORED = 1,
    KORVI_NYR_NOTIFICATION_CALIBRATION_MODE_ENTERED = 2,
    KORVI_NYR_NOTIFICATION_CALIBRATION_MODE_LEFT = 3,
    KORVI_NYR_NOTIFICATION_CALIBRATION_CHANGED = 4,
    KORVI_NYR_NOTIFICATION_TRACK_BOX_CHANGED = 5,
    KORVI_NYR_NOTIFICATION_DISPLAY_AREA_CHANGED = 6,
    KORVI_NYR_NOTIFICATION_GAZE_OUTPUT_FREQUENCY_CHANGED = 7,
    KORVI_NYR_NOTIFICATION_EYE_TRACKING_MODE_CHANGED = 8,
    KORVI_NYR_NOTIFICATION_DEVICE_FAULTS = 9,
    KORVI_NYR_NOTIFICATION_DEVICE_WARNINGS = 10,
    KORVI_NYR_NOTIFICATION_UNKNOWN = 11
};

/* Zeroed before it is filled, so a kind without a value has a zero value. */
typedef struct KorviNyrNotification {
    int64_t system_time_stamp;
    KorviNyrNotificationType type;
    union {
        KorviNyrDisplayArea display_area;
        float output_frequency;
        char text[512];
    } value;
} KorviNyrNotification;

/* Stream errors and their sources, with the texts a stream error's message
 * starts with ("<source>: <error>"). */
typedef int32_t KorviNyrStreamError;
#define KORVI_NYR_STREAM_ERROR_LIST(X)                                        \
    X(0, KORVI_NYR_STREAM_ERROR_CONNECTION_LOST, "Connection Lost")           \
    /* 1 is not used */                                                       \
    X(2, KORVI_NYR_STREAM_ERROR_NOT_SUPPORTED, "Not Supported")               \
    X(3, KORVI_NYR_STREAM_ERROR_TOO_MANY_SUBSCRIBERS, "Too Many Subscribers") \
    X(4, KORVI_NYR_STREAM_ERROR_INTERNAL_ERROR, "Internal Error")             \
    X(5, KORVI_NYR_STREAM_ERROR_USER_ERROR, "User Error")
enum {
    KORVI_NYR_STREAM_ERROR_LIST(KORVI_ENUM_VALUE)
};

typedef int32_t KorviNyrStreamErrorSource;
#define KORVI_NYR_STREAM_ERROR_SOURCE_LIST(X)                                                        \
    X(0, KORVI_NYR_STREAM_ERROR_SOURCE_USER, "User")                                                 \
    X(1, KORVI_NYR_STREAM_ERROR_SOURCE_STREAM_PUMP, "Stream Pump")                                   \
    X(2, KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_GAZE_DATA, "Gaze Data Subscription")             \
    X(3, KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_EXTERNAL_SIGNAL, "External Signal Subscription") \
    X(4, KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_TIME_SYNCHRONIZATION_DATA,                       \
      "Time Synchronization Data Subscription")                                                      \
    X(5, KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_EYE_IMAGE, "Eye Image Subscription")             \
    X(6, KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_NOTIFICATION, "Notification Subscription")       \
    X(7, KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_HMD_GAZE_DATA, "HMD Gaze Data Subscription")
enum {
    KORVI_NYR_STREAM_ERROR_SOURCE_LIST(KORVI_ENUM_VALUE)
};

typedef struct KorviNyrStreamErrorData {
    int64_t system_time_stamp;
    KorviNyrStreamError error;
    KorviNyrStreamErrorSource source;
    const char* message;
} KorviNyrStreamErrorData;

/* Callback types: the record, then the subscriber's user data. */
typedef void (*KorviNyrGazeDataCallback)(KorviNyrGazeData* gaze_data, void* user_data);
typedef void (*KorviNyrHMDGazeDataCallback)(KorviNyrHMDGazeData* gaze_data, void* user_data);
typedef void (*KorviNyrEyeImageCallback)(KorviNyrEyeImage* image, void* user_data);
typedef void (*KorviNyrEyeImageGifCallback)(KorviNyrEyeImageGif* image, void* user_data);
typedef void (*KorviNyrExternalSignalDataCallback)(KorviNyrExternalSignalData* data, void* user_data);
typedef void (*KorviNyrTimeSynchronizationDataCallback)(KorviNyrTimeSynchronizationData* data, void* user_data);
typedef void (*KorviNyrNotificationCallback)(KorviNyrNotification* notification, void* user_data);
typedef void (*KorviNyrStreamErrorCallback)(KorviNyrStreamErrorData* error, void* user_data);

/* Given to a _full subscribe: the identifying function is the subscription's
 * key (pass it, not the callback, to unsubscribe); destroy, when given, is
 * called once with the user data after the last delivery that uses it. */
typedef struct KorviNyrSubscriptionMetaData {
    /* The callback's signature with the record as void*: cast on the way in. */
    void (*identifying_function)(void* record, void* user_data);
    void (*destroy)(void* user_data);
} KorviNyrSubscriptionMetaData;

#ifdef __cplusplus
}
#endif

#endif
