// The combined gaze setting and the lens configuration against the simulated
// eye tracker: what the device is asked, the answers mapped back, and the
// refusals before any request.
#include "device_test_support.h"

#include <functional>
#include <limits>

#include "capability_test_support.h"

using namespace device_test;
using namespace capability_test;

namespace {

// Request numbers used only in this file; the shared ones come from capability_test_support.h.
const uint32_t kCombinedGazeGet = 3170;
const uint32_t kCombinedGazeSet = 3160;
const uint32_t kLensSet = 1470;
const uint32_t kLensGet = 1480;
const uint32_t kLensWritable = 1485;
// A device status not listed in the shared header, used as the answer of a tracker that lacks the
// request.
const uint32_t kStatusNoSuchRequest = 0x20000504;  // not supported by the tracker

// A reply rule that carries only a status, for table rows that set it on several requests.
sim::reply_rule answered_with(uint32_t status) {
    sim::reply_rule rule;
    rule.status = status;
    return rule;
}

class DeviceSettingsTest : public device_fixture {
protected:
    // A fresh simulated tracker and device for the next table row.
    void restart(const char* address, const std::function<void(sim::device&)>& prepare) {
        // The old device is destroyed and the pointer is cleared before its tracker is stopped, so
        // nothing is left pointing at the destroyed device.
        if (device) korvi_device_destroy(device);
        device = nullptr;
        if (sim) sim->stop();
        // The new tracker uses a new address, which is why each table row carries its own address.
        start(address, prepare);
    }
};

TEST_F(DeviceSettingsTest, CombinedGazeFactorConvertsTheEyesBothWays) {
    start("127.0.37.1");
    // Engine eyes -> what the device is told -> what the engine reads back.
    const struct {
        int32_t eyes;
        uint32_t on_device;
        korvi_enabled_eye_t read_back;
    } cases[] = {
        {KORVI_ENABLED_EYE_LEFT, 1, KORVI_ENABLED_EYE_LEFT},
        {KORVI_ENABLED_EYE_RIGHT, 2, KORVI_ENABLED_EYE_RIGHT},
        {KORVI_ENABLED_EYE_BOTH, 3, KORVI_ENABLED_EYE_BOTH},
        {7, 3, KORVI_ENABLED_EYE_BOTH},
        {-1, 3, KORVI_ENABLED_EYE_BOTH},
    };
    for (const auto& c : cases) {
        // The stored value is reset to 0 before each row so a value left over from the previous
        // row cannot pass the check.
        sim->with_state([](sim::device_state& s) { s.combined_gaze = 0; });
        EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_set_combined_gaze_factor(device, korvi_enabled_eye_t(c.eyes))) << c.eyes;
        uint32_t stored = 0;
        sim->with_state([&](sim::device_state& s) { stored = s.combined_gaze; });
        EXPECT_EQ(c.on_device, stored) << c.eyes;
        // -5 is not a valid eye value, so the read must overwrite it to pass.
        korvi_enabled_eye_t eyes = korvi_enabled_eye_t(-5);
        EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_combined_gaze_factor(device, &eyes)) << c.eyes;
        EXPECT_EQ(c.read_back, eyes) << c.eyes;
    }
    // A value the device should not report reads as both eyes.
    sim->with_state([](sim::device_state& s) { s.combined_gaze = 9; });
    korvi_enabled_eye_t eyes = KORVI_ENABLED_EYE_LEFT;
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_combined_gaze_factor(device, &eyes));
    EXPECT_EQ(KORVI_ENABLED_EYE_BOTH, eyes);

    log.clear();
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_combined_gaze_factor(device, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_combined_gaze_factor(nullptr, &eyes));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_set_combined_gaze_factor(nullptr, KORVI_ENABLED_EYE_LEFT));
    // Of the three refusals, only the get with a valid device can log, because a NULL device has
    // no log.
    EXPECT_EQ(1u, log.count_containing("korvi_get_combined_gaze_factor"));

    // The device's refusals come back through the tracker map, and the
    // caller's value stays as it was.
    const struct {
        uint32_t status;
        korvi_error_t expected;
    } refusals[] = {{kStatusInvalidParameter, KORVI_ERROR_INVALID_PARAMETER},
                    {kStatusUnsupported, KORVI_ERROR_NOT_SUPPORTED},
                    {kStatusOperationFailed, KORVI_ERROR_OPERATION_FAILED},
                    {kStatusInvalidPayload, KORVI_ERROR_CONNECTION_FAILED}};
    for (const auto& r : refusals) {
        // Both the get and the set request are refused, so one table row covers both directions.
        refuse(kCombinedGazeGet, r.status)(*sim);
        refuse(kCombinedGazeSet, r.status)(*sim);
        eyes = KORVI_ENABLED_EYE_LEFT;
        log.clear();
        EXPECT_EQ(r.expected, korvi_get_combined_gaze_factor(device, &eyes)) << r.status;
        EXPECT_EQ(KORVI_ENABLED_EYE_LEFT, eyes) << "untouched on failure";
        EXPECT_EQ(r.expected, korvi_set_combined_gaze_factor(device, KORVI_ENABLED_EYE_RIGHT)) << r.status;
        std::string lines;
        // The log lines are joined into the failure message to show what was logged when the count
        // is wrong.
        for (const std::string& line : log.lines()) lines += line + "\n";
        EXPECT_EQ(1u, log.count_containing("korvi_get_combined_gaze_factor")) << lines;
    }
}

// Without the capability (or without capabilities at all) nothing is asked.
TEST_F(DeviceSettingsTest, CombinedGazeFactorNeedsTheCapability) {
    const struct {
        const char* name;
        const char* address;
        std::function<void(sim::device&)> prepare;
    } cases[] = {
        {"key 2 false", "127.0.37.2",
         [](sim::device& d) {
             // Capability key 2 is present but "false".
             d.with_state([](sim::device_state& s) { s.capabilities = {{0, "true"}, {2, "false"}, {3, "true"}}; });
         }},
        {"key 2 missing", "127.0.37.3",
         [](sim::device& d) { d.with_state([](sim::device_state& s) {
                                  // Only key 0 is present, so key 2 is missing.
                                  s.capabilities = {{0, "true"}};
                              }); }},
        {"capabilities unread", "127.0.37.4", refuse(kCapabilities, kStatusInvalidPayload)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart(c.address, c.prepare);
        // restart can fail fatally; the test returns then, because it would otherwise call into a
        // device that was never made.
        if (HasFatalFailure()) return;
        log.clear();
        korvi_enabled_eye_t eyes = KORVI_ENABLED_EYE_LEFT;
        EXPECT_EQ(KORVI_ERROR_NOT_SUPPORTED, korvi_set_combined_gaze_factor(device, KORVI_ENABLED_EYE_RIGHT));
        EXPECT_EQ(KORVI_ERROR_NOT_SUPPORTED, korvi_get_combined_gaze_factor(device, &eyes));
        EXPECT_EQ(KORVI_ENABLED_EYE_LEFT, eyes);
        // No combined-gaze request reached the tracker in either direction.
        EXPECT_EQ(0u, sim->request_count(kCombinedGazeGet) + sim->request_count(kCombinedGazeSet));
        // One log line for each of the two refused calls.
        EXPECT_EQ(2u, log.lines().size());
    }
}

TEST_F(DeviceSettingsTest, LensConfigurationIsWrittenAndReadBack) {
    start("127.0.37.5");
    // The six values are the left then the right eye's x, y and z, which the tracker stores as two
    // points.
    korvi_lens_configuration_t lens = {-31.5f, 1.25f, 12.0f, 30.75f, -0.5f, 11.0f};
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_set_lens_configuration(device, &lens));
    sim::point3 stored[2];
    sim->with_state([&](sim::device_state& s) { std::copy(s.lens, s.lens + 2, stored); });
    // The 1e-3 tolerance allows for the fixed-point wire fields that the values pass through.
    EXPECT_NEAR(-31.5, stored[0].x, 1e-3);
    EXPECT_NEAR(11.0, stored[1].z, 1e-3);

    korvi_lens_configuration_t read;
    memset(&read, 0, sizeof read);
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_lens_configuration(device, &read));
    const float expected[6] = {-31.5f, 1.25f, 12.0f, 30.75f, -0.5f, 11.0f};
    const float got[6] = {read.left_x, read.left_y, read.left_z, read.right_x, read.right_y, read.right_z};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(expected[i], got[i], 1e-3) << i;

    // -1 is a sentinel that a successful call must overwrite.
    korvi_supported_t writable = -1;
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_lens_configuration_writable(device, &writable));
    EXPECT_EQ(1, writable);
    // Changing the tracker's flag flips the answer, so the writability answer comes from the
    // device.
    sim->with_state([](sim::device_state& s) { s.lens_writable = 0; });
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_lens_configuration_writable(device, &writable));
    EXPECT_EQ(0, writable);

    log.clear();
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_lens_configuration(device, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_set_lens_configuration(device, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_lens_configuration_writable(device, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_lens_configuration(nullptr, &read));
    // Only the three calls with a valid device log a line.
    EXPECT_EQ(3u, log.lines().size()) << "a NULL device has no log to write to";
}

// Each device answer through the lens map; the caller's record is written
// only on success, and a device without the writability request answers
// "not writable" with success.
TEST_F(DeviceSettingsTest, LensConfigurationResultMap) {
    start("127.0.37.6");
    const struct {
        const char* name;
        sim::reply_rule rule;
        korvi_error_t expected;
        korvi_error_t writable_expected;
        korvi_supported_t writable;
    } cases[] = {
        {"internal", answered_with(kStatusInvalidPayload), KORVI_ERROR_INTERNAL, KORVI_ERROR_INTERNAL, -1},
        {"not supported", answered_with(kStatusNoSuchRequest), KORVI_ERROR_NOT_SUPPORTED, KORVI_ERROR_NO_ERROR, 0},
        {"operation failed", answered_with(kStatusOperationFailed), KORVI_ERROR_INTERNAL, KORVI_ERROR_INTERNAL, -1},
        {"invalid parameter", answered_with(kStatusInvalidParameter), KORVI_ERROR_INTERNAL, KORVI_ERROR_INTERNAL, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same answer is set on all three lens requests, so one row covers all three entry
        // points.
        for (uint32_t operation : {kLensGet, kLensSet, kLensWritable}) sim->set_rule(operation, c.rule);
        log.clear();
        korvi_lens_configuration_t lens = {1, 2, 3, 4, 5, 6};
        EXPECT_EQ(c.expected, korvi_get_lens_configuration(device, &lens));
        // The caller's record keeps its values after a failed get.
        EXPECT_EQ(1.0f, lens.left_x) << "untouched";
        EXPECT_EQ(6.0f, lens.right_z) << "untouched";
        EXPECT_EQ(c.expected, korvi_set_lens_configuration(device, &lens));
        korvi_supported_t writable = -1;
        EXPECT_EQ(c.writable_expected, korvi_lens_configuration_writable(device, &writable));
        EXPECT_EQ(c.writable, writable);
        // Each failure logged once under its entry point.
        EXPECT_EQ(1u, log.count_containing("korvi_get_lens_configuration"));
        EXPECT_EQ(1u, log.count_containing("korvi_set_lens_configuration"));
        // The writability query logs only when it fails.
        EXPECT_EQ(c.writable_expected == KORVI_ERROR_NO_ERROR ? 0u : 1u,
                  log.count_containing("korvi_lens_configuration_writable"));
    }
    // After the rules are cleared the get succeeds again, so the refusals came only from the
    // rules.
    for (uint32_t operation : {kLensGet, kLensSet, kLensWritable}) sim->clear_rule(operation);
    korvi_lens_configuration_t lens;
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_lens_configuration(device, &lens));
}

// A device that stopped answering is a connection failure for all three.
TEST_F(DeviceSettingsTest, LensConfigurationOnALostDeviceIsAConnectionFailure) {
    start("127.0.37.7");
    sim::reply_rule closing;
    // close_instead makes the tracker close the connection instead of answering.
    closing.close_instead = true;
    // New connections are refused too, so the engine cannot reconnect and retry.
    sim->set_refuse_connections(true);
    for (uint32_t operation : {kLensGet, kLensSet, kLensWritable}) sim->set_rule(operation, closing);
    korvi_lens_configuration_t lens = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(KORVI_ERROR_CONNECTION_FAILED, korvi_get_lens_configuration(device, &lens));
    EXPECT_EQ(KORVI_ERROR_CONNECTION_FAILED, korvi_set_lens_configuration(device, &lens));
    korvi_supported_t writable = -1;
    EXPECT_EQ(KORVI_ERROR_CONNECTION_FAILED, korvi_lens_configuration_writable(device, &writable));
    // The writability flag stays at its sentinel after the connection failure.
    EXPECT_EQ(-1, writable);
}

// Values the wire's fixed-point fields cannot carry (coordinates of 2^21 and
// more, frame rates of 2^15 and more, anything not a number) are the
// caller's fault: refused as an invalid parameter, nothing sent, and the
// connection stays up. A device of protocol 1.5 takes its frame rate as a
// fixed-point number.
TEST_F(DeviceSettingsTest, ValuesTheWireCannotCarryAreInvalidParameters) {
    // The tracker's protocol is capped at 0x00010005, which the comment above calls 1.5, so the
    // frame-rate row goes through the fixed-point path.
    start("127.0.37.9", [](sim::device& d) { d.set_max_version(0x00010005); });
    // Calibration is started before the calibration rows below are called.
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_calibration_start(device, KORVI_ENABLED_EYE_BOTH));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    korvi_display_area_t area;
    // The current display area is the base that each display-area row alters in one field.
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_display_area(device, &area));
    const korvi_lens_configuration_t lens = {-31.5f, 1.25f, 12.0f, 30.75f, -0.5f, 11.0f};
    // Each row names the request number that must stay unsent after the call.
    const struct {
        const char* name;
        uint32_t operation;
        std::function<korvi_error_t()> call;
    } cases[] = {
        {"display area corner at -1e10", 1440,
         [&] {
             korvi_display_area_t far = area;
             // -1e10 is far outside the coordinate limit of 2^21, which is 2,097,152.
             far.top_left_x = -1e10f;
             return korvi_set_display_area(device, &far);
         }},
        {"display area corner not a number", 1440,
         [&] {
             korvi_display_area_t odd = area;
             odd.bottom_left_z = nan;
             return korvi_set_display_area(device, &odd);
         }},
        {"lens beyond the fixed-point range", kLensSet,
         [&] {
             korvi_lens_configuration_t far = lens;
             // 3e6 is above 2^21 (2,097,152), so it cannot be carried.
             far.left_x = 3e6f;
             return korvi_set_lens_configuration(device, &far);
         }},
        {"lens at minus infinity", kLensSet,
         [&] {
             korvi_lens_configuration_t odd = lens;
             odd.right_z = -std::numeric_limits<float>::infinity();
             return korvi_set_lens_configuration(device, &odd);
         }},
        {"frame rate of 40000", 1620, [&] { return korvi_set_output_frequency(device, 40000.0f); }},
        {"frame rate not a number", 1620, [&] { return korvi_set_output_frequency(device, nan); }},
        {"calibration point at 1e10", 1030, [&] { return korvi_calibration_collect_data_2d(device, 1e10f, 0.5f); }},
        {"calibration point 3-D at 1e10", 1031,
         [&] { return korvi_calibration_collect_data_3d(device, 0.5f, 0.5f, -1e10f); }},
        {"calibration point discarded at 1e10", 1080,
         [&] { return korvi_calibration_discard_data_2d(device, 0.5f, 1e10f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, c.call());
        // The request count for the row's request number is still 0, so the check ran before
        // anything was sent.
        EXPECT_EQ(0u, sim->request_count(c.operation)) << "nothing sent";
        korvi_display_area_t again;
        // A fresh display-area read succeeds, which shows the refusal did not drop the connection.
        EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_display_area(device, &again)) << "the connection stays up";
    }
    // The same requests with values that fit are sent.
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_set_lens_configuration(device, &lens));
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_calibration_collect_data_2d(device, 0.5f, 0.5f));
    // The count of 1 for each request shows that the fitting values were sent and that every
    // refused row sent nothing.
    EXPECT_EQ(1u, sim->request_count(kLensSet));
    EXPECT_EQ(1u, sim->request_count(1030));
}

}  // namespace
