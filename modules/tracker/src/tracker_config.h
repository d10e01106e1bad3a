#ifndef KORVI_TRACKER_CONFIG_H
#define KORVI_TRACKER_CONFIG_H

/* What a tracker is created with: the device URL, the receive callbacks it
 * delivers data through, and the optional allocator and log records. */

#include <stddef.h>
#include <stdint.h>

#include "tracker_enums.h"
#include "tracker_records.h"

#define TRACKER_URL_SIZE 256

/* Receive callbacks: each returns 1 to accept the record; any other value
 * (or a missing callback) makes the operation that delivered it report
 * TRACKER_ERROR_OPERATION_FAILED. Records are valid only during the call. */
typedef int (*tracker_receive_gaze_data_t)(void* user_data, const tracker_gaze_data_t* data);
typedef int (*tracker_receive_presence_data_t)(void* user_data, const tracker_presence_data_t* data);
typedef int (*tracker_receive_image_t)(void* user_data, const tracker_image_t* image, const void* pixels);
typedef int (*tracker_receive_clean_ir_frame_t)(void* user_data, const tracker_clean_ir_t* frame, const void* pixels);
typedef int (*tracker_receive_wearable_data_t)(void* user_data, const tracker_wearable_data_t* data);
typedef int (*tracker_receive_diagnostics_image_t)(void* user_data, const tracker_diagnostics_image_t* image,
                                                   const void* pixels);
typedef int (*tracker_receive_digital_syncport_data_t)(void* user_data, const tracker_digital_syncport_data_t* data);
typedef int (*tracker_receive_notification_t)(void* user_data, const tracker_notification_t* notification);
typedef int (*tracker_receive_timesync_data_t)(void* user_data, tracker_timesync_t* timesync);
typedef int (*tracker_receive_head_pose_data_t)(void* user_data, const tracker_head_pose_data_t* data);
typedef int (*tracker_receive_custom_stream_t)(void* user_data, const void* data, uint64_t size);

/* Copied whole into the tracker; the caller may discard it afterwards. */
typedef struct tracker_config_t {
    char url[TRACKER_URL_SIZE]; /* its scheme selects the tracker class */
    void* user_data;            /* first argument of every receive callback */
    tracker_receive_gaze_data_t receive_gaze_data;
    tracker_receive_presence_data_t receive_presence_data;
    tracker_receive_image_t receive_image;
    tracker_receive_clean_ir_frame_t receive_clean_ir_frame;
    tracker_receive_wearable_data_t receive_wearable_data;
    tracker_receive_diagnostics_image_t receive_diagnostics_image;
    tracker_receive_digital_syncport_data_t receive_digital_syncport_data;
    tracker_receive_notification_t receive_notification;
    tracker_receive_timesync_data_t receive_timesync_data;
    tracker_receive_head_pose_data_t receive_head_pose_data;
    tracker_receive_custom_stream_t receive_custom_stream;
} tracker_config_t;

/* Optional allocator; both functions are required when the record is given. */
typedef struct tracker_custom_alloc_t {
    void* user_data;
    void* (*malloc_func)(void* user_data, size_t size);
    void (*free_func)(void* user_data, void* pointer);
} tracker_custom_alloc_t;

/* Optional log sink; the function is required when the record is given. */
typedef struct tracker_custom_log_t {
    void* user_data;
    void (*log_func)(void* user_data, tracker_log_level_t level, const char* text);
} tracker_custom_log_t;

/* Receivers of the enumerations and data requests: called synchronously,
 * once per element, before the operation returns. */
typedef void (*tracker_stream_type_receiver_t)(const tracker_stream_type_t* type, void* user_data);
typedef void (*tracker_stream_type_column_receiver_t)(const tracker_stream_type_column_t* column, void* user_data);
typedef void (*tracker_data_receiver_t)(const void* data, uint64_t size, void* user_data);
typedef void (*tracker_frequency_receiver_t)(float frequency, void* user_data);
typedef void (*tracker_frequencies_receiver_t)(uint32_t first, uint32_t second, void* user_data);
typedef void (*tracker_text_receiver_t)(const char* text, void* user_data);
typedef void (*tracker_extension_receiver_t)(const tracker_extension_t* extension, void* user_data);

#endif
