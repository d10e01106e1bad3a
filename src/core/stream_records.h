#ifndef KORVI_STREAM_RECORDS_H
#define KORVI_STREAM_RECORDS_H

/* Builders of the records the engine device hands its stream callbacks, each
 * from one queued tracker record and the device state it needs, passed in
 * explicitly. `offset` is the device's time offset: system time stamp =
 * device time stamp + offset. */

#include <stdint.h>

#include "gaze_filters.h"
#include "korvi_records.h"
#include "korvi_services_records.h"
#include "tracker_records.h"

/* Samples of the gaze history that the averaging walks look at. */
#define GAZE_HISTORY_SIZE 256
/* Window of the gaze origin and eye position averages, microseconds. */
#define GAZE_AVERAGE_WINDOW_US 50000

/* device + offset; a device time stamp near the int64 limits wraps instead of
 * overflowing. */
inline int64_t system_time_stamp_of(int64_t device_time, int64_t offset) {
    return static_cast<int64_t>(static_cast<uint64_t>(device_time) + static_cast<uint64_t>(offset));
}

/* T - window < t <= T, without overflowing for any time stamps. */
inline bool time_in_window(int64_t t, int64_t newest, int64_t window) {
    return t <= newest && static_cast<uint64_t>(newest) - static_cast<uint64_t>(t) < static_cast<uint64_t>(window);
}

/* A tracker eye counts as valid for validity codes 0 and 1. */
bool tracker_eye_valid(const tracker_gaze_eye_t* eye);

void build_gaze_data(const tracker_gaze_data_t* in, int64_t offset, korvi_gaze_data_t* out);
void build_gaze_raw(const tracker_gaze_data_t* in, korvi_gaze_raw_t* out);
/* filters: left x, left y, right x, right y. With combined set, the device's
 * combined point is delivered unfiltered. */
void build_gaze_point(const tracker_gaze_data_t* in, int64_t offset, bool combined, one_euro_filter_t filters[4],
                      korvi_gaze_point_t* out);

/* Means over the gaze history: `history` is the gaze ring's storage of
 * GAZE_HISTORY_SIZE records and `index` the entry being delivered; the walk
 * goes towards older records while their time stamps lie within the last
 * GAZE_AVERAGE_WINDOW_US up to the entry's. */
void build_gaze_origin(const tracker_gaze_data_t* history, int32_t index, const float view_matrix[4][4], int64_t offset,
                       korvi_gaze_origin_t* out);
void build_eye_position_normalized(const tracker_gaze_data_t* history, int32_t index, int64_t offset,
                                   korvi_eye_position_normalized_t* out);

/* last_point is the device's last reported point; it moves only when the gaze
 * leaves the 0.02 circle around it. */
void build_foveated_gaze_point(const tracker_gaze_data_t* in, int64_t offset, float last_point[2],
                               korvi_foveated_rendering_gaze_point_t* out);

void build_head_pose(const head_pose_data_t* in, int64_t offset, const float view_matrix[4][4], float tilt_angle,
                     korvi_head_pose_t* out);

/* (data size x 8) / (width x height) - bits per pixel, computed in 64 bits:
 * 0 when there are no pixels, clamped to the int32 range. */
int32_t image_padding_per_pixel(uint64_t data_size, uint32_t width, uint32_t height, uint32_t bits_per_pixel);

void build_image(const tracker_image_t* in, const void* data, int64_t offset, korvi_image_t* out);
void build_clean_ir_image(const tracker_clean_ir_t* in, const void* data, int64_t offset, korvi_clean_ir_image_t* out);
void build_diagnostics_image(const tracker_diagnostics_image_t* in, const void* data, int64_t offset,
                             korvi_diagnostics_image_t* out);
void build_wearable_data(const tracker_wearable_data_t* in, int64_t offset, korvi_wearable_data_t* out);
void build_notification(const tracker_notification_t* in, korvi_notification_t* out);

/* A presence entry's state as the callback's status: 1 away, 2 present, else
 * unknown. */
korvi_user_presence_status_t user_presence_status_from_state(int32_t state);

/* A head pose entry from the tracker's record: validities 1 when the
 * tracker's value is 1, else 0. */
void head_pose_entry_from_tracker(const tracker_head_pose_data_t* in, head_pose_data_t* out);

#endif
