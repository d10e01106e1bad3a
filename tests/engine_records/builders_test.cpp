// Record builders and filters, from hand-made tracker records.
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <string.h>

#include "device_error.h"
#include "stream_records.h"

namespace {

// Builds a zeroed record with the given display points. Validity defaults to 0 for each eye, which
// the cases below treat as valid, while 2, 3 and 4 are invalid.
tracker_gaze_data_t gaze(int64_t t, float lx, float ly, float rx, float ry, uint32_t left_validity = 0,
                         uint32_t right_validity = 0) {
    tracker_gaze_data_t g;
    memset(&g, 0, sizeof g);
    g.timestamp_us = t;
    g.left.gaze_point_display = {lx, ly};
    g.right.gaze_point_display = {rx, ry};
    g.left.validity = left_validity;
    g.right.validity = right_validity;
    return g;
}

struct padding_case {
    const char* name;
    uint64_t size;
    uint32_t width, height, bits;
    int32_t expected;
};

// Padding is the bits per pixel derived from size over width*height, minus bits. For example,
// 614400 bytes over 307200 pixels is 16 bits, minus 8, giving 8. A zero dimension gives 0, and
// 65536x65536 is 2^32 one-byte pixels, giving 0. UINT64_MAX bytes on one pixel clamps to
// INT32_MAX. 100 bytes over 307200 pixels is under one bit per pixel, giving -8.
TEST(BuildersTest, ImagePaddingIsComputedWithoutOverflowOrDivisionByZero) {
    const padding_case cases[] = {
        {"640x480x8, twice the bytes", 614400, 640, 480, 8, 8},
        {"640x480x8, exact", 307200, 640, 480, 8, 0},
        {"width 0", 307200, 0, 480, 8, 0},
        {"height 0", 307200, 640, 0, 8, 0},
        {"65536x65536 wraps in 32 bits", 4294967296ull, 65536, 65536, 8, 0},
        {"huge size is clamped", UINT64_MAX, 1, 1, 8, INT32_MAX},
        {"fewer bytes than bits per pixel", 100, 640, 480, 8, -8},
    };
    for (const padding_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, image_padding_per_pixel(c.size, c.width, c.height, c.bits));
    }
    // The system time stamp is the header's 5 plus the offset 100. Padding 8 matches the first
    // case, and data points at the caller's pixel buffer itself.
    tracker_image_t header = {5, 8, 640, 480, 614400};
    unsigned char pixel = 0;
    korvi_image_t image;
    build_image(&header, &pixel, 100, &image);
    EXPECT_EQ(105, image.system_time_stamp);
    EXPECT_EQ(8, image.padding_per_pixel);
    EXPECT_EQ(640, image.width);
    EXPECT_EQ(&pixel, image.data);
}

// Zeroes a filter and then configures it. Each test builds four such filters, because
// build_gaze_point takes an array of four.
one_euro_filter_t configured() {
    one_euro_filter_t f;
    memset(&f, 0, sizeof f);
    one_euro_filter_configure(&f);
    return f;
}

// The first output is the eyes' midpoint, (0.4+0.6)/2 = 0.5. Then 239 records follow at
// 1000000/120 us steps: records 1 to 119 hold x at 0.6, and the last 120 return to 0.5. Afterwards
// x must be within 0.01 of 0.5, y stays at 0.5, and the estimated rate is near 120.
TEST(BuildersTest, GazePointOneEuroStartsExactAndConvergesAtASteadyRate) {
    one_euro_filter_t filters[4] = {configured(), configured(), configured(), configured()};
    korvi_gaze_point_t out;
    const int64_t start = 1000000;
    const tracker_gaze_data_t first = gaze(start, 0.4f, 0.5f, 0.6f, 0.5f);
    build_gaze_point(&first, 0, false, filters, &out);
    EXPECT_EQ(1, out.validity);
    EXPECT_EQ(0.5f, out.position_xy[0]) << "an uninitialised low-pass returns its input";
    EXPECT_EQ(0.5f, out.position_xy[1]);
    for (int i = 1; i < 240; ++i) {
        // The eyes move away and come back: the filter follows and settles.
        const float shift = i < 120 ? 0.1f : 0.0f;
        const tracker_gaze_data_t g = gaze(start + i * 1000000 / 120, 0.4f + shift, 0.5f, 0.6f + shift, 0.5f);
        build_gaze_point(&g, 0, false, filters, &out);
    }
    EXPECT_NEAR(0.5f, out.position_xy[0], 0.01f);
    EXPECT_NEAR(0.5f, out.position_xy[1], 1e-6f);
    EXPECT_NEAR(120.0f, filters[0].rate, 0.5f);
}

// Records a and b share one time stamp, a zero time step. The output and all four rates must stay
// finite, both then and after record c arrives 8333 us later.
TEST(BuildersTest, GazePointWithARepeatedTimeStampStaysFinite) {
    one_euro_filter_t filters[4] = {configured(), configured(), configured(), configured()};
    korvi_gaze_point_t out;
    const tracker_gaze_data_t a = gaze(2000000, 0.2f, 0.3f, 0.2f, 0.3f);
    const tracker_gaze_data_t b = gaze(2000000, 0.4f, 0.6f, 0.4f, 0.6f);
    const tracker_gaze_data_t c = gaze(2008333, 0.4f, 0.6f, 0.4f, 0.6f);
    build_gaze_point(&a, 0, false, filters, &out);
    build_gaze_point(&b, 0, false, filters, &out);
    EXPECT_TRUE(std::isfinite(out.position_xy[0]));
    build_gaze_point(&c, 0, false, filters, &out);
    EXPECT_TRUE(std::isfinite(out.position_xy[0]));
    EXPECT_TRUE(std::isfinite(out.position_xy[1]));
    for (const one_euro_filter_t& f : filters) EXPECT_TRUE(std::isfinite(f.rate));
}

// Fresh filters for each case make each output the unfiltered first value. A valid eye alone
// supplies its own x, 0.2 or 0.8. With no valid eye, validity and x are 0. Asking for the combined
// point gives 0.33 even with both eyes invalid.
TEST(BuildersTest, GazePointChoosesEyesOrTheCombinedPoint) {
    struct eye_case {
        const char* name;
        uint32_t left, right;
        bool combined;
        int32_t validity;
        float x;
    };
    const eye_case cases[] = {
        {"left only", 0, 2, false, 1, 0.2f},
        {"right only", 3, 1, false, 1, 0.8f},
        {"none", 2, 2, false, 0, 0.0f},
        {"combined point, unfiltered", 2, 2, true, 1, 0.33f},
    };
    for (const eye_case& c : cases) {
        SCOPED_TRACE(c.name);
        one_euro_filter_t filters[4] = {configured(), configured(), configured(), configured()};
        tracker_gaze_data_t g = gaze(1000, 0.2f, 0.1f, 0.8f, 0.9f, c.left, c.right);
        g.combined_gaze_point_display = {0.33f, 0.44f};
        g.combined_gaze_point_validity = 1;
        korvi_gaze_point_t out;
        build_gaze_point(&g, 0, c.combined, filters, &out);
        EXPECT_EQ(c.validity, out.validity);
        EXPECT_FLOAT_EQ(c.x, out.position_xy[0]);
    }
}

// last starts at FLT_MAX, and an invalid record leaves both it and the output there. Distance is
// measured from the last reported point. 0.51,0.51 lies about 0.014 from 0.50,0.50 and is held,
// while 0.53,0.50 lies 0.03 away and is taken.
TEST(BuildersTest, FoveatedPointMovesOnlyOutsideItsCircle) {
    float last[2] = {FLT_MAX, FLT_MAX};
    korvi_foveated_rendering_gaze_point_t out;
    const tracker_gaze_data_t none = gaze(1, 0.1f, 0.1f, 0.1f, 0.1f, 2, 2);
    build_foveated_gaze_point(&none, 0, last, &out);
    EXPECT_EQ(0, out.validity);
    EXPECT_EQ(FLT_MAX, out.position_xy[0]);
    const float points[3][2] = {{0.50f, 0.50f}, {0.51f, 0.51f}, {0.53f, 0.50f}};
    const float expected[3][2] = {{0.50f, 0.50f}, {0.50f, 0.50f}, {0.53f, 0.50f}};
    for (int i = 0; i < 3; ++i) {
        const tracker_gaze_data_t g = gaze(2 + i, points[i][0], points[i][1], points[i][0], points[i][1]);
        build_foveated_gaze_point(&g, 0, last, &out);
        EXPECT_EQ(1, out.validity);
        EXPECT_FLOAT_EQ(expected[i][0], out.position_xy[0]) << i;
        EXPECT_FLOAT_EQ(expected[i][1], out.position_xy[1]) << i;
    }
}

// The corners run from top-left to top-right to bottom-left, so the centre is at (250, 100). A
// flat area has tilt 0. Raising the top-left corner 100 in z over the 200 height gives -0.4636,
// matching -atan(100/200).
TEST(BuildersTest, ViewMatrixMovesTheOriginToTheDisplayCentre) {
    tracker_display_area_t area = {{0, 200, 0}, {500, 200, 0}, {0, 0, 0}};
    float m[4][4];
    float tilt = 1.0f;
    create_view_matrix_and_tilting_angle(&area, m, &tilt);
    EXPECT_EQ(0.0f, tilt);
    const float p[3] = {250, 100, 600};
    float out[3];
    transform_position(m, p, out);
    EXPECT_FLOAT_EQ(0.0f, out[0]);
    EXPECT_FLOAT_EQ(0.0f, out[1]);
    EXPECT_FLOAT_EQ(600.0f, out[2]);
    area.top_left = {0, 200, 100};
    create_view_matrix_and_tilting_angle(&area, m, &tilt);
    EXPECT_NEAR(-0.4636f, tilt, 1e-4f);
}

// Record 15 is at 1000000 and record 10 at 958335. Record 9 sits exactly 50000 us back and is
// excluded. The valid left eyes in range are 11, 13 and 15, averaging 13, and the -10 translation
// gives 3. The right eye is never valid, so its validity and xyz stay 0. The trackbox x averages
// 0.13, and the time stamp is 1000000 plus the offset 7.
TEST(BuildersTest, GazeOriginAveragesTheValidEyeOverTheLast50ms) {
    tracker_gaze_data_t history[GAZE_HISTORY_SIZE];
    memset(history, 0, sizeof history);
    // Records 10..15 lie within 50 ms of record 15; record 9 is older.
    for (int i = 9; i <= 15; ++i) {
        tracker_gaze_data_t& g = history[i];
        g.timestamp_us = 1000000 + (i - 15) * 8333;
        if (i == 9) g.timestamp_us = 1000000 - 50000;
        g.left.validity = (i % 2) ? 0 : 4;  // valid in 11, 13, 15 (and 9, outside)
        g.right.validity = 2;               // never valid
        g.left.gaze_origin_ucs = {float(i), 0, 600};
        g.left.gaze_origin_trackbox = {float(i) / 100, 0.5f, 0.5f};
    }
    float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    identity[0][3] = -10;  // a translation shows the transform was applied
    korvi_gaze_origin_t origin;
    build_gaze_origin(history, 15, identity, 7, &origin);
    EXPECT_EQ(1000007, origin.system_time_stamp);
    EXPECT_EQ(1, origin.left_validity);
    EXPECT_FLOAT_EQ((11 + 13 + 15) / 3.0f - 10, origin.left_xyz[0]);
    EXPECT_EQ(0, origin.right_validity);
    EXPECT_EQ(0.0f, origin.right_xyz[0]);
    korvi_eye_position_normalized_t position;
    build_eye_position_normalized(history, 15, 0, &position);
    EXPECT_EQ(1, position.left_validity);
    EXPECT_FLOAT_EQ(0.13f, position.left_xyz[0]);
    EXPECT_EQ(0, position.right_validity);
}

// The time stamp is 10 plus the offset 5. With all three rotation validities set, rotation x is
// 0.5 plus the tilt 0.25, giving 0.75. Clearing one validity leaves x at 0.5.
TEST(BuildersTest, HeadPoseGetsTheTiltOnlyWithEveryRotationValid) {
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    head_pose_data_t pose = {10, 1, {1, 2, 3}, {1, 1, 1}, {0.5f, 0.0f, 0.0f}};
    korvi_head_pose_t out;
    build_head_pose(&pose, 5, identity, 0.25f, &out);
    EXPECT_EQ(15, out.system_time_stamp);
    EXPECT_FLOAT_EQ(0.75f, out.rotation_xyz[0]);
    pose.rotation_validity[1] = 0;
    build_head_pose(&pose, 5, identity, 0.25f, &out);
    EXPECT_FLOAT_EQ(0.5f, out.rotation_xyz[0]);
}

// The time stamp is 100 plus the offset 50. column_15 becomes first_number and column_14 becomes
// second_number. A negative diameter or pupil coordinate is marked invalid but its value is passed
// through unchanged. NaN in column_7 also marks its value invalid.
TEST(BuildersTest, WearableNegativeValuesAreInvalidAndKept) {
    tracker_wearable_data_t w;
    memset(&w, 0, sizeof w);
    w.timestamp_us = 100;
    w.column_15 = 3;
    w.column_14 = 4;
    w.left.pupil_diameter = -1.0f;
    w.left.gaze_origin_validity = 1;
    w.left.pupil_position = {0.5f, -1.0f};
    w.right.pupil_diameter = 3.5f;
    w.right.column_7 = NAN;
    korvi_wearable_data_t out;
    build_wearable_data(&w, 50, &out);
    EXPECT_EQ(150, out.system_time_stamp);
    EXPECT_EQ(3, out.first_number);
    EXPECT_EQ(4, out.second_number);
    EXPECT_EQ(0, out.left.pupil_validity);
    EXPECT_EQ(-1.0f, out.left.pupil_diameter);
    EXPECT_EQ(1, out.left.gaze_origin_validity);
    EXPECT_EQ(0, out.left.pupil_position_validity);
    EXPECT_EQ(1, out.right.pupil_validity);
    EXPECT_EQ(0, out.right.extra_value_validity) << "NaN is missing";
}

// For value type 5, raw 1 maps to 0, 2 maps to 1, and 3 or more maps to 2. For type 2, only 1 maps
// to 1. Type 4 passes 1234 through, and the value type itself is always copied. Filling the text
// record with 'x' leaves no terminator in the source, so the output must be cut to
// KORVI_NOTIFICATION_TEXT_SIZE-1 characters.
TEST(BuildersTest, NotificationValuesByValueType) {
    struct value_case {
        const char* name;
        uint32_t value_type;
        uint32_t raw;
        int32_t expected;
    };
    const value_case cases[] = {
        {"enumeration 1", 5, 1, 0}, {"enumeration 2", 5, 2, 1}, {"enumeration 3", 5, 3, 2}, {"enumeration 7", 5, 7, 2},
        {"state on", 2, 1, 1},      {"state other", 2, 5, 0},   {"uint32", 4, 1234, 1234},
    };
    for (const value_case& c : cases) {
        SCOPED_TRACE(c.name);
        tracker_notification_t n;
        memset(&n, 0, sizeof n);
        n.type = TRACKER_NOTIFICATION_TYPE_EYE_TRACKING_MODE_CHANGED;
        n.value_type = tracker_notification_value_type_t(c.value_type);
        n.value.uint32_value = c.raw;
        korvi_notification_t out;
        build_notification(&n, &out);
        EXPECT_EQ(int32_t(c.value_type), int32_t(out.value_type));
        EXPECT_EQ(c.expected, out.value.state);
    }
    tracker_notification_t text;
    memset(&text, 'x', sizeof text);
    text.type = TRACKER_NOTIFICATION_TYPE_DEVICE_FAULTS;
    text.value_type = TRACKER_NOTIFICATION_VALUE_TYPE_TEXT;
    korvi_notification_t out;
    build_notification(&text, &out);
    EXPECT_EQ(size_t(KORVI_NOTIFICATION_TEXT_SIZE - 1), strlen(out.value.text)) << "always terminated";
}

// An unknown code is named by its value in hex, so 42 becomes 0x2a. The mapping turns a firmware
// with no response into a connection failure and a buffer that is too small into an internal
// error.
TEST(BuildersTest, DeviceErrorNamesAndMapping) {
    EXPECT_STREQ("DEVICE_ERROR_NO_ERROR", string_from_device_error(DEVICE_ERROR_NO_ERROR));
    EXPECT_STREQ("DEVICE_ERROR_NOT_AVAILABLE", string_from_device_error(DEVICE_ERROR_NOT_AVAILABLE));
    EXPECT_STREQ("Undefined device error (0x2a).", string_from_device_error(device_error_t(42)));
    EXPECT_EQ(KORVI_ERROR_CONNECTION_FAILED, korvi_error_from_device_error(DEVICE_ERROR_FIRMWARE_NO_RESPONSE));
    EXPECT_EQ(KORVI_ERROR_NOT_AVAILABLE, korvi_error_from_device_error(DEVICE_ERROR_NOT_AVAILABLE));
    EXPECT_EQ(KORVI_ERROR_INTERNAL, korvi_error_from_device_error(DEVICE_ERROR_BUFFER_TOO_SMALL));
}

}  // namespace
