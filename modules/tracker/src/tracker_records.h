#ifndef KORVI_TRACKER_RECORDS_H
#define KORVI_TRACKER_RECORDS_H

/* Records a tracker fills or hands to its receive callbacks and receivers.
 * The callee copies what it keeps: records are valid only during the call.
 * The stream records' field order is shared with plug-in tracker libraries,
 * which build them without these headers, so it must not change. Text fields
 * are zero-terminated and cut to their width minus one. */

#include <stdint.h>

#include "tracker_enums.h"

#ifdef __cplusplus
class transport_t;
#else
typedef struct transport_t transport_t;
#endif

typedef struct tracker_point2d_t {
    float x;
    float y;
} tracker_point2d_t;

typedef struct tracker_point3d_t {
    float x;
    float y;
    float z;
} tracker_point3d_t;

/* ---- stream records ---- */

/* Optional items: a presence flag followed by the value. */
typedef struct tracker_optional_u32_t {
    tracker_field_presence_t presence;
    uint32_t value;
} tracker_optional_u32_t;

typedef struct tracker_optional_point3d_t {
    tracker_field_presence_t presence;
    tracker_point3d_t value;
} tracker_optional_point3d_t;

typedef struct tracker_gaze_eye_t {
    tracker_point3d_t gaze_origin_ucs;
    tracker_point3d_t gaze_origin_trackbox; /* normalised to the track box */
    tracker_point3d_t gaze_point_ucs;
    tracker_point2d_t gaze_point_display;
    float pupil_diameter;
    uint32_t validity; /* as the device sends it */
} tracker_gaze_eye_t;

typedef struct tracker_gaze_data_t {
    int64_t timestamp_us; /* device clock */
    tracker_gaze_eye_t left;
    tracker_gaze_eye_t right;
    tracker_point2d_t combined_gaze_point_display;
    uint32_t combined_gaze_point_validity;
    /* Items named after the column that carries them; passed through as the
     * device sends them. The extra_ items are never filled by the
     * wire-protocol tracker; plug-in trackers may fill them. */
    tracker_optional_u32_t column_14;
    tracker_optional_u32_t extra_1;
    tracker_optional_u32_t extra_2;
    tracker_optional_u32_t column_17;
    tracker_optional_u32_t extra_3;
    tracker_optional_u32_t extra_4;
    tracker_optional_u32_t column_20;
    tracker_optional_u32_t column_22;
    tracker_optional_u32_t column_21;
    tracker_optional_point3d_t column_23; /* left eye */
    tracker_optional_point3d_t column_24; /* right eye */
} tracker_gaze_data_t;

typedef struct tracker_presence_data_t {
    int64_t timestamp_us;
    int32_t presence; /* as the device sends it */
} tracker_presence_data_t;

/* Eye image; the pixel bytes travel beside the record. */
typedef struct tracker_image_t {
    int64_t timestamp_us;
    uint32_t bits_per_pixel;
    uint32_t width;
    uint32_t height;
    uint64_t data_size;
} tracker_image_t;

typedef struct tracker_clean_ir_t {
    int64_t timestamp_us;
    uint32_t bits_per_pixel;
    uint32_t width;
    uint32_t height;
    uint64_t data_size;
    uint8_t column_6; /* 1 when the row carried column 6 */
} tracker_clean_ir_t;

typedef struct tracker_diagnostics_image_t {
    int64_t timestamp_us;
    uint32_t bits_per_pixel;
    uint32_t width;
    uint32_t height;
    uint32_t column_5;
    uint32_t column_6;
    uint64_t data_size;
} tracker_diagnostics_image_t;

typedef struct tracker_wearable_eye_t {
    tracker_point3d_t gaze_origin;
    uint32_t gaze_origin_validity;
    tracker_point3d_t gaze_direction;
    uint32_t gaze_direction_validity;
    float pupil_diameter;
    float column_7;
    tracker_point2d_t pupil_position; /* in the tracking area */
} tracker_wearable_eye_t;

typedef struct tracker_wearable_data_t {
    int64_t timestamp_us;
    uint32_t column_15;
    uint32_t column_14;
    tracker_wearable_eye_t left;
    tracker_wearable_eye_t right;
} tracker_wearable_data_t;

typedef struct tracker_digital_syncport_data_t {
    int64_t timestamp_us;
    uint32_t value;    /* column 3 */
    uint64_t column_2; /* column 2's u32 */
} tracker_digital_syncport_data_t;

/* Delivered only by plug-in trackers. */
typedef struct tracker_head_pose_data_t {
    int64_t timestamp_us;
    tracker_field_presence_t position_validity;
    tracker_point3d_t position;
    tracker_field_presence_t rotation_validity[3]; /* one per axis */
    tracker_point3d_t rotation;
} tracker_head_pose_data_t;

/* ---- settings records ---- */

typedef struct tracker_display_area_t {
    tracker_point3d_t top_left;
    tracker_point3d_t top_right;
    tracker_point3d_t bottom_left;
} tracker_display_area_t;

#define TRACKER_NOTIFICATION_TEXT_SIZE 512

typedef struct tracker_notification_t {
    tracker_notification_type_t type;
    tracker_notification_value_type_t value_type;
    union {
        float float_value;
        uint32_t state; /* 1 on, 0 off */
        tracker_display_area_t display_area;
        uint32_t uint32_value;
        uint32_t enum_value;
        char text[TRACKER_NOTIFICATION_TEXT_SIZE];
    } value;
} tracker_notification_t;

typedef struct tracker_device_info_t {
    char serial_number[128];
    char model[64];
    char generation[64];
    char firmware_version[128];
} tracker_device_info_t;

/* Filled from numbered properties; keys that do not occur leave their
 * fields as they were. Flags are 1 for "true" and 0 for "false". */
typedef struct tracker_device_properties_t {
    char text_0[120];
    uint32_t text_0_present;
    uint32_t flag_1;
    uint32_t flag_1_present;
    char text_3[120];
    uint32_t text_3_present;
    char text_4[120];
    uint32_t text_4_present;
    uint32_t flag_5;
    uint32_t flag_5_present;
} tracker_device_properties_t;

/* Filled from numbered status items, as the properties above. */
typedef struct tracker_device_status_t {
    uint32_t flag_1;
    uint32_t flag_1_present;
    uint32_t flag_0;
    uint32_t flag_0_present;
    uint32_t flag_3;
    uint32_t flag_3_present;
    uint32_t flag_2;
    uint32_t flag_2_present;
    uint32_t flag_8;
    uint32_t flag_8_present;
    uint32_t number_7;
    uint32_t number_7_present;
    char text_5[512];
    uint32_t text_5_present;
    char text_6[512];
    uint32_t text_6_present;
} tracker_device_status_t;

/* One flag per capability key. */
typedef struct tracker_capabilities_t {
    uint32_t key_0;
    uint32_t key_1;
    uint32_t key_2;
    uint32_t key_3; /* per-eye calibration is supported */
    uint32_t key_4; /* the face type can be selected */
} tracker_capabilities_t;

typedef struct tracker_stream_type_t {
    tracker_stream_id_t stream_id;
    uint32_t number; /* the device's second number of the stream type */
    char name[64];
    char description[64];
} tracker_stream_type_t;

typedef struct tracker_stream_type_column_t {
    uint32_t first_number;
    uint32_t second_number;
    uint32_t third_number;
    char name[64];
    char description[64];
} tracker_stream_type_column_t;

typedef struct tracker_track_box_t {
    tracker_point3d_t corners[8]; /* in the order the device sends them */
} tracker_track_box_t;

typedef struct tracker_lens_configuration_t {
    tracker_point3d_t left;
    tracker_point3d_t right;
} tracker_lens_configuration_t;

typedef struct tracker_geometry_mounting_t {
    uint32_t number;
    float value;
    float angle_degrees;
    tracker_point3d_t offset_a;
    tracker_point3d_t offset_b;
} tracker_geometry_mounting_t;

typedef struct tracker_extension_t {
    uint32_t first_number;
    uint32_t second_number;
    char name[64];
    uint32_t third_number;
} tracker_extension_t;

/* One time synchronisation exchange: the first two stamps on the system
 * clock (sif_get_timestamp_us), the third on the device's clock. */
typedef struct tracker_timesync_t {
    int64_t system_request_time;
    int64_t system_response_time;
    int64_t tracker_time;
} tracker_timesync_t;

/* Lent by acquire_transports for a wait on several devices; still owned by
 * the tracker. */
typedef struct tracker_transports_t {
    transport_t* data;       /* the device data channel */
    transport_t* interrupt;  /* raised by a request that wants the tracker's lock */
    transport_t* data_ready; /* raised for every parsed batch that delivered a stream or notification package */
} tracker_transports_t;

typedef struct tracker_time_out_info_t {
    uint32_t timed_out; /* 1 when the wait ended by time-out */
} tracker_time_out_info_t;

#endif
