#ifndef KORVI_SUBSCRIPTIONS_H
#define KORVI_SUBSCRIPTIONS_H

/* Stream subscriptions: one callback per stream and device. A subscribe
 * stores the callback and starts the stream on the device; an unsubscribe
 * clears the slot and stops it, and the slot stays cleared whatever the stop
 * answers. Subscriptions survive reconnections. A subscribe that returns 0
 * while the device cannot be reached keeps its slot, and the stream starts at
 * the next connection. None of these may be called from inside a callback of
 * the engine (KORVI_ERROR_CALLBACK_IN_PROGRESS). */

#include <stdint.h>

#include "korvi_api.h"
#include "korvi_error.h"
#include "korvi_export.h"
#include "korvi_records.h"

KORVI_EXPORT korvi_error_t korvi_notifications_subscribe(korvi_device_t* device, korvi_notification_callback callback,
                                                         void* user_data);
KORVI_EXPORT korvi_error_t korvi_notifications_unsubscribe(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_gaze_point_subscribe(korvi_device_t* device, korvi_gaze_point_callback callback,
                                                      void* user_data);
KORVI_EXPORT korvi_error_t korvi_gaze_point_unsubscribe(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_gaze_origin_subscribe(korvi_device_t* device, korvi_gaze_origin_callback callback,
                                                       void* user_data);
KORVI_EXPORT korvi_error_t korvi_gaze_origin_unsubscribe(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_eye_position_normalized_subscribe(korvi_device_t* device,
                                                                   korvi_eye_position_normalized_callback callback,
                                                                   void* user_data);
KORVI_EXPORT korvi_error_t korvi_eye_position_normalized_unsubscribe(korvi_device_t* device);
/* KORVI_ERROR_NOT_SUPPORTED, not logged, on a device without any presence
 * source. */
KORVI_EXPORT korvi_error_t korvi_user_presence_subscribe(korvi_device_t* device, korvi_user_presence_callback callback,
                                                         void* user_data);
KORVI_EXPORT korvi_error_t korvi_user_presence_unsubscribe(korvi_device_t* device);
/* From the device's head pose stream, else through the engine service. */
KORVI_EXPORT korvi_error_t korvi_head_pose_subscribe(korvi_device_t* device, korvi_head_pose_callback callback,
                                                     void* user_data);
KORVI_EXPORT korvi_error_t korvi_head_pose_unsubscribe(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_wearable_data_subscribe(korvi_device_t* device, korvi_wearable_data_callback callback,
                                                         void* user_data);
KORVI_EXPORT korvi_error_t korvi_wearable_data_unsubscribe(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_image_subscribe(korvi_device_t* device, korvi_image_callback callback,
                                                 void* user_data);
KORVI_EXPORT korvi_error_t korvi_image_unsubscribe(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_clean_ir_subscribe(korvi_device_t* device, korvi_clean_ir_callback callback,
                                                    void* user_data);
KORVI_EXPORT korvi_error_t korvi_clean_ir_unsubscribe(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_gaze_raw_subscribe(korvi_device_t* device, korvi_gaze_raw_callback callback,
                                                    void* user_data);
KORVI_EXPORT korvi_error_t korvi_gaze_raw_unsubscribe(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_diagnostics_image_subscribe(korvi_device_t* device,
                                                             korvi_diagnostics_image_callback callback,
                                                             void* user_data);
KORVI_EXPORT korvi_error_t korvi_diagnostics_image_unsubscribe(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_foveated_rendering_gaze_point_subscribe(
    korvi_device_t* device, korvi_foveated_rendering_gaze_point_callback callback, void* user_data);
KORVI_EXPORT korvi_error_t korvi_foveated_rendering_gaze_point_unsubscribe(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_custom_stream_subscribe(korvi_device_t* device, korvi_custom_stream_callback callback,
                                                         void* user_data);
KORVI_EXPORT korvi_error_t korvi_custom_stream_unsubscribe(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_gaze_data_subscribe(korvi_device_t* device, korvi_gaze_data_callback callback,
                                                     void* user_data);
KORVI_EXPORT korvi_error_t korvi_gaze_data_unsubscribe(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_digital_syncport_subscribe(korvi_device_t* device,
                                                            korvi_digital_syncport_callback callback, void* user_data);
KORVI_EXPORT korvi_error_t korvi_digital_syncport_unsubscribe(korvi_device_t* device);

#endif
