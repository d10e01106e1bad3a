// The settings functions against simulated eye trackers: display area and
// lens rules by serial number, derived display-area fields, track box order,
// frequencies, eye tracking modes and the device name.

#include <math.h>
#include <string.h>

#include <string>

#include "korvi_nyr_settings.h"
#include "research_fixture.h"

namespace {

// Each test gets a freshly initialized layer from the fixture's SetUp, and TearDown ends it, so no
// tracker object or notification recorder carries over between tests.
typedef ResearchDevices Settings;

// Request ids on the simulated device, read through request_count to tell whether a layer call
// reached the device or was answered without it.
const uint32_t OP_GET_DISPLAY_AREA = 1430;
const uint32_t OP_GET_LENS = 1480;
// Counted to check that setting the frequency already in use sends no write.
const uint32_t OP_SET_FREQUENCY = 1620;
// Devices up to this protocol version list and set plain frequencies.
const uint32_t PLAIN_FREQUENCIES = 0x00010005;
// Counted to check that choosing the eye tracking mode already active sends no request.
const uint32_t OP_SET_ILLUMINATION_MODE = 2020;

// Each row gets its own tracker, so the serial number it sets is the only thing that differs. The
// table gives: "QX1-0042" refuses display area reads and allows lens reads; "QM7A1-0001", a bare
// "Q" and "SIM-0001" do the reverse.
TEST_F(Settings, SerialNumberPrefixDecidesDisplayAreaAndLensReads) {
    struct row_t {
        const char* serial;
        KorviNyrStatus display_area;
        KorviNyrStatus lens;
    } rows[] = {
        {"QX1-0042", KORVI_NYR_STATUS_FC_NOT_SUPPORTED, KORVI_NYR_STATUS_OK},
        {"QM7A1-0001", KORVI_NYR_STATUS_OK, KORVI_NYR_STATUS_FC_NOT_SUPPORTED},
        {"Q", KORVI_NYR_STATUS_OK, KORVI_NYR_STATUS_FC_NOT_SUPPORTED},
        {"SIM-0001", KORVI_NYR_STATUS_OK, KORVI_NYR_STATUS_FC_NOT_SUPPORTED},
    };
    // The host goes up per row, so each row has a new address and the layer makes a new object
    // instead of returning an earlier one.
    int host = 1;
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.serial);
        // This setup runs after the fixture has written "SIM-<host>", so row.serial replaces that
        // serial number before the layer connects.
        KorviNyrEyeTracker* t = tracker(host++, [&](sim::device_state& s) { s.info[0] = row.serial; });
        ASSERT_NE(t, nullptr);
        // Connecting may read them once already.
        const size_t display_area_reads = device().request_count(OP_GET_DISPLAY_AREA);
        // Only the difference from these baselines counts, so reads made while connecting are
        // ignored.
        const size_t lens_reads = device().request_count(OP_GET_LENS);
        KorviNyrDisplayAreaCoordinates area;
        EXPECT_EQ(korvi_nyr_get_display_area_coordinates(t, &area), row.display_area);
        KorviNyrHMDLensConfiguration lens;
        EXPECT_EQ(korvi_nyr_get_hmd_lens_configuration(t, &lens), row.lens);
        // The refusals never reach the device.
        EXPECT_EQ(device().request_count(OP_GET_DISPLAY_AREA) - display_area_reads, row.display_area == 0 ? 1u : 0u);
        EXPECT_EQ(device().request_count(OP_GET_LENS) - lens_reads, row.lens == 0 ? 1u : 0u);
        // The lens struct is filled only on success. The values are the simulated device's own,
        // since setup changed only the serial number.
        if (row.lens == 0) {
            EXPECT_EQ(lens.left[0], -32.0f);
            EXPECT_EQ(lens.right[2], 10.0f);
        }
    }
}

// The three corners are written as (0,1,0), (0,0,0), (2,1,0). The device ends with the first as
// top left (y 1), the third as top right (x 2) and the second as bottom left (y 0), so the layer
// sends the second and third in swapped order.
TEST_F(Settings, DisplayAreaIsWrittenInEngineOrderAndReadWithDerivedFields) {
    KorviNyrEyeTracker* t = tracker(10);
    ASSERT_NE(t, nullptr);
    const KorviNyrDisplayAreaCoordinates written = {{0, 1, 0}, {0, 0, 0}, {2, 1, 0}};
    ASSERT_EQ(korvi_nyr_set_display_area_coordinates(t, &written), KORVI_NYR_STATUS_OK);
    device().with_state([](sim::device_state& s) {
        // The device keeps top left, top right, bottom left.
        EXPECT_EQ(s.display_area[0].y, 1);
        EXPECT_EQ(s.display_area[1].x, 2);
        EXPECT_EQ(s.display_area[2].y, 0);
    });
    KorviNyrDisplayArea area;
    // The height 1 is the distance from (0,1,0) to (0,0,0), and the width 2 is the distance from
    // (0,1,0) to (2,1,0).
    ASSERT_EQ(korvi_nyr_get_display_area(t, &area), KORVI_NYR_STATUS_OK);
    EXPECT_FLOAT_EQ(area.height, 1.0f);
    EXPECT_FLOAT_EQ(area.width, 2.0f);
    // This equals top right plus bottom left minus top left: (2,1,0) + (0,0,0) − (0,1,0) =
    // (2,0,0).
    const float bottom_right[3] = {2, 0, 0};
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(area.bottom_right[i], bottom_right[i]) << i;
    EXPECT_EQ(area.top_right[0], 2.0f);
    EXPECT_EQ(area.bottom_left[1], 0.0f);
    // A missing tracker or output pointer is refused before any request is made.
    EXPECT_EQ(korvi_nyr_get_display_area(t, nullptr), KORVI_NYR_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(korvi_nyr_get_display_area(nullptr, &area), KORVI_NYR_STATUS_INVALID_PARAMETER);
}

TEST_F(Settings, TrackBoxCornersArePermuted) {
    KorviNyrEyeTracker* t = tracker(11);
    ASSERT_NE(t, nullptr);
    KorviNyrTrackBox box;
    ASSERT_EQ(korvi_nyr_get_track_box(t, &box), KORVI_NYR_STATUS_OK);
    // The simulated device's corner i is (i, i + 0.5, -i).
    const int engine_corner[8] = {6, 7, 5, 4, 2, 3, 1, 0};
    for (int k = 0; k < 8; ++k) {
        const float i = float(engine_corner[k]);
        EXPECT_EQ(box.corners[k][0], i) << k;
        EXPECT_EQ(box.corners[k][1], i + 0.5f) << k;
        EXPECT_EQ(box.corners[k][2], -i) << k;
    }
}

// A null buffer with size 0 is a size query: it answers OK with the count. A buffer that is too
// small still receives the first entries and the full count, but answers BUFFER_TOO_SMALL. A null
// count pointer is refused.
TEST_F(Settings, FrequencyListIsASizeQuery) {
    KorviNyrEyeTracker* t = tracker(
        12,
        [](sim::device_state& s) {
            s.output_frequencies = {30, 60, 120, 250};
        },
        PLAIN_FREQUENCIES);
    ASSERT_NE(t, nullptr);
    int32_t count = -1;
    EXPECT_EQ(korvi_nyr_get_all_gaze_output_frequencies(t, nullptr, 0, &count), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(count, 4);
    float two[2] = {0, 0};
    EXPECT_EQ(korvi_nyr_get_all_gaze_output_frequencies(t, two, 2, &count), KORVI_NYR_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(two[0], 30.0f);
    EXPECT_EQ(two[1], 60.0f);
    float four[4] = {0, 0, 0, 0};
    EXPECT_EQ(korvi_nyr_get_all_gaze_output_frequencies(t, four, 4, &count), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(four[3], 250.0f);
    EXPECT_EQ(korvi_nyr_get_all_gaze_output_frequencies(t, four, 4, nullptr), KORVI_NYR_STATUS_INVALID_PARAMETER);
}

// The table gives these rules. Asking for the current frequency (60 here) sends no write. A value
// the device does not list, such as 77, is still sent and is refused by the device. NaN and the
// infinities are refused before any write. Only QM7A1 rows get a notification made by the layer
// itself.
TEST_F(Settings, SettingTheFrequency) {
    struct row_t {
        const char* model;  // serial number prefix; the address's host follows
        float frequency;
        KorviNyrStatus status;
        size_t writes;
        bool notified;
    } rows[] = {
        {"SIM-", 60.0f, KORVI_NYR_STATUS_OK, 0, false},  // already set
        {"SIM-", 120.0f, KORVI_NYR_STATUS_OK, 1, false},
        {"QM7A1-", 120.0f, KORVI_NYR_STATUS_OK, 1, true},  // this model does not notify by itself
        {"QM7A1-", 60.0f, KORVI_NYR_STATUS_OK, 0, false},
        {"QM7A1-", 77.0f, KORVI_NYR_STATUS_FC_INVALID_PARAMETER, 1, false},
        {"SIM-", NAN, KORVI_NYR_STATUS_INVALID_PARAMETER, 0, false},
        {"SIM-", INFINITY, KORVI_NYR_STATUS_INVALID_PARAMETER, 0, false},
        {"SIM-", -INFINITY, KORVI_NYR_STATUS_INVALID_PARAMETER, 0, false},
    };
    int host = 20;
    for (const row_t& row : rows) {
        SCOPED_TRACE(std::string(row.model) + " " + std::to_string(row.frequency));
        // For example, the third row runs on host 22 with the serial number "QM7A1-22".
        const std::string serial = row.model + std::to_string(host);
        KorviNyrEyeTracker* t = tracker(
            host++, [&](sim::device_state& s) { s.info[0] = serial; }, PLAIN_FREQUENCIES);
        ASSERT_NE(t, nullptr);
        // The recorder is registered before the set, so a notification made during the call is
        // captured. delivered() flushes the layer before reading the list.
        auto notifications = record_notifications(t);
        EXPECT_EQ(korvi_nyr_set_gaze_output_frequency(t, row.frequency), row.status);
        // Every row has a new device, so this count is the writes of this row alone.
        EXPECT_EQ(device().request_count(OP_SET_FREQUENCY), row.writes);
        const auto seen = delivered(*notifications);
        ASSERT_EQ(seen.size(), row.notified ? 1u : 0u);
        if (row.notified) {
            EXPECT_EQ(seen[0].type, KORVI_NYR_NOTIFICATION_GAZE_OUTPUT_FREQUENCY_CHANGED);
            EXPECT_EQ(seen[0].value.output_frequency, row.frequency);
            // The notification the layer makes carries a system time stamp of 0.
            EXPECT_EQ(seen[0].system_time_stamp, 0);
        }
        float now = 0;
        EXPECT_EQ(korvi_nyr_get_gaze_output_frequency(t, &now), KORVI_NYR_STATUS_OK);
        // After a refusal the read must still succeed, but its value is not checked.
        if (row.status == KORVI_NYR_STATUS_OK) {
            EXPECT_EQ(now, row.frequency);
        }
    }
}

// The device offers three modes, the third being "Dark pupil", and "Default" is active. Choosing
// the active mode sends nothing. The name must match exactly: "Dark" is refused, and so is null.
TEST_F(Settings, EyeTrackingModesOfTheDevice) {
    KorviNyrEyeTracker* t = tracker(40);
    ASSERT_NE(t, nullptr);
    char modes[3][KORVI_NYR_NAME_SIZE];
    int32_t count = 0;
    ASSERT_EQ(korvi_nyr_get_all_eye_tracking_modes(t, modes, 3, &count), KORVI_NYR_STATUS_OK);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(modes[2], "Dark pupil");
    EXPECT_EQ(korvi_nyr_get_all_eye_tracking_modes(t, modes, 2, &count), KORVI_NYR_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 3);
    char mode[KORVI_NYR_NAME_SIZE];
    ASSERT_EQ(korvi_nyr_get_eye_tracking_mode(t, mode), KORVI_NYR_STATUS_OK);
    EXPECT_STREQ(mode, "Default");
    EXPECT_EQ(korvi_nyr_set_eye_tracking_mode(t, "Default"), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(device().request_count(OP_SET_ILLUMINATION_MODE), 0u);
    EXPECT_EQ(korvi_nyr_set_eye_tracking_mode(t, "Dark pupil"), KORVI_NYR_STATUS_OK);
    device().with_state([](sim::device_state& s) { EXPECT_EQ(s.illumination_mode, "Dark pupil"); });
    EXPECT_EQ(korvi_nyr_set_eye_tracking_mode(t, "Dark"), KORVI_NYR_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(korvi_nyr_set_eye_tracking_mode(t, nullptr), KORVI_NYR_STATUS_INVALID_PARAMETER);
}

// The device answers STATUS_UNKNOWN_ID to these three requests, including
// OP_SET_ILLUMINATION_MODE. The layer then reports "Default" as the only mode, accepts "Default"
// without a request, and refuses any other name.
TEST_F(Settings, DeviceWithoutIlluminationModesHasDefaultAlone) {
    KorviNyrEyeTracker* t = tracker(41);
    ASSERT_NE(t, nullptr);
    sim::reply_rule unknown;
    unknown.status = sim::STATUS_UNKNOWN_ID;
    for (uint32_t op : {2010u, 2020u, 2030u}) device().set_rule(op, unknown);
    int32_t count = 0;
    EXPECT_EQ(korvi_nyr_get_all_eye_tracking_modes(t, nullptr, 0, &count), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(count, 1);
    // The buffers are filled beforehand, so the later STREQ shows that "Default" was written over
    // "x".
    char modes[2][KORVI_NYR_NAME_SIZE] = {"x", "y"};
    // A buffer of size 0 that is not null is not treated as a size query: it answers
    // BUFFER_TOO_SMALL.
    EXPECT_EQ(korvi_nyr_get_all_eye_tracking_modes(t, modes, 0, &count), KORVI_NYR_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(korvi_nyr_get_all_eye_tracking_modes(t, modes, 2, &count), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(modes[0], "Default");
    char mode[KORVI_NYR_NAME_SIZE];
    ASSERT_EQ(korvi_nyr_get_eye_tracking_mode(t, mode), KORVI_NYR_STATUS_OK);
    EXPECT_STREQ(mode, "Default");
    EXPECT_EQ(korvi_nyr_set_eye_tracking_mode(t, "Default"), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(korvi_nyr_set_eye_tracking_mode(t, "Bright pupil"), KORVI_NYR_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(device().request_count(2020), 0u);
}

TEST_F(Settings, LongDeviceNameIsCutTo63Characters) {
    KorviNyrEyeTracker* t = tracker(50);
    ASSERT_NE(t, nullptr);
    const std::string name(70, 'n');
    // The name has 70 characters: 60 'n' followed by "0123456789". Cut to 63, it keeps 60 'n' and
    // "012", on the device and in the layer's cached device-name property.
    ASSERT_EQ(korvi_nyr_set_device_name(t, (name.substr(0, 60) + "0123456789").c_str()), KORVI_NYR_STATUS_OK);
    const std::string expected = name.substr(0, 60) + "012";
    device().with_state([&](sim::device_state& s) { EXPECT_EQ(s.name, expected); });
    char cached[KORVI_NYR_PROPERTY_BUFFER_SIZE];
    ASSERT_EQ(korvi_nyr_get_property(t, KORVI_NYR_PROPERTY_DEVICE_NAME, cached), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(cached, expected);
    // The same name again writes nothing.
    const size_t writes = device().request_count(1710);
    EXPECT_EQ(korvi_nyr_set_device_name(t, expected.c_str()), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(device().request_count(1710), writes);
}

// A "SIM-" serial number has its lens reads refused in the first test, yet writing the lens
// configuration is still sent to the device.
TEST_F(Settings, LensConfigurationIsWrittenWhateverTheSerialNumber) {
    KorviNyrEyeTracker* t = tracker(51);
    ASSERT_NE(t, nullptr);
    const KorviNyrHMDLensConfiguration lens = {{-30.5f, 1, 2}, {30.5f, 3, 4}};
    ASSERT_EQ(korvi_nyr_set_hmd_lens_configuration(t, &lens), KORVI_NYR_STATUS_OK);
    device().with_state([](sim::device_state& s) {
        // lens[0] on the device holds the first three values and lens[1] the second three.
        EXPECT_EQ(s.lens[0].x, -30.5);
        EXPECT_EQ(s.lens[1].z, 4);
    });
}

// The two text states (0 and 1) are the device's status items 5 and 6, read
// when the layer connected; any other state is refused and leaves the text.
TEST_F(Settings, StateStringsAreTheDeviceStatusTexts) {
    KorviNyrEyeTracker* t = tracker(52, [](sim::device_state& s) {
        for (auto& item : s.status) {
            if (item.first == 5) item.second = "first state text";
            if (item.first == 6) item.second = "second state text";
        }
    });
    ASSERT_NE(t, nullptr);
    struct row_t {
        int32_t state;
        KorviNyrStatus status;
        std::string text;
    } const rows[] = {
        {0, KORVI_NYR_STATUS_OK, "first state text"},
        {1, KORVI_NYR_STATUS_OK, "second state text"},
        {2, KORVI_NYR_STATUS_FC_INVALID_PARAMETER, "kept"},
        {-1, KORVI_NYR_STATUS_FC_INVALID_PARAMETER, "kept"},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.state);
        char text[KORVI_NYR_STATE_STRING_SIZE];
        // The tail is filled with 'x' so that a written text without a terminator would show up as
        // trailing 'x' in std::string(text).
        memset(text, 'x', sizeof text);
        strcpy(text, "kept");
        EXPECT_EQ(korvi_nyr_get_state_string(t, row.state, text), row.status);
        EXPECT_EQ(std::string(text), row.text);
    }
    EXPECT_EQ(korvi_nyr_get_state_string(t, 0, nullptr), KORVI_NYR_STATUS_INVALID_PARAMETER);
}

// A corner the device link cannot carry is the caller's invalid parameter
// (209), not a failed connection; nothing is sent.
TEST_F(Settings, DisplayAreaCornerBeyondWhatTheLinkCarriesIs209) {
    KorviNyrEyeTracker* t = tracker(53);
    ASSERT_NE(t, nullptr);
    // Only the first corner's x differs from the valid area of the earlier test, so the refusal
    // comes from that one value.
    const KorviNyrDisplayAreaCoordinates far = {{-1e10f, 1, 0}, {0, 0, 0}, {2, 1, 0}};
    EXPECT_EQ(korvi_nyr_set_display_area_coordinates(t, &far), KORVI_NYR_STATUS_FC_INVALID_PARAMETER);
    EXPECT_EQ(device().request_count(1440), 0u);
    KorviNyrDisplayAreaCoordinates read;
    EXPECT_EQ(korvi_nyr_get_display_area_coordinates(t, &read), KORVI_NYR_STATUS_OK) << "the connection stays up";
}

// Each function checks for a null tracker first. get_track_box with both pointers null still
// answers INVALID_PARAMETER.
TEST_F(Settings, MissingTrackerOrPointerIsAnInvalidParameter) {
    float f = 0;
    int32_t count = 0;
    EXPECT_EQ(korvi_nyr_get_gaze_output_frequency(nullptr, &f), KORVI_NYR_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(korvi_nyr_set_gaze_output_frequency(nullptr, 60), KORVI_NYR_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(korvi_nyr_get_all_eye_tracking_modes(nullptr, nullptr, 0, &count), KORVI_NYR_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(korvi_nyr_set_device_name(nullptr, "x"), KORVI_NYR_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(korvi_nyr_get_track_box(nullptr, nullptr), KORVI_NYR_STATUS_INVALID_PARAMETER);
}

}  // namespace

// No fixture runs here, so the layer is not initialized. The null tracker that gives
// INVALID_PARAMETER in the test above gives NOT_INITIALIZED here, so the initialization check
// comes before the parameter checks.
TEST(SettingsBeforeStart, EveryFunctionAnswersNotInitialized) {
    float f = 0;
    KorviNyrTrackBox box;
    EXPECT_EQ(korvi_nyr_get_gaze_output_frequency(nullptr, &f), KORVI_NYR_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(korvi_nyr_get_track_box(nullptr, &box), KORVI_NYR_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(korvi_nyr_set_device_name(nullptr, "x"), KORVI_NYR_STATUS_NOT_INITIALIZED);
}
