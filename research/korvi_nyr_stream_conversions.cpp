// Engine stream records into research records: gaze field groups by table,
// eye image sizes, notification kinds.

#include "korvi_nyr_stream_conversions.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "gif_encoder.h"
#include "korvi_nyr_status.h"

namespace {

// One field group of an eye: `count` floats under one validity. Groups that
// share a validity each copy it; the value is the same.
struct group_rule {
    // All five fields are byte offsets into the engine eye record or the research eye record,
    // except count, which is a number of floats.
    size_t in_floats;
    size_t out_floats;
    size_t count;
    size_t in_validity;
    size_t out_validity;
};

// offsetof keeps each rule tied to the real struct layout, so reordering a record's fields needs
// no change here.
#define GAZE_GROUP(in_field, out_field, count, in_valid, out_valid)                             \
    {                                                                                           \
        offsetof(korvi_gaze_data_eye_t, in_field), offsetof(KorviNyrGazeEye, out_field), count, \
            offsetof(korvi_gaze_data_eye_t, in_valid), offsetof(KorviNyrGazeEye, out_valid)     \
    }

// Both gaze-point groups read gaze_point_validity, and both origin groups read
// gaze_origin_validity. Each group writes that validity again, with the same value.
const group_rule gaze_groups[] = {
    GAZE_GROUP(gaze_point_on_display_area, gaze_point_on_display_area, 2, gaze_point_validity, gaze_point_validity),
    GAZE_GROUP(gaze_point_in_user_coordinate_system, gaze_point_in_user_coordinate_system, 3, gaze_point_validity,
               gaze_point_validity),
    GAZE_GROUP(pupil_diameter, pupil_diameter, 1, pupil_validity, pupil_validity),
    GAZE_GROUP(gaze_origin_in_user_coordinate_system, gaze_origin_in_user_coordinate_system, 3, gaze_origin_validity,
               gaze_origin_validity),
    GAZE_GROUP(gaze_origin_in_trackbox_coordinate_system, gaze_origin_in_trackbox_coordinate_system, 3,
               gaze_origin_validity, gaze_origin_validity),
};

#define HMD_GROUP(in_field, out_field, count, in_valid, out_valid)                                \
    {                                                                                             \
        offsetof(korvi_wearable_eye_t, in_field), offsetof(KorviNyrHMDGazeEye, out_field), count, \
            offsetof(korvi_wearable_eye_t, in_valid), offsetof(KorviNyrHMDGazeEye, out_valid)     \
    }

// The per-eye HMD table. It is applied to both eyes by convert_hmd_gaze_data.
const group_rule hmd_groups[] = {
    HMD_GROUP(gaze_direction_unit_vector, gaze_direction_unit_vector, 3, gaze_direction_validity,
              gaze_direction_validity),
    HMD_GROUP(gaze_origin_position_in_hmd_coordinates, gaze_origin_position_in_hmd_coordinates, 3, gaze_origin_validity,
              gaze_origin_validity),
    HMD_GROUP(pupil_diameter, pupil_diameter, 1, pupil_validity, pupil_validity),
    HMD_GROUP(pupil_position_in_tracking_area, pupil_position_in_tracking_area, 2, pupil_position_validity,
              pupil_position_validity),
};

// Works on raw bytes so that one routine serves both record pairs. The rules' offsets must belong
// to the struct types actually passed.
template <size_t N>
void convert_eye(const group_rule (&rules)[N], const void* in, void* out) {
    const unsigned char* from = static_cast<const unsigned char*>(in);
    unsigned char* to = static_cast<unsigned char*>(out);
    // Kept as bits and copied with memcpy, so the output holds exactly this NaN pattern rather
    // than whatever a float NaN constant would produce.
    const uint32_t nan_bits = KORVI_NYR_QUIET_NAN_BITS;
    for (const group_rule& rule : rules) {
        int32_t validity;
        // memcpy reads through an unsigned char pointer at a byte offset, which avoids misaligned
        // or aliasing int32_t accesses.
        std::memcpy(&validity, from + rule.in_validity, sizeof validity);
        std::memcpy(to + rule.out_validity, &validity, sizeof validity);
        for (size_t i = 0; i < rule.count; ++i) {
            const size_t at = i * sizeof(float);
            // Only validity 1 copies the engine floats. Validity 0, -1 or anything else writes NaN
            // into every float of the group, for example all three floats of a direction.
            if (validity == 1)
                std::memcpy(to + rule.out_floats + at, from + rule.in_floats + at, sizeof(float));
            else
                std::memcpy(to + rule.out_floats + at, &nan_bits, sizeof(float));
        }
    }
}

// Euclidean distance between two 3D points, used for the display area's width and height.
float distance(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

void convert_gaze_data(const korvi_gaze_data_t* in, KorviNyrGazeData* out) {
    // Zeroing first sets padding and any field not covered by a group to 0.
    std::memset(out, 0, sizeof *out);
    out->device_time_stamp = in->device_time_stamp;
    out->system_time_stamp = in->system_time_stamp;
    convert_eye(gaze_groups, &in->left, &out->left_eye);
    convert_eye(gaze_groups, &in->right, &out->right_eye);
}

void convert_hmd_gaze_data(const korvi_wearable_data_t* in, KorviNyrHMDGazeData* out) {
    std::memset(out, 0, sizeof *out);
    out->device_time_stamp = in->device_time_stamp;
    out->system_time_stamp = in->system_time_stamp;
    convert_eye(hmd_groups, &in->left, &out->left_eye);
    convert_eye(hmd_groups, &in->right, &out->right_eye);
}

// Example: 8 bits, 0 padding, 640x480 gives 307200 pixels, so 307200 * 8 / 8 = 307200 bytes. With
// 12 bits and 100x100 the result is 15000.
int64_t eye_image_size(int32_t bits_per_pixel, int32_t padding_per_pixel, int32_t width, int32_t height) {
    // Each factor fits 33 bits, so the product of width and height fits 63
    // bits; the bit count is checked before the last multiplication.
    const int64_t bits = int64_t(bits_per_pixel) + int64_t(padding_per_pixel);
    // Also catches a negative sum, for example bits -8 with padding 0, before any multiplication.
    if (width <= 0 || height <= 0 || bits <= 0) return 0;
    const int64_t pixels = int64_t(width) * int64_t(height);
    if (pixels > (KORVI_NYR_MAX_EYE_IMAGE_SIZE * 8) / bits + 1) return 0;
    const int64_t size = pixels * bits / 8;
    return size > 0 && size <= KORVI_NYR_MAX_EYE_IMAGE_SIZE ? size : 0;
}

void convert_eye_image(const korvi_diagnostics_image_t* in, int64_t image_size, KorviNyrEyeImage* out) {
    // image_data stays null from this memset until the caller attaches its copy.
    std::memset(out, 0, sizeof *out);
    out->device_time_stamp = in->device_time_stamp;
    out->system_time_stamp = in->system_time_stamp;
    out->bits_per_pixel = in->bits_per_pixel;
    out->padding_per_pixel = in->padding_per_pixel;
    out->width = in->width;
    out->height = in->height;
    // Any engine type other than 0 or 1 becomes the unknown image type.
    out->type = convert_fc_eye_image_type(in->type);
    out->camera_id = in->camera_id;
    out->image_size = image_size;
}

int eye_image_wants_gif_encoding(const KorviNyrEyeImage* image) {
    // Returning early keeps a zero or negative size from being cast to a huge size_t.
    if (image->image_size <= 0) return 0;
    return korvi_gif_image_is_encodable(image->bits_per_pixel, image->padding_per_pixel, image->width, image->height,
                                        size_t(image->image_size));
}

// Corners are laid out as three xyz triples.
void display_area_from_corners(const float corners[9], KorviNyrDisplayArea* out) {
    std::memset(out, 0, sizeof *out);
    for (int i = 0; i < 3; ++i) {
        out->top_left[i] = corners[i];
        out->top_right[i] = corners[3 + i];
        out->bottom_left[i] = corners[6 + i];
        // Completes the parallelogram. With top_left (0,1,0), top_right (2,1,0) and bottom_left
        // (0,0,0), bottom_right is (2,0,0), the width is 2 and the height is 1.
        out->bottom_right[i] = out->top_right[i] - out->top_left[i] + out->bottom_left[i];
    }
    out->height = distance(out->top_left, out->bottom_left);
    out->width = distance(out->top_left, out->top_right);
}

int convert_fc_notification(const korvi_notification_t* in, KorviNyrNotification* out) {
    std::memset(out, 0, sizeof *out);
    out->type = KORVI_NYR_NOTIFICATION_UNKNOWN;
    // Switching on the int32_t value lets an engine value with no named enumerator reach default.
    switch (static_cast<int32_t>(in->type)) {
        case KORVI_NOTIFICATION_TYPE_CALIBRATION_STATE_CHANGED:
            // Only state 1 means entered; any other state reports that calibration mode was left.
            out->type = in->value.state == 1 ? KORVI_NYR_NOTIFICATION_CALIBRATION_MODE_ENTERED
                                             : KORVI_NYR_NOTIFICATION_CALIBRATION_MODE_LEFT;
            return 1;
        case KORVI_NOTIFICATION_TYPE_TRACK_BOX_CHANGED: out->type = KORVI_NYR_NOTIFICATION_TRACK_BOX_CHANGED; return 1;
        case KORVI_NOTIFICATION_TYPE_DISPLAY_AREA_CHANGED:
            out->type = KORVI_NYR_NOTIFICATION_DISPLAY_AREA_CHANGED;
            display_area_from_corners(in->value.display_area, &out->value.display_area);
            return 1;
        case KORVI_NOTIFICATION_TYPE_GAZE_OUTPUT_FREQUENCY_CHANGED:
            out->type = KORVI_NYR_NOTIFICATION_GAZE_OUTPUT_FREQUENCY_CHANGED;
            out->value.output_frequency = in->value.float_value;
            return 1;
        case KORVI_NOTIFICATION_TYPE_CALIBRATION_CHANGED:
            out->type = KORVI_NYR_NOTIFICATION_CALIBRATION_CHANGED;
            return 1;
        case KORVI_NOTIFICATION_TYPE_EYE_TRACKING_MODE_CHANGED:
            out->type = KORVI_NYR_NOTIFICATION_EYE_TRACKING_MODE_CHANGED;
            return 1;
        case KORVI_NOTIFICATION_TYPE_DEVICE_FAULTS:
        case KORVI_NOTIFICATION_TYPE_DEVICE_WARNINGS:
            out->type = in->type == KORVI_NOTIFICATION_TYPE_DEVICE_FAULTS ? KORVI_NYR_NOTIFICATION_DEVICE_FAULTS
                                                                          : KORVI_NYR_NOTIFICATION_DEVICE_WARNINGS;
            // The engine's text is as long as the record's; the last byte
            // stays 0 so the copy is always terminated.
            std::memcpy(out->value.text, in->value.text, sizeof out->value.text - 1);
            return 1;
        case KORVI_NOTIFICATION_TYPE_DEVICE_1271_STATE_CHANGED:
        case KORVI_NOTIFICATION_TYPE_POWER_SAVE_STATE_CHANGED:
        case KORVI_NOTIFICATION_TYPE_DEVICE_PAUSED_STATE_CHANGED: return 1;
        // Only here is 0 returned, and the record stays zeroed with the unknown type.
        default: return 0;
    }
}
