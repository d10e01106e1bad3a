/*
 * Plain C declarations shared by the engine and its callers, made of fixed-width integers, floats
 * and pointers, so that field order and sizes form the exported layout. Each stream has a record
 * type and a matching callback type. A callback receives a const pointer to its record (user
 * presence and the sync port receive scalars instead) plus the user_data pointer given when
 * subscribing. Device and engine are declared only as incomplete types, so callers hold them only
 * through pointers.
 */
#ifndef KORVI_RECORDS_H
#define KORVI_RECORDS_H

/* The records an engine device hands its stream callbacks, and the callback
 * types. Records are built when the device drains its buffers and are valid
 * only during the callback; pixel and payload pointers likewise. System time
 * stamps are device time stamps plus the device's time offset, in
 * microseconds. Validity fields are 1 (valid) or 0. */

#include <stdint.h>

#include "korvi_stream_types.h"

/* Incomplete types: callers cannot see their fields or allocate them and use them only as handles. */
typedef struct korvi_device_t korvi_device_t;
typedef struct korvi_engine_t korvi_engine_t;

/* Each validity flag covers the arrays that follow it up to the next flag. */
typedef struct korvi_gaze_data_eye_t {
    int32_t gaze_origin_validity;
    float gaze_origin_in_user_coordinate_system[3];
    float gaze_origin_in_trackbox_coordinate_system[3];
    int32_t gaze_point_validity;
    float gaze_point_in_user_coordinate_system[3];
    /* Two components on the display area, against three for points in user coordinates. */
    float gaze_point_on_display_area[2];
    int32_t extra_point_validity;
    float extra_point[3];
    int32_t pupil_validity;
    float pupil_diameter;
} korvi_gaze_data_eye_t;

/* left and right are separate copies of the per-eye record, each with its own validity flags. */
typedef struct korvi_gaze_data_t {
    int64_t device_time_stamp;
    int64_t system_time_stamp;
    korvi_gaze_data_eye_t left;
    korvi_gaze_data_eye_t right;
} korvi_gaze_data_t;

/* The tracker's gaze record field by field; presence flags are 1 or 0. */
typedef struct korvi_optional_u32_t {
    /* presence states whether value holds data; value is not meaningful when presence is 0. */
    int32_t presence;
    uint32_t value;
} korvi_optional_u32_t;

typedef struct korvi_optional_point3d_t {
    int32_t presence;
    float value[3];
} korvi_optional_point3d_t;

/* Unlike the processed record, each eye has one unsigned validity word and no per-field flags. */
typedef struct korvi_gaze_raw_eye_t {
    float gaze_origin_ucs[3];
    float gaze_origin_trackbox[3];
    float gaze_point_ucs[3];
    float gaze_point_display[2];
    float pupil_diameter;
    uint32_t validity;
} korvi_gaze_raw_eye_t;

/* Declaration order fixes the memory layout callers read; column_22 comes before column_21 here,
   and that order must stay as it is. */
typedef struct korvi_gaze_raw_t {
    int64_t device_time_stamp;
    korvi_gaze_raw_eye_t left;
    korvi_gaze_raw_eye_t right;
    float combined_gaze_point_display[2];
    uint32_t combined_gaze_point_validity;
    korvi_optional_u32_t column_14;
    korvi_optional_u32_t extra_1;
    korvi_optional_u32_t extra_2;
    korvi_optional_u32_t column_17;
    korvi_optional_u32_t extra_3;
    korvi_optional_u32_t extra_4;
    korvi_optional_u32_t column_20;
    korvi_optional_u32_t column_22;
    korvi_optional_u32_t column_21;
    /* Three-component optional values that use the same presence convention as the u32 fields. */
    korvi_optional_point3d_t column_23;
    korvi_optional_point3d_t column_24;
} korvi_gaze_raw_t;

/* A single validity flag covers both coordinates. */
typedef struct korvi_gaze_point_t {
    int64_t system_time_stamp;
    int32_t validity;
    float position_xy[2];
} korvi_gaze_point_t;

typedef struct korvi_gaze_origin_t {
    int64_t system_time_stamp;
    int32_t left_validity;
    float left_xyz[3];
    int32_t right_validity;
    float right_xyz[3];
} korvi_gaze_origin_t;

/* Same layout as korvi_gaze_origin_t, so the per-eye flag and coordinate fields sit at the same
   offsets. */
typedef struct korvi_eye_position_normalized_t {
    int64_t system_time_stamp;
    int32_t left_validity;
    float left_xyz[3];
    int32_t right_validity;
    float right_xyz[3];
} korvi_eye_position_normalized_t;

typedef struct korvi_foveated_rendering_gaze_point_t {
    int64_t system_time_stamp;
    int32_t validity;
    float position_xy[2];
} korvi_foveated_rendering_gaze_point_t;

/* The values are explicit, so the numbers passed to korvi_user_presence_callback stay fixed. */
typedef enum korvi_user_presence_status_t {
    KORVI_USER_PRESENCE_STATUS_UNKNOWN = 0,
    KORVI_USER_PRESENCE_STATUS_AWAY = 1,
    KORVI_USER_PRESENCE_STATUS_PRESENT = 2
} korvi_user_presence_status_t;

typedef struct korvi_head_pose_t {
    int64_t system_time_stamp;
    int32_t position_validity;
    float position_xyz[3];
    /* Rotation has one validity flag per axis, while position has a single flag for all three. */
    int32_t rotation_validity_xyz[3];
    float rotation_xyz[3];
} korvi_head_pose_t;

/* width, height, bits_per_pixel and padding_per_pixel describe the buffer behind data, which stays
   owned by the engine. */
typedef struct korvi_image_t {
    int64_t system_time_stamp;
    int32_t bits_per_pixel;
    int32_t padding_per_pixel;
    int32_t width;
    int32_t height;
    const void* data;
} korvi_image_t;

typedef struct korvi_clean_ir_image_t {
    int64_t system_time_stamp;
    int32_t bits_per_pixel;
    int32_t padding_per_pixel;
    int32_t width;
    int32_t height;
    const void* data;
    /* An extra byte after the pointer that the plain image record does not have. */
    uint8_t column_6;
} korvi_clean_ir_image_t;

/* Unlike the other image records, it carries the device time stamp as well as the system one,
   along with type and camera_id. */
typedef struct korvi_diagnostics_image_t {
    int64_t device_time_stamp;
    int64_t system_time_stamp;
    int32_t bits_per_pixel;
    int32_t padding_per_pixel;
    int32_t width;
    int32_t height;
    int32_t type;
    int32_t camera_id;
    const void* data;
} korvi_diagnostics_image_t;

typedef struct korvi_wearable_eye_t {
    int32_t gaze_origin_validity;
    float gaze_origin_position_in_hmd_coordinates[3];
    int32_t gaze_direction_validity;
    float gaze_direction_unit_vector[3];
    int32_t pupil_validity;
    float pupil_diameter;
    int32_t extra_value_validity;
    float extra_value;
    int32_t pupil_position_validity;
    float pupil_position_in_tracking_area[2];
} korvi_wearable_eye_t;

/* first_number and second_number are carried alongside the two per-eye records; their meaning is
   not defined here. */
typedef struct korvi_wearable_data_t {
    int64_t device_time_stamp;
    int64_t system_time_stamp;
    int32_t first_number;
    int32_t second_number;
    korvi_wearable_eye_t left;
    korvi_wearable_eye_t right;
} korvi_wearable_data_t;

/* Capacity of the text member, and therefore the size of the whole value union, which is larger
   than the 36-byte display_area. */
#define KORVI_NOTIFICATION_TEXT_SIZE 512

/* The union members share storage, so only one of them is meaningful in any given notification. */
typedef struct korvi_notification_t {
    korvi_notification_type_t type;
    korvi_notification_value_type_t value_type;
    union {
        float float_value;
        uint32_t uint32_value;
        int32_t state;
        float display_area[9]; /* top-left, top-right, bottom-left corners */
        int32_t enum_value;
        char text[KORVI_NOTIFICATION_TEXT_SIZE];
    } value;
} korvi_notification_t;

/* Each callback receives a const record valid only for the call, plus the user_data pointer
   registered with the subscription. */
typedef void (*korvi_notification_callback)(const korvi_notification_t* notification, void* user_data);
typedef void (*korvi_gaze_point_callback)(const korvi_gaze_point_t* gaze_point, void* user_data);
typedef void (*korvi_gaze_origin_callback)(const korvi_gaze_origin_t* gaze_origin, void* user_data);
typedef void (*korvi_eye_position_normalized_callback)(const korvi_eye_position_normalized_t* position,
                                                       void* user_data);
/* Receives the status and time stamp by value rather than as a record. */
typedef void (*korvi_user_presence_callback)(korvi_user_presence_status_t status, int64_t system_time_stamp,
                                             void* user_data);
typedef void (*korvi_gaze_data_callback)(const korvi_gaze_data_t* gaze_data, void* user_data);
/* Receives the port value and both time stamps directly, with no record. */
typedef void (*korvi_digital_syncport_callback)(uint32_t value, int64_t device_time_stamp, int64_t system_time_stamp,
                                                void* user_data);
typedef void (*korvi_wearable_data_callback)(const korvi_wearable_data_t* data, void* user_data);
typedef void (*korvi_image_callback)(const korvi_image_t* image, void* user_data);
typedef void (*korvi_clean_ir_callback)(const korvi_clean_ir_image_t* image, void* user_data);
typedef void (*korvi_head_pose_callback)(const korvi_head_pose_t* head_pose, void* user_data);
typedef void (*korvi_gaze_raw_callback)(const korvi_gaze_raw_t* gaze_raw, void* user_data);
typedef void (*korvi_diagnostics_image_callback)(const korvi_diagnostics_image_t* image, void* user_data);
typedef void (*korvi_foveated_rendering_gaze_point_callback)(const korvi_foveated_rendering_gaze_point_t* point,
                                                             void* user_data);
/* Receives untyped bytes and their count as a 64-bit size; the layout of the bytes is not defined
   here. */
typedef void (*korvi_custom_stream_callback)(const void* data, uint64_t size, void* user_data);

#endif
