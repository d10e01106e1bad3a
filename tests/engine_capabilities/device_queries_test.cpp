// The device's cached state, properties, identity, listings, configuration
// keys, custom command, diagnostics, statistics and the answers that are
// never available here.
#include "device_test_support.h"

#include "capability_test_support.h"

#include <string.h>

#include <string>

using namespace device_test;
using namespace capability_test;

namespace {

// Adds nothing to device_fixture; every test here drives the engine through the fixture's start,
// device, sim, log and api members.
class DeviceQueriesTest : public device_fixture {};

TEST_F(DeviceQueriesTest, StateQueriesAnswerFromTheCachedStatus) {
    start("127.0.11.60", [&](sim::device& d) {
        d.with_state([&](sim::device_state& s) {
            // Status items are keyed by number and held as text; the engine's states read these
            // items through a map that is not one-to-one, so item numbers and state numbers differ
            // below.
            s.status = {{0, "true"}, {1, "false"}, {2, "true"}, {3, "false"},
                        {5, "five"}, {6, "six"},   {7, "42"},   {8, "true"}};
        });
    });
    // State -> (cached field): 0 flag_1, 1 flag_0, 2 flag_3, 3 flag_2, 7 flag_8.
    const struct {
        korvi_state_t state;
        int32_t value;
    } booleans[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {7, 1}};
    for (const auto& b : booleans) {
        int32_t value = -1;
        // Streaming the state number into the failure message shows which row failed.
        EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_state_bool(device, b.state, &value)) << b.state;
        EXPECT_EQ(b.value, value) << b.state;
    }
    uint32_t number = 0;
    // State 6 reads status item 7, whose text "42" is parsed into the number 42.
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_state_uint32(device, 6, &number));
    EXPECT_EQ(42u, number);

    char text[KORVI_STATE_TEXT_SIZE];
    // State 4 reads item 5 and state 5 reads item 6, so the texts are "five" and "six".
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_state_string(device, 4, text));
    EXPECT_STREQ("five", text);
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_state_string(device, 5, text));
    EXPECT_STREQ("six", text);

    // Texts at and past their limit (the cached record filled to its last
    // byte without a terminator): at most 511 characters, always terminated.
    {
        // The cached status is shared with the engine under state_mutex, so the test takes that
        // lock while it rewrites the record directly.
        sif_scoped_lock state(device->state_mutex);
        // text_5, which backs state 4, is filled to every byte with no terminator, to check that
        // the copy is bounded by the record and not by a terminator.
        memset(device->status.text_5, 't', sizeof device->status.text_5);
        memset(device->status.text_6, 0, sizeof device->status.text_6);
        // text_6, which backs state 5, holds exactly 511 characters followed by zeros, which is
        // the longest text that fits with a terminator.
        memset(device->status.text_6, 'u', 511);
    }
    // The output is pre-filled with 'x' so that a missing terminator or a copy that runs too long
    // would show up in the compared string.
    memset(text, 'x', sizeof text);
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_state_string(device, 4, text));
    // The copy stops after 511 characters and writes a terminator, so std::string(text) ends there
    // rather than running into the 'x' fill.
    EXPECT_EQ(std::string(511, 't'), std::string(text));
    memset(text, 'x', sizeof text);
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_state_string(device, 5, text));
    EXPECT_EQ(std::string(511, 'u'), std::string(text));

    // A state of the wrong kind, out of range or a NULL out pointer.
    log.clear();
    int32_t flag = -1;
    // State 4 is a text state and state 6 is a number state, so reading either as a boolean is
    // refused; states 8 and -1 are out of range.
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_state_bool(device, 4, &flag));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_state_bool(device, 6, &flag));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_state_bool(device, 8, &flag));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_state_bool(device, -1, &flag));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_state_bool(device, 0, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_state_uint32(device, 7, &number));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_state_string(device, 6, text));
    // None of the refused calls wrote through the out pointer.
    EXPECT_EQ(-1, flag);
    // Each of the seven refusals adds exactly one log line.
    EXPECT_EQ(7u, log.lines().size());
}

TEST_F(DeviceQueriesTest, MissingStatusItemsAndAFailedStatusReadAreNotSupported) {
    start("127.0.11.61", [](sim::device& d) {
        d.with_state([](sim::device_state& s) { s.status = {{0, "true"}, {3, "true"}}; });
    });
    int32_t flag = -1;
    // State 1 reads item 0, which is present and "true".
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_state_bool(device, 1, &flag));
    EXPECT_EQ(1, flag);
    // State 3 consults no present flag: an absent item reads as inactive.
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_state_bool(device, 3, &flag));
    EXPECT_EQ(0, flag);
    flag = -1;
    // States 7 and 0 read items 8 and 1, which are absent, so they are refused as not supported
    // rather than read as false.
    EXPECT_EQ(KORVI_ERROR_NOT_SUPPORTED, korvi_get_state_bool(device, 7, &flag));
    EXPECT_EQ(KORVI_ERROR_NOT_SUPPORTED, korvi_get_state_bool(device, 0, &flag));
    char text[KORVI_STATE_TEXT_SIZE] = "kept";
    EXPECT_EQ(KORVI_ERROR_NOT_SUPPORTED, korvi_get_state_string(device, 4, text));
    // A refused text read leaves the caller's buffer as it was.
    EXPECT_STREQ("kept", text);
    EXPECT_EQ(-1, flag);
    // TearDown and SetUp are called by hand to get a fresh fixture before starting a second
    // tracker at another address.
    TearDown();
    SetUp();

    // When the status request itself fails there is no cached status, so even state 3, which reads
    // an absent item as inactive, is refused.
    start("127.0.11.62", refuse(kStatus, kStatusOperationFailed));
    EXPECT_EQ(KORVI_ERROR_NOT_SUPPORTED, korvi_get_state_bool(device, 3, &flag));
    uint32_t number = 0;
    EXPECT_EQ(KORVI_ERROR_NOT_SUPPORTED, korvi_get_state_uint32(device, 6, &number));
}

TEST_F(DeviceQueriesTest, PropertiesAtTheirLimits) {
    // 119 characters is the longest property text that fits with a terminator.
    const std::string longest(119, 'p');
    start("127.0.11.63", [&](sim::device& d) {
        // Property 0 backs the integration type, property 3 the platform type and property 5 the
        // gaze HID flag; no item backs the subplatform type.
        d.with_state([&](sim::device_state& s) { s.properties = {{0, longest}, {3, "three"}, {5, "true"}}; });
    });
    char text[KORVI_PROPERTY_TEXT_SIZE];
    memset(text, 'x', sizeof text);
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_integration_type(device, text));
    EXPECT_EQ(longest, std::string(text));
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_platform_type(device, text));
    EXPECT_STREQ("three", text);
    {
        // The record filled to its last byte without a terminator.
        sif_scoped_lock state(device->state_mutex);
        // The platform type record is filled with no terminator; the read below still yields 119
        // characters and a terminator.
        memset(device->properties.text_3, 'q', sizeof device->properties.text_3);
    }
    memset(text, 'x', sizeof text);
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_platform_type(device, text));
    EXPECT_EQ(std::string(119, 'q'), std::string(text));
    // The subplatform item is absent, so the read is refused instead of returning an empty string.
    EXPECT_EQ(KORVI_ERROR_NOT_SUPPORTED, korvi_get_subplatform_type(device, text));
    int32_t enabled = -1;
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_gaze_hid_enabled(device, &enabled));
    EXPECT_EQ(1, enabled);
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_integration_type(device, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_gaze_hid_enabled(device, nullptr));
    TearDown();
    SetUp();

    // When the properties request is refused, every property read is refused as not supported.
    start("127.0.11.64", refuse(kProperties, kStatusUnsupported));
    EXPECT_EQ(KORVI_ERROR_NOT_SUPPORTED, korvi_get_integration_type(device, text));
    EXPECT_EQ(KORVI_ERROR_NOT_SUPPORTED, korvi_get_gaze_hid_enabled(device, &enabled));
}

TEST_F(DeviceQueriesTest, DeviceInfoAndTrackBoxAreFreshRequestsWithTheirOwnMap) {
    start("127.0.11.65");
    korvi_device_info_t info;
    memset(&info, 0, sizeof info);
    // The tracker's serial is changed after start. Reading back the new value shows that device
    // info is requested at each call and not taken from a cache.
    sim->with_state([](sim::device_state& s) { s.info[0] = "CHANGED-1"; });
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_device_info(device, &info));
    EXPECT_STREQ("CHANGED-1", info.serial_number);
    // The remaining fields are the simulated tracker's defaults.
    EXPECT_STREQ("Simulated model", info.model);
    EXPECT_STREQ("Generation 1", info.generation);
    EXPECT_STREQ("1.0.0", info.firmware_version);

    korvi_track_box_t box;
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_track_box(device, &box));
    // The simulated track box gives corner i the coordinates (i, i + 0.5, -i), so each of the
    // eight corners can be checked against its index.
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(float(i), box.corners[i][0]);
        EXPECT_FLOAT_EQ(float(i) + 0.5f, box.corners[i][1]);
        EXPECT_FLOAT_EQ(-float(i), box.corners[i][2]);
    }

    const struct {
        uint32_t status;
        korvi_error_t result;
    } refusals[] = {
        {kStatusInvalidPayload, KORVI_ERROR_INTERNAL},
        {kStatusInvalidParameter, KORVI_ERROR_INVALID_PARAMETER},
        {kStatusOperationFailed, KORVI_ERROR_INTERNAL},
    };
    for (const auto& r : refusals) {
        // refuse returns a rule setter, which is applied directly to the running tracker so that
        // later calls in the loop are refused.
        refuse(kDeviceInfo, r.status)(*sim);
        korvi_device_info_t untouched;
        // The record is filled with 0x5a so the check below shows that a failed request leaves it
        // unwritten.
        memset(&untouched, 0x5a, sizeof untouched);
        EXPECT_EQ(r.result, korvi_get_device_info(device, &untouched)) << r.status;
        EXPECT_EQ(0x5a, static_cast<unsigned char>(untouched.serial_number[0]));
    }
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_device_info(device, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_track_box(device, nullptr));
}

TEST_F(DeviceQueriesTest, ListingsConvertAndRefuseCallsFromTheReceiver) {
    start("127.0.11.66");
    // The callbacks are lambdas without captures so that they convert to plain function pointers;
    // everything they need, including the device, travels through this struct as the user pointer.
    struct seen_t {
        korvi_device_t* device;
        std::vector<korvi_stream_type_t> types;
        std::vector<korvi_stream_type_column_t> columns;
        std::vector<korvi_extension_t> extensions;
        std::vector<korvi_error_t> inner;
    } seen{device, {}, {}, {}, {}};
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_enumerate_stream_types(
                                        device,
                                        [](const korvi_stream_type_t* t, void* user) {
                                            seen_t* s = static_cast<seen_t*>(user);
                                            s->types.push_back(*t);
                                            korvi_track_box_t box;
                                            // This calls back into the engine from inside a
                                            // listing callback; the engine refuses the nested
                                            // call, and its result is kept for checking after the
                                            // listing ends.
                                            s->inner.push_back(korvi_get_track_box(s->device, &box));
                                        },
                                        &seen));
    // The simulated tracker lists three stream types in a fixed order.
    ASSERT_EQ(3u, seen.types.size());
    EXPECT_EQ(KORVI_STREAM_ID_GAZE, seen.types[0].stream_id);
    EXPECT_EQ(11u, seen.types[0].number);
    EXPECT_STREQ("gaze", seen.types[0].name);
    EXPECT_EQ(KORVI_STREAM_ID_IMAGE, seen.types[1].stream_id);
    EXPECT_EQ(KORVI_STREAM_ID_DEVICE_1283, seen.types[2].stream_id);
    // Every nested call made during the listing was refused as callback in progress.
    for (korvi_error_t inner : seen.inner) EXPECT_EQ(KORVI_ERROR_CALLBACK_IN_PROGRESS, inner);

    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_enumerate_stream_type_columns(
                                        device, KORVI_STREAM_ID_GAZE,
                                        [](const korvi_stream_type_column_t* c, void* user) {
                                            static_cast<seen_t*>(user)->columns.push_back(*c);
                                        },
                                        &seen));
    ASSERT_EQ(2u, seen.columns.size());
    EXPECT_EQ(2u, seen.columns[1].first_number);
    EXPECT_EQ(20u, seen.columns[1].second_number);
    EXPECT_EQ(200u, seen.columns[1].third_number);
    EXPECT_STREQ("left gaze", seen.columns[1].name);
    EXPECT_STREQ("Left eye", seen.columns[1].description);

    // Head pose has no device columns: refused without a request.
    const size_t column_requests = sim->request_count(kColumns);
    EXPECT_EQ(KORVI_ERROR_NOT_SUPPORTED,
              korvi_enumerate_stream_type_columns(
                  device, KORVI_STREAM_ID_HEAD_POSE, [](const korvi_stream_type_column_t*, void*) {}, nullptr));
    EXPECT_EQ(column_requests, sim->request_count(kColumns));

    // The same receiver serves both the full and the enabled-extension listings.
    auto keep_extension = [](const korvi_extension_t* e, void* user) {
        static_cast<seen_t*>(user)->extensions.push_back(*e);
    };
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_enumerate_extensions(device, keep_extension, &seen));
    ASSERT_EQ(2u, seen.extensions.size());
    EXPECT_EQ(1u, seen.extensions[0].first_number);
    EXPECT_EQ(10u, seen.extensions[0].second_number);
    EXPECT_STREQ("low blink", seen.extensions[0].name);
    EXPECT_EQ(100u, seen.extensions[0].third_number);
    // After extension 2 is enabled, the enabled listing holds only that extension.
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_enable_extension(device, 2));
    seen.extensions.clear();
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_enumerate_enabled_extensions(device, keep_extension, &seen));
    ASSERT_EQ(1u, seen.extensions.size());
    EXPECT_EQ(2u, seen.extensions[0].first_number);

    // Each listing refuses a NULL callback.
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_enumerate_stream_types(device, nullptr, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER,
              korvi_enumerate_stream_type_columns(device, KORVI_STREAM_ID_GAZE, nullptr, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_enumerate_extensions(device, nullptr, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_enumerate_enabled_extensions(device, nullptr, nullptr));
}

TEST_F(DeviceQueriesTest, PlainRequestsReachTheDevice) {
    start("127.0.11.67");
    // Each row pairs a call with a check on the tracker's state, run after the call, that shows
    // the request arrived.
    const struct {
        const char* name;
        std::function<korvi_error_t()> call;
        std::function<bool(const sim::device_state&)> done;
    } cases[] = {
        {"power save on", [&] { return korvi_power_save_activate(device); },
         [](const sim::device_state& s) { return s.power_save; }},
        {"power save off", [&] { return korvi_power_save_deactivate(device); },
         [](const sim::device_state& s) { return !s.power_save; }},
        {"remote wake on", [&] { return korvi_remote_wake_activate(device); },
         [](const sim::device_state& s) { return s.remote_wake; }},
        {"remote wake off", [&] { return korvi_remote_wake_deactivate(device); },
         [](const sim::device_state& s) { return !s.remote_wake; }},
        {"pause", [&] { return korvi_pause_device(device); }, [](const sim::device_state& s) { return s.paused; }},
        {"resume", [&] { return korvi_resume_device(device); }, [](const sim::device_state& s) { return !s.paused; }},
        {"dump images", [&] { return korvi_diagnostics_dump_images(device, 3, 0xfffffffeu); },
         [](const sim::device_state& s) {
             // The second value, 0xfffffffe, is near the top of the uint32 range, so reading it
             // back unchanged shows it was passed through without truncation.
             return s.dumps.size() == 1 && s.dumps[0].first == 3 && s.dumps[0].second == 0xfffffffeu;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KORVI_ERROR_NO_ERROR, c.call());
        bool done = false;
        // The predicate runs inside with_state, which hands it the tracker's state.
        sim->with_state([&](sim::device_state& s) { done = c.done(s); });
        EXPECT_TRUE(done);
    }
}

// Collects the bytes handed to a data receiver so they can be checked after the call returns.
struct received_data {
    std::vector<uint8_t> bytes;
    int calls = 0;
    static void receive(const void* data, size_t size, void* user) {
        received_data* self = static_cast<received_data*>(user);
        const uint8_t* p = static_cast<const uint8_t*>(data);
        // assign replaces the earlier contents, so bytes holds only the latest delivery, and calls
        // counts the deliveries.
        self->bytes.assign(p, p + size);
        ++self->calls;
    }
};

TEST_F(DeviceQueriesTest, CustomCommandAndDiagnosticsDataReachTheReceiver) {
    start("127.0.11.68");
    const uint8_t command[] = {1, 2, 3, 250};
    received_data reply;
    ASSERT_EQ(KORVI_ERROR_NO_ERROR,
              korvi_send_custom_command(device, command, sizeof command, received_data::receive, &reply));
    EXPECT_EQ(1, reply.calls);
    // The simulated tracker answers a custom command with its bytes reversed: {1, 2, 3, 250} comes
    // back as {250, 3, 2, 1}.
    EXPECT_EQ((std::vector<uint8_t>{250, 3, 2, 1}), reply.bytes);

    received_data diagnostics;
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_diagnostics_get_data(device, 7, received_data::receive, &diagnostics));
    // The diagnostics reply for index 7 is the text "diagnostics 7".
    EXPECT_EQ("diagnostics 7", std::string(diagnostics.bytes.begin(), diagnostics.bytes.end()));

    log.clear();
    // A NULL command, a zero size and a NULL receiver are each refused.
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER,
              korvi_send_custom_command(device, nullptr, 4, received_data::receive, &reply));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER,
              korvi_send_custom_command(device, command, 0, received_data::receive, &reply));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_send_custom_command(device, command, 4, nullptr, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_diagnostics_get_data(device, 7, nullptr, nullptr));
    // Each of the four refusals logs one line.
    EXPECT_EQ(4u, log.lines().size());
    // The call count is still 1, so no refused call reached the receiver.
    EXPECT_EQ(1, reply.calls);
}

TEST_F(DeviceQueriesTest, ConfigurationKeyAndTheGenerationWithout) {
    // info[2] is set to "QK9X"; the second tracker below uses "QK9", and only the first gets a
    // key.
    start("127.0.11.69", [](sim::device& d) { d.with_state([](sim::device_state& s) { s.info[2] = "QK9X"; }); });
    unsigned char value[KORVI_CONFIGURATION_KEY_SIZE];
    memset(value, 0xee, sizeof value);
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_configuration_key(device, value, "sim.key"));
    // The buffer was pre-filled with 0xee, so a changed last byte shows that the whole key size
    // was written.
    EXPECT_NE(0xee, value[KORVI_CONFIGURATION_KEY_SIZE - 1]);  // all 512 bytes written
    EXPECT_EQ(1u, sim->request_count(kConfigurationKey));
    // An unknown key name is refused as not supported.
    EXPECT_EQ(KORVI_ERROR_NOT_SUPPORTED, korvi_get_configuration_key(device, value, "no.such.key"));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_configuration_key(device, nullptr, "sim.key"));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_configuration_key(device, value, nullptr));
    TearDown();
    SetUp();

    start("127.0.11.70", [](sim::device& d) { d.with_state([](sim::device_state& s) { s.info[2] = "QK9"; }); });
    EXPECT_EQ(KORVI_ERROR_NOT_SUPPORTED, korvi_get_configuration_key(device, value, "sim.key"));
    // With "QK9" the key is refused before any request is sent.
    EXPECT_EQ(0u, sim->request_count(kConfigurationKey));
}

TEST_F(DeviceQueriesTest, StatisticsDisplayInformationAndTheAnswersNeverAvailable) {
    start("127.0.11.71");
    // The calls below depend on this: with no engine service connected, the calls that pass their
    // argument checks answer not available.
    ASSERT_FALSE(device->services_connected);  // no engine service in this namespace
    const std::string longest(255, 's');
    const std::string too_long(256, 's');
    // A 256-character argument is refused as an invalid parameter before the service check, while
    // 255 characters pass that check and get not available.
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_send_statistics(device, too_long.c_str(), "b"));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_send_statistics(device, "a", too_long.c_str()));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_send_statistics(device, nullptr, "b"));
    EXPECT_EQ(KORVI_ERROR_NOT_AVAILABLE, korvi_send_statistics(device, longest.c_str(), longest.c_str()));

    korvi_display_info_t info;
    EXPECT_EQ(KORVI_ERROR_NOT_AVAILABLE, korvi_get_display_info(device, &info));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_display_info(device, nullptr));

    // The loop runs twice, so it checks that a repeated unavailable call is logged again each
    // time, one line per call per round.
    for (int round = 0; round < 2; ++round) {
        log.clear();
        bool called = false;
        EXPECT_EQ(
            KORVI_ERROR_NOT_AVAILABLE,
            korvi_enumerate_devices(
                api, [](const korvi_enumerated_device_t*, void* user) { *static_cast<bool*>(user) = true; }, &called));
        EXPECT_EQ(KORVI_ERROR_NOT_AVAILABLE, korvi_set_fw_upgrade_allowed(api, 1));
        // The callback was never run.
        EXPECT_FALSE(called);
        EXPECT_EQ(1u, log.count_containing("korvi_enumerate_devices"));
        EXPECT_EQ(1u, log.count_containing("korvi_set_fw_upgrade_allowed"));
    }
    // A NULL api is refused, and so is a NULL callback with a valid api.
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_enumerate_devices(nullptr, nullptr, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_set_fw_upgrade_allowed(nullptr, 0));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_enumerate_devices(api, nullptr, nullptr));
}

}  // namespace
