/*
 * Converts queued tracker records into the engine's callback records, one builder per stream, each
 * filling an out-record from one input record plus any device state passed in. Device time stamps
 * become system time stamps through system_time_stamp_of with the caller's offset. The gaze point
 * and foveated builders read and update state the caller owns (the four one-euro filters, the last
 * point), so calls for one device must come in sample order. The gaze origin and eye position
 * builders average over the gaze history ring, walking back from the entry being delivered. The
 * three image builders share one field filler that also derives the padding per pixel.
 */
#include "stream_records.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "conversions.h"
#include "string_copy.h"

namespace {

void copy2(const tracker_point2d_t& p, float out[2]) {
    out[0] = p.x;
    out[1] = p.y;
}

void copy3(const tracker_point3d_t& p, float out[3]) {
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

// Every validity here follows the eye's validity code, and positions and pupil diameter are copied
// even when invalid; the extra point also needs `extra` marked present, besides a valid eye.
void build_gaze_eye(const tracker_gaze_eye_t& in, const tracker_optional_point3d_t& extra, korvi_gaze_data_eye_t* out) {
    const int32_t valid = tracker_eye_valid(&in) ? 1 : 0;
    out->gaze_origin_validity = valid;
    copy3(in.gaze_origin_ucs, out->gaze_origin_in_user_coordinate_system);
    copy3(in.gaze_origin_trackbox, out->gaze_origin_in_trackbox_coordinate_system);
    out->gaze_point_validity = valid;
    copy3(in.gaze_point_ucs, out->gaze_point_in_user_coordinate_system);
    copy2(in.gaze_point_display, out->gaze_point_on_display_area);
    out->extra_point_validity = valid && extra.presence == TRACKER_FIELD_PRESENCE_PRESENT ? 1 : 0;
    copy3(extra.value, out->extra_point);
    out->pupil_validity = valid;
    out->pupil_diameter = in.pupil_diameter;
}

// Unlike build_gaze_eye, this keeps the tracker's validity code as it is instead of reducing it to
// 0 or 1.
void build_raw_eye(const tracker_gaze_eye_t& in, korvi_gaze_raw_eye_t* out) {
    copy3(in.gaze_origin_ucs, out->gaze_origin_ucs);
    copy3(in.gaze_origin_trackbox, out->gaze_origin_trackbox);
    copy3(in.gaze_point_ucs, out->gaze_point_ucs);
    copy2(in.gaze_point_display, out->gaze_point_display);
    out->pupil_diameter = in.pupil_diameter;
    out->validity = in.validity;
}

// The value is copied whatever the presence, so an absent field still carries whatever value the
// tracker record held.
korvi_optional_u32_t optional_u32(const tracker_optional_u32_t& in) {
    korvi_optional_u32_t out;
    out.presence = korvi_field_presence_from_tracker_field_presence(in.presence);
    out.value = in.value;
    return out;
}

korvi_optional_point3d_t optional_point3d(const tracker_optional_point3d_t& in) {
    korvi_optional_point3d_t out;
    out.presence = korvi_field_presence_from_tracker_field_presence(in.presence);
    copy3(in.value, out.value);
    return out;
}

/* Per-eye sums of one 3-D field over the last GAZE_AVERAGE_WINDOW_US of the
 * history up to `index`. */
struct eye_means {
    // Index 0 is the left eye and 1 the right; only valid samples are counted, so a count of 0
    // means no usable sample in the window.
    int32_t count[2];
    float sum[2][3];
};

// Walks from `index` towards older entries and stops at the first entry outside the window, which
// includes any entry newer than the one at `index`, or after GAZE_HISTORY_SIZE visits, so no slot
// is summed twice. `field` picks which point of an eye gets summed.
template <typename Field>
eye_means average_history(const tracker_gaze_data_t* history, int32_t index, Field field) {
    eye_means means;
    memset(&means, 0, sizeof means);
    const int64_t newest = history[index].timestamp_us;
    int32_t i = index;
    for (int32_t visited = 0; visited < GAZE_HISTORY_SIZE; ++visited) {
        const tracker_gaze_data_t& record = history[i];
        // With the newest entry at 1,000,000 microseconds, an entry at 950,001 is summed and one
        // at 950,000 ends the walk, even if older slots would lie in the window again.
        if (!time_in_window(record.timestamp_us, newest, GAZE_AVERAGE_WINDOW_US)) {
            break;
        }
        const tracker_gaze_eye_t* eyes[2] = {&record.left, &record.right};
        for (int eye = 0; eye < 2; ++eye) {
            if (tracker_eye_valid(eyes[eye])) {
                const tracker_point3d_t& p = field(*eyes[eye]);
                means.sum[eye][0] += p.x;
                means.sum[eye][1] += p.y;
                means.sum[eye][2] += p.z;
                ++means.count[eye];
            }
        }
        // Steps back one slot with wraparound: from 0 it goes to GAZE_HISTORY_SIZE - 1, because
        // adding GAZE_HISTORY_SIZE first keeps the operand non-negative for the modulo.
        i = (i + GAZE_HISTORY_SIZE - 1) % GAZE_HISTORY_SIZE;
    }
    return means;
}

/* The mean of one eye, or validity 0 and zeros. */
int32_t eye_mean(const eye_means& means, int eye, float out[3]) {
    // No valid sample gives zeros and validity 0, which also avoids dividing by a zero count.
    if (means.count[eye] == 0) {
        out[0] = out[1] = out[2] = 0.0f;
        return 0;
    }
    // For example, x sums of 0.3 over 3 samples give a mean x of 0.1.
    for (int k = 0; k < 3; ++k) {
        out[k] = means.sum[eye][k] / static_cast<float>(means.count[eye]);
    }
    return 1;
}

int32_t clamp_int32(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Unsigned values above INT32_MAX saturate, e.g. 3,000,000,000 becomes 2,147,483,647.
int32_t int32_of(uint32_t value) { return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value); }

/* A tracker float that marks a missing value with a negative number; NaN is
 * missing too. */
int32_t non_negative(float value) { return value >= 0.0f ? 1 : 0; }

// Tracker validity flags become 1 for any non-zero value. Pupil diameter, column_7 and pupil
// position carry their validity in their sign, and the position needs both coordinates
// non-negative. All values are copied even when invalid.
void build_wearable_eye(const tracker_wearable_eye_t& in, korvi_wearable_eye_t* out) {
    out->gaze_origin_validity = in.gaze_origin_validity != 0 ? 1 : 0;
    copy3(in.gaze_origin, out->gaze_origin_position_in_hmd_coordinates);
    out->gaze_direction_validity = in.gaze_direction_validity != 0 ? 1 : 0;
    copy3(in.gaze_direction, out->gaze_direction_unit_vector);
    out->pupil_validity = non_negative(in.pupil_diameter);
    out->pupil_diameter = in.pupil_diameter;
    out->extra_value_validity = non_negative(in.column_7);
    out->extra_value = in.column_7;
    out->pupil_position_validity = non_negative(in.pupil_position.x) && non_negative(in.pupil_position.y) ? 1 : 0;
    copy2(in.pupil_position, out->pupil_position_in_tracking_area);
}

}  // namespace

// This is the one validity test used by the gaze builders and the history average.
bool tracker_eye_valid(const tracker_gaze_eye_t* eye) { return eye->validity <= 1; }

// The left eye takes column_23 as its extra point and the right eye takes column_24.
void build_gaze_data(const tracker_gaze_data_t* in, int64_t offset, korvi_gaze_data_t* out) {
    out->device_time_stamp = in->timestamp_us;
    out->system_time_stamp = system_time_stamp_of(in->timestamp_us, offset);
    build_gaze_eye(in->left, in->column_23, &out->left);
    build_gaze_eye(in->right, in->column_24, &out->right);
}

// Carries only the device time stamp, and passes validity codes and optional fields through with
// presence mapped, not reduced to 0 or 1.
void build_gaze_raw(const tracker_gaze_data_t* in, korvi_gaze_raw_t* out) {
    out->device_time_stamp = in->timestamp_us;
    build_raw_eye(in->left, &out->left);
    build_raw_eye(in->right, &out->right);
    copy2(in->combined_gaze_point_display, out->combined_gaze_point_display);
    out->combined_gaze_point_validity = in->combined_gaze_point_validity;
    out->column_14 = optional_u32(in->column_14);
    out->extra_1 = optional_u32(in->extra_1);
    out->extra_2 = optional_u32(in->extra_2);
    out->column_17 = optional_u32(in->column_17);
    out->extra_3 = optional_u32(in->extra_3);
    out->extra_4 = optional_u32(in->extra_4);
    out->column_20 = optional_u32(in->column_20);
    out->column_22 = optional_u32(in->column_22);
    out->column_21 = optional_u32(in->column_21);
    out->column_23 = optional_point3d(in->column_23);
    out->column_24 = optional_point3d(in->column_24);
}

void build_gaze_point(const tracker_gaze_data_t* in, int64_t offset, bool combined, one_euro_filter_t filters[4],
                      korvi_gaze_point_t* out) {
    enum {
        LEFT_X,
        LEFT_Y,
        RIGHT_X,
        RIGHT_Y
    };
    const int64_t system_time = system_time_stamp_of(in->timestamp_us, offset);
    out->system_time_stamp = system_time;
    out->validity = 0;
    out->position_xy[0] = 0.0f;
    out->position_xy[1] = 0.0f;
    // The combined point bypasses the filters entirely, so their state does not advance on these
    // samples; validity is 1 only for a combined validity code of exactly 1.
    if (combined) {
        out->validity = in->combined_gaze_point_validity == 1 ? 1 : 0;
        copy2(in->combined_gaze_point_display, out->position_xy);
        return;
    }
    // The filters take time in seconds: a system time of 2,500,000 microseconds gives t = 2.5.
    const double t = static_cast<double>(system_time) / 1000000.0;
    const bool left = tracker_eye_valid(&in->left);
    const bool right = tracker_eye_valid(&in->right);
    const tracker_point2d_t& l = in->left.gaze_point_display;
    const tracker_point2d_t& r = in->right.gaze_point_display;
    // Only the filters of valid eyes are fed, so an eye that drops out leaves its filters at their
    // last state. With both eyes valid the filtered values are averaged, e.g. filtered x of 0.4
    // and 0.6 give 0.5. With neither valid the point stays at 0,0 with validity 0.
    if (left && right) {
        out->validity = 1;
        const float lx = one_euro_filter_at_time(&filters[LEFT_X], l.x, t);
        const float rx = one_euro_filter_at_time(&filters[RIGHT_X], r.x, t);
        out->position_xy[0] = (lx + rx) * 0.5f;
        const float ly = one_euro_filter_at_time(&filters[LEFT_Y], l.y, t);
        const float ry = one_euro_filter_at_time(&filters[RIGHT_Y], r.y, t);
        out->position_xy[1] = (ly + ry) * 0.5f;
    } else if (left) {
        out->validity = 1;
        out->position_xy[0] = one_euro_filter_at_time(&filters[LEFT_X], l.x, t);
        out->position_xy[1] = one_euro_filter_at_time(&filters[LEFT_Y], l.y, t);
    } else if (right) {
        out->validity = 1;
        out->position_xy[0] = one_euro_filter_at_time(&filters[RIGHT_X], r.x, t);
        out->position_xy[1] = one_euro_filter_at_time(&filters[RIGHT_Y], r.y, t);
    }
}

void build_gaze_origin(const tracker_gaze_data_t* history, int32_t index, const float view_matrix[4][4], int64_t offset,
                       korvi_gaze_origin_t* out) {
    // Averages the UCS gaze origins over the window, then moves each valid mean through
    // view_matrix; an eye without samples gets the zeros eye_mean wrote, untransformed.
    const eye_means means = average_history(
        history, index, [](const tracker_gaze_eye_t& eye) -> const tracker_point3d_t& { return eye.gaze_origin_ucs; });
    out->system_time_stamp = system_time_stamp_of(history[index].timestamp_us, offset);
    float mean[3];
    out->left_validity = eye_mean(means, 0, mean);
    if (out->left_validity) {
        transform_position(view_matrix, mean, out->left_xyz);
    } else {
        memcpy(out->left_xyz, mean, sizeof mean);
    }
    out->right_validity = eye_mean(means, 1, mean);
    if (out->right_validity) {
        transform_position(view_matrix, mean, out->right_xyz);
    } else {
        memcpy(out->right_xyz, mean, sizeof mean);
    }
}

void build_eye_position_normalized(const tracker_gaze_data_t* history, int32_t index, int64_t offset,
                                   korvi_eye_position_normalized_t* out) {
    // Same averaging over the trackbox origins, delivered without any transform.
    const eye_means means = average_history(
        history, index,
        [](const tracker_gaze_eye_t& eye) -> const tracker_point3d_t& { return eye.gaze_origin_trackbox; });
    out->system_time_stamp = system_time_stamp_of(history[index].timestamp_us, offset);
    out->left_validity = eye_mean(means, 0, out->left_xyz);
    out->right_validity = eye_mean(means, 1, out->right_xyz);
}

void build_foveated_gaze_point(const tracker_gaze_data_t* in, int64_t offset, float last_point[2],
                               korvi_foveated_rendering_gaze_point_t* out) {
    out->system_time_stamp = system_time_stamp_of(in->timestamp_us, offset);
    const bool left = tracker_eye_valid(&in->left);
    const bool right = tracker_eye_valid(&in->right);
    float candidate[2];
    if (left && right) {
        candidate[0] = (in->left.gaze_point_display.x + in->right.gaze_point_display.x) * 0.5f;
        candidate[1] = (in->left.gaze_point_display.y + in->right.gaze_point_display.y) * 0.5f;
    } else if (left || right) {
        copy2(left ? in->left.gaze_point_display : in->right.gaze_point_display, candidate);
    } else {
        // With no valid eye the stored last point is reported with validity 0 and left unchanged.
        out->validity = 0;
        out->position_xy[0] = last_point[0];
        out->position_xy[1] = last_point[1];
        return;
    }
    const float dx = candidate[0] - last_point[0];
    const float dy = candidate[1] - last_point[1];
    // Dead zone: the stored point moves only when the candidate is more than 0.02 away. From (0.5,
    // 0.5), a candidate at (0.51, 0.51) is about 0.014 away and is dropped, while (0.53, 0.5) is
    // 0.03 away and replaces it.
    if (sqrtf(dx * dx + dy * dy) > 0.02f) {
        last_point[0] = candidate[0];
        last_point[1] = candidate[1];
    }
    out->validity = 1;
    out->position_xy[0] = last_point[0];
    out->position_xy[1] = last_point[1];
}

void build_head_pose(const head_pose_data_t* in, int64_t offset, const float view_matrix[4][4], float tilt_angle,
                     korvi_head_pose_t* out) {
    out->system_time_stamp = system_time_stamp_of(in->timestamp_us, offset);
    out->position_validity = in->position_validity;
    // Only a position with validity 1 goes through view_matrix; otherwise the raw position is
    // copied.
    if (in->position_validity == 1) {
        transform_position(view_matrix, in->position, out->position_xyz);
    } else {
        memcpy(out->position_xyz, in->position, sizeof out->position_xyz);
    }
    memcpy(out->rotation_validity_xyz, in->rotation_validity, sizeof out->rotation_validity_xyz);
    memcpy(out->rotation_xyz, in->rotation, sizeof out->rotation_xyz);
    // Tilt is added to the x rotation only when all three rotation components are valid, e.g. x
    // 0.1 with tilt 0.05 becomes 0.15.
    if (in->rotation_validity[0] == 1 && in->rotation_validity[1] == 1 && in->rotation_validity[2] == 1) {
        out->rotation_xyz[0] += tilt_angle;
    }
}

int32_t image_padding_per_pixel(uint64_t data_size, uint32_t width, uint32_t height, uint32_t bits_per_pixel) {
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    if (pixels == 0) {
        return 0;
    }
    // Stored bits per pixel, (size x 8) / pixels, without overflowing size x 8.
    const uint64_t whole = data_size / pixels;
    // Example: 1,000 bytes over 300 pixels gives whole 3 and rest 100, so stored is 24 + 800 / 300
    // = 26 bits, and with 24 bits per pixel the padding is 2.
    const uint64_t rest = data_size % pixels;
    // Keeps whole x 8 plus the small fractional term inside int64 for the signed cast below;
    // larger sizes saturate to INT32_MAX at once.
    if (whole > static_cast<uint64_t>(INT64_MAX) / 16) {
        return INT32_MAX;
    }
    uint64_t stored = whole * 8;
    // rest < pixels < 2^64; rest x 8 overflows only for pixels above 2^61.
    stored += rest <= UINT64_MAX / 8 ? (rest * 8) / pixels : rest / (pixels / 8);
    // Subtracting in int64 lets a short buffer give a negative padding, e.g. 8 stored bits against
    // 16 declared bits per pixel gives -8.
    return clamp_int32(static_cast<int64_t>(stored) - static_cast<int64_t>(bits_per_pixel));
}

/* The fields the three image records share, in their common order. */
template <typename Header, typename Record>
void build_image_fields(const Header* in, const void* data, int64_t offset, Record* out) {
    // Width and height saturate at INT32_MAX, while the padding is computed from the unclamped
    // values; the data pointer is stored as given, not copied.
    out->system_time_stamp = system_time_stamp_of(in->timestamp_us, offset);
    out->bits_per_pixel = int32_of(in->bits_per_pixel);
    out->padding_per_pixel = image_padding_per_pixel(in->data_size, in->width, in->height, in->bits_per_pixel);
    out->width = int32_of(in->width);
    out->height = int32_of(in->height);
    out->data = data;
}

void build_image(const tracker_image_t* in, const void* data, int64_t offset, korvi_image_t* out) {
    build_image_fields(in, data, offset, out);
}

void build_clean_ir_image(const tracker_clean_ir_t* in, const void* data, int64_t offset, korvi_clean_ir_image_t* out) {
    build_image_fields(in, data, offset, out);
    out->column_6 = in->column_6;
}

void build_diagnostics_image(const tracker_diagnostics_image_t* in, const void* data, int64_t offset,
                             korvi_diagnostics_image_t* out) {
    // Of the three image builders, only this one sets the device time stamp.
    out->device_time_stamp = in->timestamp_us;
    build_image_fields(in, data, offset, out);
    out->type = static_cast<int32_t>(in->column_5);
    out->camera_id = static_cast<int32_t>(in->column_6);
}

void build_wearable_data(const tracker_wearable_data_t* in, int64_t offset, korvi_wearable_data_t* out) {
    out->device_time_stamp = in->timestamp_us;
    out->system_time_stamp = system_time_stamp_of(in->timestamp_us, offset);
    // The order is crossed: first_number comes from column_15 and second_number from column_14.
    out->first_number = static_cast<int32_t>(in->column_15);
    out->second_number = static_cast<int32_t>(in->column_14);
    build_wearable_eye(in->left, &out->left);
    build_wearable_eye(in->right, &out->right);
}

void build_notification(const tracker_notification_t* in, korvi_notification_t* out) {
    // Zeroing first leaves every value byte not written below at 0, including the whole value for
    // unknown value types.
    memset(out, 0, sizeof *out);
    out->type = korvi_notification_type_from_tracker_notification_type(static_cast<uint32_t>(in->type));
    out->value_type =
        korvi_notification_value_type_from_tracker_notification_value_type(static_cast<uint32_t>(in->value_type));
    switch (static_cast<uint32_t>(in->value_type)) {
        case TRACKER_NOTIFICATION_VALUE_TYPE_FLOAT:
        // Float and uint32 values are copied as their 4 raw bytes, with no conversion.
        case TRACKER_NOTIFICATION_VALUE_TYPE_UINT32: memcpy(&out->value, &in->value, 4); break;
        case TRACKER_NOTIFICATION_VALUE_TYPE_STATE:
            out->value.state = korvi_state_bool_from_tracker_active_state(in->value.state);
            break;
        case TRACKER_NOTIFICATION_VALUE_TYPE_DISPLAY_AREA: {
            const tracker_display_area_t& area = in->value.display_area;
            // The display area becomes 9 floats: top-left at 0 to 2, top-right at 3 to 5,
            // bottom-left at 6 to 8.
            copy3(area.top_left, &out->value.display_area[0]);
            copy3(area.top_right, &out->value.display_area[3]);
            copy3(area.bottom_left, &out->value.display_area[6]);
            break;
        }
        case TRACKER_NOTIFICATION_VALUE_TYPE_ENUM:
            // Tracker enum 1 maps to 0, 2 maps to 1, and any other value maps to 2.
            out->value.enum_value = in->value.enum_value == 1 ? 0 : in->value.enum_value == 2 ? 1 : 2;
            break;
        case TRACKER_NOTIFICATION_VALUE_TYPE_TEXT:
            // Truncates to the size of the destination's text field and always terminates it.
            terminated_string_copy(out->value.text, in->value.text, sizeof out->value.text);
            break;
        default: break;
    }
}

korvi_user_presence_status_t user_presence_status_from_state(int32_t state) {
    return state == 1   ? KORVI_USER_PRESENCE_STATUS_AWAY
           : state == 2 ? KORVI_USER_PRESENCE_STATUS_PRESENT
                        : KORVI_USER_PRESENCE_STATUS_UNKNOWN;
}

void head_pose_entry_from_tracker(const tracker_head_pose_data_t* in, head_pose_data_t* out) {
    out->timestamp_us = in->timestamp_us;
    // Each validity is 1 only for TRACKER_FIELD_PRESENCE_PRESENT; positions and rotations are
    // copied whatever their validity.
    out->position_validity = in->position_validity == TRACKER_FIELD_PRESENCE_PRESENT ? 1 : 0;
    copy3(in->position, out->position);
    for (int i = 0; i < 3; ++i) {
        out->rotation_validity[i] = in->rotation_validity[i] == TRACKER_FIELD_PRESENCE_PRESENT ? 1 : 0;
    }
    copy3(in->rotation, out->rotation);
}
