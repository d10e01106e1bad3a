// Conversions of engine stream records: validity patterns into NaN fields,
// eye image sizes and GIF eligibility, notification kinds.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "korvi_nyr_stream_conversions.h"

namespace {

// Tests the conversions from engine stream records to layer records. Gaze and head-mounted fields
// become quiet NaN unless their validity is exactly 1. Eye image sizes are computed in 64 bits
// under a cap, only some images may become GIFs, and engine notification types and values map to
// layer kinds. Helpers give each engine float a distinct value, so a field copied to the wrong
// place fails. NaN is compared by bit pattern, because NaN never equals itself under ==.
uint32_t bits_of(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// An exact bit match, so a NaN with another payload or a signalling NaN fails the check.
bool is_quiet_nan(float f) { return bits_of(f) == KORVI_NYR_QUIET_NAN_BITS; }

// Every float of an engine eye gets a value of its own, so a misplaced copy shows.
korvi_gaze_data_eye_t engine_gaze_eye(float base, int32_t origin, int32_t point, int32_t pupil) {
    korvi_gaze_data_eye_t e;
    std::memset(&e, 0, sizeof e);
    e.gaze_origin_validity = origin;
    e.gaze_point_validity = point;
    e.pupil_validity = pupil;
    // Offsets 1 to 12 above base give every float its own value; base 100 yields 101 to 112.
    // extra_point gets -1, a value no checked field expects.
    for (int i = 0; i < 3; ++i) {
        e.gaze_origin_in_user_coordinate_system[i] = base + 1 + i;
        e.gaze_origin_in_trackbox_coordinate_system[i] = base + 4 + i;
        e.gaze_point_in_user_coordinate_system[i] = base + 7 + i;
        e.extra_point[i] = -1;
    }
    e.gaze_point_on_display_area[0] = base + 10;
    e.gaze_point_on_display_area[1] = base + 11;
    e.pupil_diameter = base + 12;
    return e;
}

// A named pair of patterns, one per eye; SCOPED_TRACE prints the name so a failure shows which
// pattern broke.
struct gaze_case {
    const char* name;
    int32_t left[3];  // origin, point, pupil validity
    int32_t right[3];
};

// Validity values are expected to pass through unchanged. Origin validity governs both origin
// arrays, point validity governs the 3-D point and the 2-D display point, and pupil validity
// governs the diameter. Only the value 1 counts as valid.
void expect_eye(const KorviNyrGazeEye& out, float base, const int32_t v[3]) {
    EXPECT_EQ(out.gaze_origin_validity, v[0]);
    EXPECT_EQ(out.gaze_point_validity, v[1]);
    EXPECT_EQ(out.pupil_validity, v[2]);
    for (int i = 0; i < 3; ++i) {
        if (v[0] == 1) {
            EXPECT_EQ(out.gaze_origin_in_user_coordinate_system[i], base + 1 + i);
            EXPECT_EQ(out.gaze_origin_in_trackbox_coordinate_system[i], base + 4 + i);
        } else {
            EXPECT_TRUE(is_quiet_nan(out.gaze_origin_in_user_coordinate_system[i]));
            EXPECT_TRUE(is_quiet_nan(out.gaze_origin_in_trackbox_coordinate_system[i]));
        }
        if (v[1] == 1)
            EXPECT_EQ(out.gaze_point_in_user_coordinate_system[i], base + 7 + i);
        else
            EXPECT_TRUE(is_quiet_nan(out.gaze_point_in_user_coordinate_system[i]));
    }
    for (int i = 0; i < 2; ++i) {
        if (v[1] == 1)
            EXPECT_EQ(out.gaze_point_on_display_area[i], base + 10 + i);
        else
            EXPECT_TRUE(is_quiet_nan(out.gaze_point_on_display_area[i]));
    }
    if (v[2] == 1)
        EXPECT_EQ(out.pupil_diameter, base + 12);
    else
        EXPECT_TRUE(is_quiet_nan(out.pupil_diameter));
}

// The last case shows that 2, -1 and 7 are all treated as invalid, not as a nonzero true.
TEST(StreamConversions, GazeValidityPatternsGiveQuietNan) {
    const gaze_case cases[] = {
        {"all valid", {1, 1, 1}, {1, 1, 1}},           {"left origin invalid", {0, 1, 1}, {1, 1, 1}},
        {"right point invalid", {1, 1, 1}, {1, 0, 1}}, {"pupils invalid", {1, 1, 0}, {1, 1, 0}},
        {"all invalid", {0, 0, 0}, {0, 0, 0}},         {"validity other than 1", {2, -1, 7}, {1, 1, 1}},
    };
    for (const gaze_case& c : cases) {
        SCOPED_TRACE(c.name);
        korvi_gaze_data_t in;
        std::memset(&in, 0, sizeof in);
        in.device_time_stamp = 123456789;
        in.system_time_stamp = 987654321;
        in.left = engine_gaze_eye(100, c.left[0], c.left[1], c.left[2]);
        in.right = engine_gaze_eye(200, c.right[0], c.right[1], c.right[2]);
        // Invalid engine fields may carry anything; NaN is written over them.
        if (c.left[0] != 1) in.left.gaze_origin_in_user_coordinate_system[0] = 5.0f;
        KorviNyrGazeData out;
        convert_gaze_data(&in, &out);
        // Time stamps pass through whatever the validity pattern.
        EXPECT_EQ(out.device_time_stamp, 123456789);
        EXPECT_EQ(out.system_time_stamp, 987654321);
        expect_eye(out.left_eye, 100, c.left);
        expect_eye(out.right_eye, 200, c.right);
    }
}

// Both eyes get the same pattern, and each flag governs one group: direction 3 floats, origin 3,
// pupil diameter 1, pupil position 2.
TEST(StreamConversions, HeadMountedValidityPatternsGiveQuietNan) {
    struct hmd_case {
        const char* name;
        int32_t validity[4];  // direction, origin, pupil, pupil position
    } cases[] = {
        {"all valid", {1, 1, 1, 1}},
        {"all invalid", {0, 0, 0, 0}},
        {"direction only", {1, 0, 0, 0}},
        {"pupil position only invalid", {1, 1, 1, 0}},
    };
    for (const hmd_case& c : cases) {
        SCOPED_TRACE(c.name);
        korvi_wearable_data_t in;
        std::memset(&in, 0, sizeof in);
        in.device_time_stamp = 11;
        in.system_time_stamp = 22;
        korvi_wearable_eye_t* eyes[2] = {&in.left, &in.right};
        for (korvi_wearable_eye_t* e : eyes) {
            e->gaze_direction_validity = c.validity[0];
            e->gaze_origin_validity = c.validity[1];
            e->pupil_validity = c.validity[2];
            e->pupil_position_validity = c.validity[3];
            for (int i = 0; i < 3; ++i) {
                e->gaze_direction_unit_vector[i] = 1 + i;
                e->gaze_origin_position_in_hmd_coordinates[i] = 4 + i;
            }
            e->pupil_diameter = 7;
            e->pupil_position_in_tracking_area[0] = 8;
            e->pupil_position_in_tracking_area[1] = 9;
            // -1 matches no expected value, so a group that picked it up would fail.
            e->extra_value = -1;
        }
        KorviNyrHMDGazeData out;
        convert_hmd_gaze_data(&in, &out);
        EXPECT_EQ(out.device_time_stamp, 11);
        EXPECT_EQ(out.system_time_stamp, 22);
        int nans = 0;
        for (const KorviNyrHMDGazeEye* e : {&out.left_eye, &out.right_eye}) {
            EXPECT_EQ(e->gaze_direction_validity, c.validity[0]);
            EXPECT_EQ(e->gaze_origin_validity, c.validity[1]);
            EXPECT_EQ(e->pupil_validity, c.validity[2]);
            EXPECT_EQ(e->pupil_position_validity, c.validity[3]);
            // Groups, counts and first values share an index with validity[g]. Group 1 holds 4, 5
            // and 6 when valid.
            const float* groups[4] = {e->gaze_direction_unit_vector, e->gaze_origin_position_in_hmd_coordinates,
                                      &e->pupil_diameter, e->pupil_position_in_tracking_area};
            const int counts[4] = {3, 3, 1, 2};
            const float firsts[4] = {1, 4, 7, 8};
            for (int g = 0; g < 4; ++g)
                for (int i = 0; i < counts[g]; ++i) {
                    if (c.validity[g] == 1) {
                        EXPECT_EQ(groups[g][i], firsts[g] + i);
                    } else {
                        EXPECT_TRUE(is_quiet_nan(groups[g][i]));
                        ++nans;
                    }
                }
        }
        // With every flag at 0, each eye's 9 floats are NaN, so both eyes give 2 × (3 + 3 + 1 + 2)
        // = 18.
        if (c.validity[0] + c.validity[1] + c.validity[2] + c.validity[3] == 0) {
            EXPECT_EQ(nans, 18);
        }
    }
}

// The size is (bits + padding) × width × height bits, cut down to whole bytes. With 12+4 bits at
// 10×10 that is 1600 bits, so 200 bytes; 4 bits at 3×1 is 12 bits, so 1 byte. Zero or negative
// bits, a negative padding, a negative side, overflow or a result above 64 MiB all give 0.
TEST(StreamConversions, EyeImageSizes) {
    struct size_case {
        int32_t bits, padding, width, height;
        int64_t size;
    } cases[] = {
        {8, 0, 640, 480, 307200},
        {16, 0, 640, 480, 614400},
        {12, 4, 10, 10, 200},
        {4, 0, 3, 1, 1},  // 12 bits, truncated
        {8, 0, 0, 480, 0},
        {8, 0, 640, 0, 0},
        {0, 0, 640, 480, 0},
        {8, 0, -1, 480, 0},
        {-8, 0, 64, 48, 0},
        {8, -8, 64, 48, 0},
        {8, 0, 8192, 8192, 64ll * 1024 * 1024},  // exactly 64 MiB: kept
        {8, 0, 8192, 8193, 0},                   // above 64 MiB: dropped
        {16, 0, 65536, 65536, 0},                // 8 GiB: 32-bit products overflow
        {8, 0, 46341, 46341, 0},                 // above 2^31 pixels
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0},
    };
    for (const size_case& c : cases) {
        const int64_t expected = c.size;
        SCOPED_TRACE(testing::Message() << c.bits << "+" << c.padding << " bits, " << c.width << "x" << c.height);
        EXPECT_EQ(eye_image_size(c.bits, c.padding, c.width, c.height), expected);
    }
}

// A GIF is wanted only for 8 bits without padding, and it fails when image_size is below width ×
// height. Each side is cut to its low 16 bits and must not become 0. 70000 cuts to 4464 and
// passes; 65536 and 131072 cut to 0 and fail.
TEST(StreamConversions, GifOnlyForEightBitUnpaddedImagesCoveringTheirPixels) {
    struct gif_case {
        int32_t bits, padding, width, height;
        int64_t size;
        int gif;
    } cases[] = {
        {8, 0, 64, 48, 64 * 48, 1},
        {8, 0, 1, 1, 1, 1},
        {16, 0, 64, 48, 64 * 48 * 2, 0},
        {4, 4, 64, 48, 64 * 48, 0},
        {4, 0, 64, 48, 64 * 24, 0},
        {8, 8, 64, 48, 64 * 48 * 2, 0},
        {8, 0, 64, 48, 64 * 48 - 1, 0},
        {8, 0, 64, 48, 0, 0},
        // A side above 65535 is cut to its low 16 bits in the GIF; one cut to
        // 0 leaves no picture.
        {8, 0, 70000, 1, 70000, 1},
        {8, 0, 65536, 1, 65536, 0},
        {8, 0, 1, 131072, 131072, 0},
    };
    for (const gif_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "+" << c.padding << " bits, " << c.width << "x" << c.height);
        KorviNyrEyeImage image;
        std::memset(&image, 0, sizeof image);
        image.bits_per_pixel = c.bits;
        image.padding_per_pixel = c.padding;
        image.width = c.width;
        image.height = c.height;
        image.image_size = c.size;
        EXPECT_EQ(eye_image_wants_gif_encoding(&image), c.gif);
    }
}

// The image size comes from the argument, not from the shape. Engine type 0 maps to full, 1 to
// cropped and 7 to unknown, while the other fields are copied and image_data is null here.
TEST(StreamConversions, EyeImageRecordFields) {
    korvi_diagnostics_image_t in;
    std::memset(&in, 0, sizeof in);
    in.device_time_stamp = 5;
    in.system_time_stamp = 6;
    in.bits_per_pixel = 16;
    in.padding_per_pixel = 0;
    in.width = 640;
    in.height = 480;
    const int32_t types[][2] = {{0, KORVI_NYR_EYE_IMAGE_TYPE_FULL},
                                {1, KORVI_NYR_EYE_IMAGE_TYPE_CROPPED},
                                {7, KORVI_NYR_EYE_IMAGE_TYPE_UNKNOWN}};
    for (const auto& t : types) {
        in.type = t[0];
        in.camera_id = 3;
        KorviNyrEyeImage out;
        convert_eye_image(&in, 614400, &out);
        EXPECT_EQ(out.type, t[1]);
        EXPECT_EQ(out.camera_id, 3);
        EXPECT_EQ(out.image_size, 614400);
        EXPECT_EQ(out.width, 640);
        EXPECT_EQ(out.height, 480);
        EXPECT_EQ(out.bits_per_pixel, 16);
        EXPECT_EQ(out.device_time_stamp, 5);
        EXPECT_EQ(out.image_data, nullptr);
    }
}

// The return value is 1 for a type the conversion knows and 0 otherwise. Some known types, such as
// power save and paused, still map to the unknown kind. For calibration, state 1 means entered and
// any other state, 5 included, means left.
TEST(StreamConversions, NotificationKinds) {
    struct notification_case {
        int32_t engine_type;
        int32_t state;
        int known;
        KorviNyrNotificationType kind;
    } cases[] = {
        {KORVI_NOTIFICATION_TYPE_CALIBRATION_STATE_CHANGED, 1, 1, KORVI_NYR_NOTIFICATION_CALIBRATION_MODE_ENTERED},
        {KORVI_NOTIFICATION_TYPE_CALIBRATION_STATE_CHANGED, 0, 1, KORVI_NYR_NOTIFICATION_CALIBRATION_MODE_LEFT},
        {KORVI_NOTIFICATION_TYPE_CALIBRATION_STATE_CHANGED, 5, 1, KORVI_NYR_NOTIFICATION_CALIBRATION_MODE_LEFT},
        {KORVI_NOTIFICATION_TYPE_DEVICE_1271_STATE_CHANGED, 0, 1, KORVI_NYR_NOTIFICATION_UNKNOWN},
        {KORVI_NOTIFICATION_TYPE_TRACK_BOX_CHANGED, 0, 1, KORVI_NYR_NOTIFICATION_TRACK_BOX_CHANGED},
        {KORVI_NOTIFICATION_TYPE_DISPLAY_AREA_CHANGED, 0, 1, KORVI_NYR_NOTIFICATION_DISPLAY_AREA_CHANGED},
        {KORVI_NOTIFICATION_TYPE_GAZE_OUTPUT_FREQUENCY_CHANGED, 0, 1,
         KORVI_NYR_NOTIFICATION_GAZE_OUTPUT_FREQUENCY_CHANGED},
        {KORVI_NOTIFICATION_TYPE_POWER_SAVE_STATE_CHANGED, 0, 1, KORVI_NYR_NOTIFICATION_UNKNOWN},
        {KORVI_NOTIFICATION_TYPE_DEVICE_PAUSED_STATE_CHANGED, 0, 1, KORVI_NYR_NOTIFICATION_UNKNOWN},
        {KORVI_NOTIFICATION_TYPE_RESERVED_7, 0, 0, KORVI_NYR_NOTIFICATION_UNKNOWN},
        {KORVI_NOTIFICATION_TYPE_CALIBRATION_CHANGED, 0, 1, KORVI_NYR_NOTIFICATION_CALIBRATION_CHANGED},
        {KORVI_NOTIFICATION_TYPE_COMBINED_GAZE_CHANGED, 0, 0, KORVI_NYR_NOTIFICATION_UNKNOWN},
        {KORVI_NOTIFICATION_TYPE_DEVICE_FAULTS, 0, 1, KORVI_NYR_NOTIFICATION_DEVICE_FAULTS},
        {KORVI_NOTIFICATION_TYPE_DEVICE_WARNINGS, 0, 1, KORVI_NYR_NOTIFICATION_DEVICE_WARNINGS},
        {KORVI_NOTIFICATION_TYPE_EYE_TRACKING_MODE_CHANGED, 0, 1, KORVI_NYR_NOTIFICATION_EYE_TRACKING_MODE_CHANGED},
        {13, 0, 0, KORVI_NYR_NOTIFICATION_UNKNOWN},
        {-1, 0, 0, KORVI_NYR_NOTIFICATION_UNKNOWN},
    };
    for (const notification_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "engine type " << c.engine_type << " state " << c.state);
        korvi_notification_t in;
        std::memset(&in, 0, sizeof in);
        std::memcpy(&in.type, &c.engine_type, sizeof in.type);  // any value, as a device may send
        in.value.state = c.state;
        KorviNyrNotification out;
        // Filling the output with 0xAB beforehand shows that the type and system time stamp are
        // written, 0 for the latter, for every case, unknown ones included.
        std::memset(&out, 0xAB, sizeof out);
        EXPECT_EQ(convert_fc_notification(&in, &out), c.known);
        EXPECT_EQ(out.type, c.kind);
        EXPECT_EQ(out.system_time_stamp, 0);
    }
}

TEST(StreamConversions, NotificationValues) {
    korvi_notification_t in;
    std::memset(&in, 0, sizeof in);
    KorviNyrNotification out;

    in.type = KORVI_NOTIFICATION_TYPE_GAZE_OUTPUT_FREQUENCY_CHANGED;
    // The frequency float is expected back unchanged in output_frequency.
    in.value.float_value = 60.0f;
    ASSERT_EQ(convert_fc_notification(&in, &out), 1);
    EXPECT_EQ(out.type, KORVI_NYR_NOTIFICATION_GAZE_OUTPUT_FREQUENCY_CHANGED);
    EXPECT_EQ(out.value.output_frequency, 60.0f);

    // top-left (0, 1, 0), top-right (2, 1, 0), bottom-left (0, 0, 0)
    std::memset(&in, 0, sizeof in);
    in.type = KORVI_NOTIFICATION_TYPE_DISPLAY_AREA_CHANGED;
    // The corners are expected to give a width of 2, the top edge's length, and a height of 1, the
    // left edge's. bottom_right (2, 0, 0) completes the rectangle, and the three given corners
    // come back as sent.
    const float corners[9] = {0, 1, 0, 2, 1, 0, 0, 0, 0};
    std::memcpy(in.value.display_area, corners, sizeof corners);
    ASSERT_EQ(convert_fc_notification(&in, &out), 1);
    const KorviNyrDisplayArea& a = out.value.display_area;
    EXPECT_EQ(a.height, 1.0f);
    EXPECT_EQ(a.width, 2.0f);
    const float bottom_right[3] = {2, 0, 0}, top_left[3] = {0, 1, 0}, top_right[3] = {2, 1, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.bottom_right[i], bottom_right[i]);
        EXPECT_EQ(a.top_left[i], top_left[i]);
        EXPECT_EQ(a.top_right[i], top_right[i]);
        EXPECT_EQ(a.bottom_left[i], 0.0f);
    }

    // A text filling the engine's whole record still ends in a terminator.
    std::memset(&in, 0, sizeof in);
    in.type = KORVI_NOTIFICATION_TYPE_DEVICE_WARNINGS;
    // No terminator anywhere in the engine text. Expecting a length of size − 1 means the last
    // byte gives way to the terminator and the text is not refused.
    std::memset(in.value.text, 'w', sizeof in.value.text);
    ASSERT_EQ(convert_fc_notification(&in, &out), 1);
    EXPECT_EQ(std::strlen(out.value.text), sizeof out.value.text - 1);

    std::memset(&in, 0, sizeof in);
    in.type = KORVI_NOTIFICATION_TYPE_DEVICE_FAULTS;
    // A short text is expected back byte for byte.
    std::strcpy(in.value.text, "fan stalled");
    ASSERT_EQ(convert_fc_notification(&in, &out), 1);
    EXPECT_STREQ(out.value.text, "fan stalled");

    // A kind without a value has a zero value.
    in.type = KORVI_NOTIFICATION_TYPE_TRACK_BOX_CHANGED;
    // in still holds "fan stalled" here, so an all-zero output shows the value is cleared for a
    // kind without one rather than copied over.
    ASSERT_EQ(convert_fc_notification(&in, &out), 1);
    for (char ch : out.value.text) EXPECT_EQ(ch, 0);
}

}  // namespace
