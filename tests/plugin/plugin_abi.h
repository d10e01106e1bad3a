#ifndef KORVI_TEST_PLUGIN_ABI_H
#define KORVI_TEST_PLUGIN_ABI_H

/* What a plug-in tracker library sees of the tracker, written from the
 * library's side without the tracker's headers: the block handed to every
 * entry point, its receivers and the records they take. If the tracker's own
 * declarations drift from this layout, the records arriving in the tests no
 * longer match what the library sent. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PLUG_OK = 0,
    PLUG_NOT_SUPPORTED = 2,
    PLUG_CONNECTION_FAILED = 4,
    PLUG_OPERATION_FAILED = 7
};

typedef struct plug_gaze_eye_t {
    float origin_ucs[3];
    float origin_trackbox[3];
    float point_ucs[3];
    float point_display[2];
    float pupil_diameter;
    uint32_t validity;
} plug_gaze_eye_t;

typedef struct plug_optional_u32_t {
    uint32_t present;
    uint32_t value;
} plug_optional_u32_t;

typedef struct plug_optional_point_t {
    uint32_t present;
    float value[3];
} plug_optional_point_t;

typedef struct plug_gaze_t {
    int64_t timestamp_us;
    plug_gaze_eye_t left;
    plug_gaze_eye_t right;
    float combined_point_display[2];
    uint32_t combined_validity;
    /* column 14, two more, column 17, two more, columns 20, 22, 21 */
    plug_optional_u32_t items[9];
    plug_optional_point_t column_23;
    plug_optional_point_t column_24;
} plug_gaze_t;

typedef struct plug_presence_t {
    int64_t timestamp_us;
    int32_t presence;
} plug_presence_t;

typedef struct plug_image_t {
    int64_t timestamp_us;
    uint32_t bits_per_pixel;
    uint32_t width;
    uint32_t height;
    uint64_t data_size;
} plug_image_t;

typedef struct plug_clean_ir_t {
    int64_t timestamp_us;
    uint32_t bits_per_pixel;
    uint32_t width;
    uint32_t height;
    uint64_t data_size;
    uint8_t column_6;
} plug_clean_ir_t;

typedef struct plug_diagnostics_image_t {
    int64_t timestamp_us;
    uint32_t bits_per_pixel;
    uint32_t width;
    uint32_t height;
    uint32_t column_5;
    uint32_t column_6;
    uint64_t data_size;
} plug_diagnostics_image_t;

typedef struct plug_wearable_eye_t {
    float origin[3];
    uint32_t origin_validity;
    float direction[3];
    uint32_t direction_validity;
    float pupil_diameter;
    float column_7;
    float pupil_position[2];
} plug_wearable_eye_t;

typedef struct plug_wearable_t {
    int64_t timestamp_us;
    uint32_t column_15;
    uint32_t column_14;
    plug_wearable_eye_t left;
    plug_wearable_eye_t right;
} plug_wearable_t;

typedef struct plug_head_pose_t {
    int64_t timestamp_us;
    uint32_t position_validity;
    float position[3];
    uint32_t rotation_validity[3];
    float rotation[3];
} plug_head_pose_t;

typedef struct plug_notification_t {
    uint32_t type;
    uint32_t value_type; /* 3: display area, 6: text */
    union {
        float number;
        uint32_t state;
        float display_area[9]; /* top-left, top-right, bottom-left */
        char text[512];
    } value;
} plug_notification_t;

typedef struct plug_timesync_t {
    int64_t system_request_time;
    int64_t system_response_time;
    int64_t tracker_time;
} plug_timesync_t;

typedef struct plug_device_info_t {
    char serial_number[128];
    char model[64];
    char generation[64];
    char firmware_version[128];
} plug_device_info_t;

typedef struct plug_display_area_t {
    float corners[9]; /* top-left, top-right, bottom-left */
} plug_display_area_t;

/* The block: twelve pointer-sized fields. */
typedef struct plug_block_t {
    void* tracker;
    void* reserved_1;
    int (*gaze)(void* tracker, const plug_gaze_t* data);
    int (*presence)(void* tracker, const plug_presence_t* data);
    int (*wearable)(void* tracker, const plug_wearable_t* data);
    int (*image)(void* tracker, const plug_image_t* image, const void* pixels);
    int (*clean_ir)(void* tracker, const plug_clean_ir_t* frame, const void* pixels);
    int (*notification)(void* tracker, const plug_notification_t* notification);
    int (*timesync)(void* tracker, plug_timesync_t* timesync);
    int (*diagnostics_image)(void* tracker, const plug_diagnostics_image_t* image, const void* pixels);
    void* reserved_2;
    int (*head_pose)(void* tracker, const plug_head_pose_t* data);
} plug_block_t;

/* The on-connected function the tracker hands to custom_reconnect. */
typedef int (*plug_on_connected_t)(void* tracker, void* user_data);

/* Receivers the tracker hands to enumerating entry points. */
typedef void (*plug_frequency_receiver_t)(float frequency, void* user_data);
typedef void (*plug_any_receiver_t)(void);

#ifdef __cplusplus
}
#endif

#endif
