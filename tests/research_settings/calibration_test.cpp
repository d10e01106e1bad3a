// Calibration against simulated eye trackers: the display-area rule for
// entering calibration mode, its notifications, collecting per eye, the
// calibration points (size query and order) and the calibration blob.

#include <math.h>
#include <string.h>

#include <vector>

#include "korvi_nyr_calibration.h"
#include "research_fixture.h"

namespace {

// The calibration cases run on the research fixture under this name, which each TEST_F below takes
// as its fixture.
typedef ResearchDevices Calibration;

// Writes v least significant byte first, whatever the host's byte order, by shifting each of the
// four bytes down in turn; 0x01020304, for example, goes out as 04 03 02 01.
void put_le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// Copies the float's bits into an integer with memcpy instead of a pointer cast, so the blob holds
// the float's own bit pattern, little-endian like every other word.
void put_float(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    put_le32(out, bits);
}

// One point as calibration_blob lays it out: the fields are written in this order, with a zero
// word after each stored validity.
struct stored_point_t {
    float x, y, left_x, left_y;
    int32_t left_stored;  // the device's validity: 0 valid, 1 valid and used, else invalid
    float right_x, right_y;
    int32_t right_stored;
};

// The device's calibration data: the offset of the point table (0), the
// count, then 40 bytes per point.
std::vector<uint8_t> calibration_blob(const std::vector<stored_point_t>& points) {
    // A header of two 32-bit words, then ten 4-byte words per point, so five points make 8 + 5 ×
    // 40 = 208 bytes.
    std::vector<uint8_t> b;
    put_le32(b, 0);
    put_le32(b, uint32_t(points.size()));
    for (const stored_point_t& p : points) {
        put_float(b, p.x);
        put_float(b, p.y);
        put_float(b, p.left_x);
        put_float(b, p.left_y);
        put_le32(b, uint32_t(p.left_stored));
        // A zero word after the left validity, and another after the right one, keeps every point
        // at exactly 40 bytes.
        put_le32(b, 0);
        put_float(b, p.right_x);
        put_float(b, p.right_y);
        put_le32(b, uint32_t(p.right_stored));
        put_le32(b, 0);
    }
    return b;
}

// Only top right x varies between rows: 10.0 and -10.0 are refused, 10.5 and -10.5 accepted, and a
// 3-D generation is accepted even with every coordinate zero.
TEST_F(Calibration, DisplayAreaRuleForEnteringCalibrationMode) {
    struct row_t {
        const char* what;
        double coordinate;  // written to top right x; every other coordinate 0
        bool three_d;       // generation "QX": calibrates in 3-D
        KorviNyrStatus status;
    } rows[] = {
        {"all zeros", 0.0, false, KORVI_NYR_STATUS_DISPLAY_AREA_NOT_VALID},
        {"10.0", 10.0, false, KORVI_NYR_STATUS_DISPLAY_AREA_NOT_VALID},
        {"-10.0", -10.0, false, KORVI_NYR_STATUS_DISPLAY_AREA_NOT_VALID},
        {"10.5", 10.5, false, KORVI_NYR_STATUS_OK},
        {"-10.5", -10.5, false, KORVI_NYR_STATUS_OK},
        {"3-D, all zeros", 0.0, true, KORVI_NYR_STATUS_OK},
    };
    // Each row asks for a tracker with the next number, 60 to 65, set up by its own lambda.
    int host = 60;
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        KorviNyrEyeTracker* t = tracker(host++, [&](sim::device_state& s) {
            // Zeroing every corner first leaves index 1, the top right of the row comment, as the
            // only coordinate that can differ.
            for (sim::point3& p : s.display_area) p = sim::point3();
            s.display_area[1].x = row.coordinate;
            if (row.three_d) s.info[2] = "QX generation";
        });
        ASSERT_NE(t, nullptr);
        KorviNyrCapabilities capabilities = 0;
        ASSERT_EQ(korvi_nyr_get_capabilities(t, &capabilities), KORVI_NYR_STATUS_OK);
        // The HMD-based capability must follow the generation alone; row 1, all zeros without 3-D,
        // still lacks it.
        EXPECT_EQ((capabilities & KORVI_NYR_CAPABILITIES_CAN_DO_HMD_BASED_CALIBRATION) != 0, row.three_d);
        auto notifications = record_notifications(t);
        EXPECT_EQ(korvi_nyr_calibration_enter_calibration_mode(t), row.status);
        // Status 0 is OK: the device is calibrating only when entering succeeded, and only then
        // does one notification arrive.
        device().with_state([&](sim::device_state& s) { EXPECT_EQ(s.calibrating, row.status == 0); });
        EXPECT_EQ(delivered(*notifications).size(), row.status == 0 ? 1u : 0u);
    }
}

// A second enter answers already started and a second leave answers not started; neither failed
// call adds a notification, so two arrive in all.
TEST_F(Calibration, EnteringTwiceAnswers210AndNotifiesOnce) {
    KorviNyrEyeTracker* t = tracker(70);
    ASSERT_NE(t, nullptr);
    auto notifications = record_notifications(t);
    EXPECT_EQ(korvi_nyr_calibration_enter_calibration_mode(t), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(korvi_nyr_calibration_enter_calibration_mode(t), KORVI_NYR_STATUS_FC_CALIBRATION_ALREADY_STARTED);
    auto seen = delivered(*notifications);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, KORVI_NYR_NOTIFICATION_CALIBRATION_MODE_ENTERED);
    EXPECT_EQ(korvi_nyr_calibration_leave_calibration_mode(t), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(korvi_nyr_calibration_leave_calibration_mode(t), KORVI_NYR_STATUS_FC_CALIBRATION_NOT_STARTED);
    seen = delivered(*notifications);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].type, KORVI_NYR_NOTIFICATION_CALIBRATION_MODE_LEFT);
}

// Collecting before entering calibration mode is refused; later the discard at 0.9, 0.1 removes
// one of the two collected points, and the single point left is enough to compute.
TEST_F(Calibration, CollectingAndComputing) {
    KorviNyrEyeTracker* t = tracker(71);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(korvi_nyr_screen_based_calibration_collect_data(t, 0.5f, 0.5f),
              KORVI_NYR_STATUS_FC_CALIBRATION_NOT_STARTED);
    ASSERT_EQ(korvi_nyr_calibration_enter_calibration_mode(t), KORVI_NYR_STATUS_OK);
    // Nothing collected yet: the computation fails.
    EXPECT_EQ(korvi_nyr_calibration_compute_and_apply(t), KORVI_NYR_STATUS_FC_OPERATION_FAILED);
    EXPECT_EQ(korvi_nyr_screen_based_calibration_collect_data(t, 0.1f, 0.1f), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(korvi_nyr_screen_based_calibration_collect_data(t, 0.9f, 0.1f), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(korvi_nyr_screen_based_calibration_discard_data(t, 0.9f, 0.1f), KORVI_NYR_STATUS_OK);
    device().with_state([](sim::device_state& s) { EXPECT_EQ(s.points.size(), 1u); });
    EXPECT_EQ(korvi_nyr_calibration_compute_and_apply(t), KORVI_NYR_STATUS_OK);
}

// Eyes -1 and 7 are neither left nor right, so they are refused with the FC status and the output
// eye keeps 99; a null output pointer gives the plain invalid-parameter status instead.
TEST_F(Calibration, MonocularCollectPassesTheEyeAndRefusesAnInvalidOne) {
    KorviNyrEyeTracker* t = tracker(72);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(korvi_nyr_calibration_enter_calibration_mode(t), KORVI_NYR_STATUS_OK);
    int32_t eye = 99;
    EXPECT_EQ(korvi_nyr_screen_based_monocular_calibration_collect_data(t, 0.5f, 0.5f, -1, &eye),
              KORVI_NYR_STATUS_FC_INVALID_PARAMETER);
    EXPECT_EQ(eye, 99);
    EXPECT_EQ(korvi_nyr_screen_based_monocular_calibration_collect_data(t, 0.5f, 0.5f, 0, nullptr),
              KORVI_NYR_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(korvi_nyr_screen_based_monocular_calibration_discard_data(t, 0.5f, 0.5f, 7),
              KORVI_NYR_STATUS_FC_INVALID_PARAMETER);
}

// The monocular computation answers the eyes the collected points cover
// (0 left, 1 right, 2 both); points discarded for an eye no longer count.
TEST_F(Calibration, MonocularComputeAnswersTheEyesCalibrated) {
    struct step_t {
        float x;
        int32_t eye;
        bool discard;
    };
    struct row_t {
        const char* what;
        std::vector<step_t> steps;
        int32_t calibrated;
    } const rows[] = {
        {"left only", {{0.1f, 0, false}, {0.9f, 0, false}}, 0},
        {"right only", {{0.1f, 1, false}}, 1},
        {"left and right points", {{0.1f, 0, false}, {0.9f, 1, false}}, 2},
        {"both, then the left point discarded", {{0.1f, 0, false}, {0.9f, 1, false}, {0.1f, 0, true}}, 1},
    };
    // One tracker serves every row, so leaving calibration mode must drop the previous row's
    // points; otherwise "right only" would still see the left points and answer 2.
    KorviNyrEyeTracker* t = tracker(90);
    ASSERT_NE(t, nullptr);
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(korvi_nyr_calibration_enter_calibration_mode(t), KORVI_NYR_STATUS_OK);
        for (const step_t& step : row.steps) {
            if (step.discard) {
                EXPECT_EQ(korvi_nyr_screen_based_monocular_calibration_discard_data(t, step.x, 0.5f, step.eye),
                          KORVI_NYR_STATUS_OK);
                continue;
            }
            // Starts at -1, no valid eye, so a call that never writes collected fails the
            // comparison with step.eye.
            int32_t collected = -1;
            EXPECT_EQ(korvi_nyr_screen_based_monocular_calibration_collect_data(t, step.x, 0.5f, step.eye, &collected),
                      KORVI_NYR_STATUS_OK);
            EXPECT_EQ(collected, step.eye);
        }
        int32_t calibrated = -1;
        EXPECT_EQ(korvi_nyr_monocular_calibration_compute_and_apply(t, &calibrated), KORVI_NYR_STATUS_OK);
        EXPECT_EQ(calibrated, row.calibrated);
        // Every successful computation must leave a calibration stored on the device.
        device().with_state([](sim::device_state& s) { EXPECT_FALSE(s.calibration.empty()); });
        ASSERT_EQ(korvi_nyr_calibration_leave_calibration_mode(t), KORVI_NYR_STATUS_OK);
    }
    // Nothing collected: the device cannot compute, and the eye is left alone.
    ASSERT_EQ(korvi_nyr_calibration_enter_calibration_mode(t), KORVI_NYR_STATUS_OK);
    // 77 is no eye value, so it shows that the failed computation wrote nothing.
    int32_t calibrated = 77;
    EXPECT_EQ(korvi_nyr_monocular_calibration_compute_and_apply(t, &calibrated), KORVI_NYR_STATUS_FC_OPERATION_FAILED);
    EXPECT_EQ(calibrated, 77);
    EXPECT_EQ(korvi_nyr_monocular_calibration_compute_and_apply(t, nullptr), KORVI_NYR_STATUS_INVALID_PARAMETER);
}

// Head-mounted calibration: points in 3-D reach the device, outside
// calibration mode they are refused, and the collected points compute.
TEST_F(Calibration, HeadMountedPointsCollectAndCompute) {
    // Zeroing the display area alone would refuse calibration mode, as the rule test's first row
    // shows; the QX generation makes the device calibrate in 3-D, so entering succeeds.
    KorviNyrEyeTracker* t = tracker(91, [](sim::device_state& s) {
        for (sim::point3& p : s.display_area) p = sim::point3();  // no display area: calibrates in 3-D
        s.info[2] = "QX generation";
    });
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(korvi_nyr_hmd_based_calibration_collect_data(t, 1.0f, 2.0f, 3.0f),
              KORVI_NYR_STATUS_FC_CALIBRATION_NOT_STARTED);
    ASSERT_EQ(korvi_nyr_calibration_enter_calibration_mode(t), KORVI_NYR_STATUS_OK);
    const float points[][3] = {{-10.5f, 4.25f, 80.0f}, {12.0f, -3.5f, 95.5f}};
    // Status 0 is OK; each point must reach the device with its three coordinates unchanged,
    // within 1e-4.
    for (const auto& p : points) EXPECT_EQ(korvi_nyr_hmd_based_calibration_collect_data(t, p[0], p[1], p[2]), 0);
    device().with_state([&](sim::device_state& s) {
        ASSERT_EQ(s.points.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_TRUE(s.points[i].three_d) << i;
            EXPECT_NEAR(s.points[i].x, points[i][0], 1e-4) << i;
            EXPECT_NEAR(s.points[i].y, points[i][1], 1e-4) << i;
            EXPECT_NEAR(s.points[i].z, points[i][2], 1e-4) << i;
        }
        // Collecting alone stores no calibration; only compute_and_apply fills it.
        EXPECT_TRUE(s.calibration.empty());
    });
    EXPECT_EQ(korvi_nyr_calibration_compute_and_apply(t), KORVI_NYR_STATUS_OK);
    device().with_state([](sim::device_state& s) { EXPECT_FALSE(s.calibration.empty()); });
    EXPECT_EQ(korvi_nyr_calibration_leave_calibration_mode(t), KORVI_NYR_STATUS_OK);
}

TEST_F(Calibration, CalibrationPointsAreASizeQuerySortedByTheirBytes) {
    // Positions chosen so that the byte order of the stored floats differs
    // from their numeric order: 0.5 (00 00 00 3f) < 0.75 (00 00 40 3f) <
    // 0.25 (00 00 80 3e) < 0.9 (66 66 66 3f) < 0.1 (cd cc cc 3d).
    const std::vector<stored_point_t> stored = {
        {0.1f, 0.1f, 0.11f, 0.12f, 0, 0.13f, 0.14f, 1},  {0.9f, 0.9f, 0.91f, 0.92f, 1, 0.93f, 0.94f, 2},
        {0.5f, 0.5f, 0.51f, 0.52f, 2, 0.53f, 0.54f, 0},  {0.25f, 0.2f, 0.26f, 0.27f, 0, 0.28f, 0.29f, 0},
        {0.75f, 0.7f, 0.76f, 0.77f, 0, 0.78f, 0.79f, 0},
    };
    // The points come from the stored blob, so their order and validities are what the blob
    // parsing yields, not the order of the stored list.
    KorviNyrEyeTracker* t = tracker(73, [&](sim::device_state& s) { s.calibration = calibration_blob(stored); });
    ASSERT_NE(t, nullptr);
    struct row_t {
        int32_t capacity;
        bool array;
        KorviNyrStatus status;
    } rows[] = {
        {0, true, KORVI_NYR_STATUS_OK},  {2, true, KORVI_NYR_STATUS_BUFFER_TOO_SMALL},
        {5, false, KORVI_NYR_STATUS_OK},  // no array: a size query whatever the capacity
        {5, true, KORVI_NYR_STATUS_OK},  {6, true, KORVI_NYR_STATUS_OK},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.capacity);
        // Six slots with -1 in the first position coordinate make untouched slots visible; after a
        // fill of five, slot 5 must still hold -1.
        std::vector<KorviNyrCalibrationPoint> points(6);
        for (KorviNyrCalibrationPoint& p : points) p.position_on_display_area[0] = -1;
        int32_t count = -1;
        EXPECT_EQ(korvi_nyr_screen_based_calibration_get_calibration_points(t, row.array ? points.data() : nullptr,
                                                                            row.capacity, &count),
                  row.status);
        // The count is reported as 5 in every row, even when the buffer is too small or absent.
        EXPECT_EQ(count, 5);
        // Any row that is not a full fill must leave the array unwritten; capacity 2 is refused
        // without a partial copy.
        if (row.status != 0 || !row.array || row.capacity < 5) {
            EXPECT_EQ(points[0].position_on_display_area[0], -1);
            continue;
        }
        // The expected order is the byte order given above, not the numeric order of the
        // positions.
        const float order[5] = {0.5f, 0.75f, 0.25f, 0.9f, 0.1f};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(points[i].position_on_display_area[0], order[i]) << i;
        EXPECT_EQ(points[5].position_on_display_area[0], -1);
        // 0.5: left stored 2 (invalid), right stored 0 (valid, not used).
        EXPECT_EQ(points[0].left_sample_position_on_display_area[1], 0.52f);
        EXPECT_EQ(points[0].left_validity, KORVI_NYR_CALIBRATION_EYE_VALIDITY_INVALID_AND_NOT_USED);
        EXPECT_EQ(points[0].right_validity, KORVI_NYR_CALIBRATION_EYE_VALIDITY_VALID_BUT_NOT_USED);
        // 0.9: left stored 1 (valid and used).
        EXPECT_EQ(points[3].left_validity, KORVI_NYR_CALIBRATION_EYE_VALIDITY_VALID_AND_USED);
        // The 0.9 point, second in the stored list, comes back fourth, with its right sample
        // intact.
        EXPECT_EQ(points[3].right_sample_position_on_display_area[0], 0.93f);
    }
}

// Retrieval is a size query: size is always set to 20, a short buffer is left untouched, a 20-byte
// buffer gets the exact blob, and apply replaces the device's blob.
TEST_F(Calibration, CalibrationDataRetrieveAndApply) {
    std::vector<uint8_t> blob(20);
    // Twenty distinct byte values, so a shifted or truncated copy cannot compare equal.
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = uint8_t(0xa0 + i);
    KorviNyrEyeTracker* t = tracker(74, [&](sim::device_state& s) { s.calibration = blob; });
    ASSERT_NE(t, nullptr);
    // Starts at 1, not 20, so a size query that wrote nothing would fail.
    size_t size = 1;
    EXPECT_EQ(korvi_nyr_retrieve_calibration_data(t, nullptr, 0, &size), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(size, 20u);
    // A missing buffer counts as no room, whatever the capacity says.
    EXPECT_EQ(korvi_nyr_retrieve_calibration_data(t, nullptr, 64, &size), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(size, 20u);
    std::vector<uint8_t> room(19, 0);
    EXPECT_EQ(korvi_nyr_retrieve_calibration_data(t, room.data(), room.size(), &size),
              KORVI_NYR_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 20u);
    // A buffer one byte short stays all zeros: nothing is copied partially.
    EXPECT_EQ(room, std::vector<uint8_t>(19, 0));
    room.assign(20, 0);
    EXPECT_EQ(korvi_nyr_retrieve_calibration_data(t, room.data(), room.size(), &size), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(room, blob);

    const std::vector<uint8_t> other(12, 0x5a);
    EXPECT_EQ(korvi_nyr_apply_calibration_data(t, other.data(), other.size()), KORVI_NYR_STATUS_OK);
    device().with_state([&](sim::device_state& s) { EXPECT_EQ(s.calibration, other); });
    // Null data with a nonzero size is refused.
    EXPECT_EQ(korvi_nyr_apply_calibration_data(t, nullptr, 4), KORVI_NYR_STATUS_INVALID_PARAMETER);
}

TEST_F(Calibration, BlobOfEightBytesOrFewerIsNoCalibration) {
    // Eight bytes is exactly the two-word header calibration_blob writes, so a blob of that size
    // or less holds no point.
    for (size_t n : {1u, 8u}) {
        SCOPED_TRACE(n);
        KorviNyrEyeTracker* t =
            tracker(int(80 + n), [&](sim::device_state& s) { s.calibration = std::vector<uint8_t>(n, 1); });
        ASSERT_NE(t, nullptr);
        // Starts at 99 so that the reported 0 must come from the call.
        size_t size = 99;
        EXPECT_EQ(korvi_nyr_retrieve_calibration_data(t, nullptr, 0, &size), KORVI_NYR_STATUS_OK);
        EXPECT_EQ(size, 0u);
    }
}

}  // namespace
