// Display area, mounting, device name, output frequencies, illumination modes,
// face types and the time synchronisation exchange against the simulated eye
// tracker.
#include "configuration_test_support.h"

#include <math.h>
#include <string.h>

#include <limits>

using namespace device_test;
using namespace configuration_test;

namespace {

// Request codes for the simulator's set_rule and request_count. Changing one makes a test watch or
// break a different request.
enum : uint32_t {
    OP_SET_OUTPUT_FREQUENCY = 1620,
    OP_SET_FREQUENCIES = 1660,
    OP_LIST_FREQUENCY_PAIRS = 1670,
    OP_SET_LOWBLINK = 1930,
    OP_SET_ILLUMINATION = 2020,
    OP_LIST_ILLUMINATION = 2030,
    OP_SET_FACE_TYPE = 3310,
};

// Highest protocol version the simulator offers in OutputFrequencyOnOlderDevices. With it, the
// engine sets frequency through OP_SET_OUTPUT_FREQUENCY and sends no OP_SET_FREQUENCIES.
const uint32_t kOlderProtocol = 0x00010005;

// Collects enumerated names. When device is set, it also calls korvi_get_face_type from inside the
// callback and keeps the result in inner, which tests expect to be CALLBACK_IN_PROGRESS.
struct names {
    korvi_device_t* device = nullptr;
    std::vector<std::string> seen;
    korvi_error_t inner = KORVI_ERROR_NO_ERROR;
    static void receive(const char* name, void* user) {
        names* self = static_cast<names*>(user);
        self->seen.push_back(name);
        if (self->device) {
            char buffer[KORVI_MODE_NAME_SIZE];
            self->inner = korvi_get_face_type(self->device, buffer);
        }
    }
};

// Collects enumerated frequencies in the order the engine delivers them.
struct frequencies {
    std::vector<float> seen;
    static void receive(float f, void* user) { static_cast<frequencies*>(user)->seen.push_back(f); }
};

// Sets the simulated device's first info entry and its extension list. With these, the engine
// offers and switches the LOWBLINK illumination mode in IlluminationModesOnLowblinkDevices.
void lowblink_model(sim::device& d) {
    d.with_state([](sim::device_state& s) {
        s.info[0] = "QM7E6-0042";
        s.enabled_extensions = {1};
    });
}

class SettingsTest : public device_fixture {};

// Writes a display area and reads it back. A refused write returns INTERNAL, and a failed read
// leaves the caller's struct unchanged. The test also reads the simulator's mounting, round-trips
// device names up to the buffer limit, and checks that null outputs log one line each.
TEST_F(SettingsTest, DisplayAreaMountingAndName) {
    start("127.0.12.20");
    korvi_display_area_t area = {-250, 300, 10, 250, 300, 10, -250, 0, 10};
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_set_display_area(device, &area));
    korvi_display_area_t back;
    memset(&back, 0, sizeof back);
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_display_area(device, &back));
    // The comparison walks nine floats from top_left_x, so it depends on the display area struct
    // being nine consecutive floats.
    const float* want = &area.top_left_x;
    const float* got = &back.top_left_x;
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(want[i], got[i]) << i;

    // A refused write leaves the caller's record alone on the next failed read.
    sim->with_state([](sim::device_state& s) { s.display_area_writable = 0; });
    EXPECT_EQ(KORVI_ERROR_INTERNAL, korvi_set_display_area(device, &area));
    sim->set_rule(1430, answered(kInternal));
    korvi_display_area_t untouched;
    // The 0x5a fill and its copy show whether the failed get wrote anything into the caller's
    // struct.
    memset(&untouched, 0x5a, sizeof untouched);
    korvi_display_area_t copy = untouched;
    EXPECT_NE(KORVI_ERROR_NO_ERROR, korvi_get_display_area(device, &untouched));
    EXPECT_EQ(0, memcmp(&copy, &untouched, sizeof copy));

    korvi_geometry_mounting_t mounting;
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_geometry_mounting(device, &mounting));
    EXPECT_EQ(2u, mounting.number);
    EXPECT_FLOAT_EQ(1.5f, mounting.value);
    EXPECT_FLOAT_EQ(20.25f, mounting.angle_degrees);
    EXPECT_FLOAT_EQ(1, mounting.offset_a_x);
    EXPECT_FLOAT_EQ(3, mounting.offset_a_z);
    EXPECT_FLOAT_EQ(-2, mounting.offset_b_y);

    // The longest name the 64-character buffer holds comes back whole.
    const std::string longest(KORVI_DEVICE_NAME_SIZE - 1, 'n');
    const std::string texts[] = {"", "Lab tracker 3", longest};
    for (const std::string& text : texts) {
        ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_set_device_name(device, text.c_str()));
        char name[KORVI_DEVICE_NAME_SIZE];
        // Filling with 'x' makes a missing terminator show up as a mismatch. The empty name checks
        // that the terminator alone is written.
        memset(name, 'x', sizeof name);
        ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_device_name(device, name));
        EXPECT_EQ(text, std::string(name));
    }

    log.clear();
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_display_area(device, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_set_display_area(device, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_geometry_mounting(device, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_device_name(device, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_set_device_name(device, nullptr));
    // Five null arguments give five lines. The null device on the next call adds none.
    EXPECT_EQ(5u, engine_lines(log));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_display_area(nullptr, &back));
    EXPECT_EQ(5u, engine_lines(log));
}

// On newer devices the engine lists distinct output values from the device's frequency pairs and
// sets a value by choosing the first matching pair. Values no pair lists are refused without a
// change request. A failed change request becomes OPERATION_FAILED, and a failed pair listing
// becomes CONNECTION_FAILED.
TEST_F(SettingsTest, FrequencyPairsOnNewerDevices) {
    start("127.0.12.21", [](sim::device& d) {
        d.with_state([](sim::device_state& s) {
            // The device keeps each pair internal frequency first.
            s.frequency_pairs = {{120, 60}, {240, 60}, {120, 120}};
            s.frequencies = {120, 120};
        });
    });
    frequencies listed;
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_enumerate_output_frequencies(device, frequencies::receive, &listed));
    // The pairs' second values 60, 60, 120 come out once each, in first-seen order.
    EXPECT_EQ((std::vector<float>{60, 120}), listed.seen);

    // 60.5 selects the first pair listing 60.
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_set_output_frequency(device, 60.5f));
    std::pair<uint32_t, uint32_t> set;
    sim->with_state([&](sim::device_state& s) { set = s.frequencies; });
    EXPECT_EQ(120u + 60u, set.first + set.second);  // the first pair listing 60, not (240, 60)
    float now = 0;
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_output_frequency(device, &now));
    EXPECT_FLOAT_EQ(60, now);

    // Values no listed integer equals, without a change request.
    log.clear();
    const size_t changes = sim->request_count(OP_SET_FREQUENCIES);
    // A negative value is refused without a log line. Each of the five unmatched values below logs
    // one.
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_set_output_frequency(device, -1.0f));
    EXPECT_TRUE(engine_lines(log) == 0);
    // NaN, infinity, 2^32 and 1e30 cannot equal any listed integer, and 90 is not listed.
    const float unmatched[] = {std::nanf(""), std::numeric_limits<float>::infinity(), 4294967296.0f, 1e30f, 90.0f};
    for (float f : unmatched) EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_set_output_frequency(device, f)) << f;
    EXPECT_EQ(5u, engine_lines(log));
    EXPECT_EQ(changes, sim->request_count(OP_SET_FREQUENCIES));

    // A kStateError answer to the change request becomes OPERATION_FAILED.
    sim->set_rule(OP_SET_FREQUENCIES, answered(kStateError));
    EXPECT_EQ(KORVI_ERROR_OPERATION_FAILED, korvi_set_output_frequency(device, 120));
    // A failing pair listing makes set fail with CONNECTION_FAILED, so set lists the pairs before
    // it sends the change.
    sim->set_rule(OP_LIST_FREQUENCY_PAIRS, answered(kInternal));
    EXPECT_EQ(KORVI_ERROR_CONNECTION_FAILED, korvi_set_output_frequency(device, 120));

    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_output_frequency(device, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_enumerate_output_frequencies(device, nullptr, nullptr));
}

// There are 25 pairs with outputs 30, 40 … 270, plus a second 30 inserted at index 3. The
// duplicate is dropped, and the list stops at 20 values: 30 through 220.
TEST_F(SettingsTest, FrequencyListsKeepTwentyDistinctValues) {
    start("127.0.12.22", [](sim::device& d) {
        d.with_state([](sim::device_state& s) {
            s.frequency_pairs.clear();
            for (uint32_t i = 0; i < 25; ++i) s.frequency_pairs.push_back({1000, 30 + 10 * i});
            s.frequency_pairs.insert(s.frequency_pairs.begin() + 3, {999, 30});
        });
    });
    frequencies listed;
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_enumerate_output_frequencies(device, frequencies::receive, &listed));
    ASSERT_EQ(20u, listed.seen.size());
    for (uint32_t i = 0; i < 20; ++i) EXPECT_FLOAT_EQ(float(30 + 10 * i), listed.seen[i]);
}

// Older devices list plain float frequencies and take the set value unchanged, so 60.5 is stored
// and read back as 60.5. Only OP_SET_OUTPUT_FREQUENCY is used. Unlisted 90 and negative values are
// refused, and kStateError becomes OPERATION_FAILED.
TEST_F(SettingsTest, OutputFrequencyOnOlderDevices) {
    start("127.0.12.23", [](sim::device& d) {
        d.set_max_version(kOlderProtocol);
        d.with_state([](sim::device_state& s) {
            s.output_frequencies = {30, 60, 60.5, 120};
            s.output_frequency = 30;
        });
    });
    frequencies listed;
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_enumerate_output_frequencies(device, frequencies::receive, &listed));
    EXPECT_EQ((std::vector<float>{30, 60, 60.5f, 120}), listed.seen);
    // The older request carries the value as given.
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_set_output_frequency(device, 60.5f));
    float now = 0;
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_output_frequency(device, &now));
    EXPECT_FLOAT_EQ(60.5f, now);
    EXPECT_EQ(0u, sim->request_count(OP_SET_FREQUENCIES));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_set_output_frequency(device, 90));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_set_output_frequency(device, -1.0f));
    sim->set_rule(OP_SET_OUTPUT_FREQUENCY, answered(kStateError));
    EXPECT_EQ(KORVI_ERROR_OPERATION_FAILED, korvi_set_output_frequency(device, 30));
}

// An ordinary device lists its three modes, refuses an engine call made inside the callback, and
// stores and reads back a chosen mode. LOWBLINK is refused as NOT_SUPPORTED on it.
TEST_F(SettingsTest, IlluminationModesOnOrdinaryDevices) {
    start("127.0.12.24");
    names listed;
    listed.device = device;
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_enumerate_illumination_modes(device, names::receive, &listed));
    EXPECT_EQ((std::vector<std::string>{"Default", "Bright pupil", "Dark pupil"}), listed.seen);
    EXPECT_EQ(KORVI_ERROR_CALLBACK_IN_PROGRESS, listed.inner);

    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_set_illumination_mode(device, "Dark pupil"));
    char mode[KORVI_MODE_NAME_SIZE];
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_illumination_mode(device, mode));
    EXPECT_STREQ("Dark pupil", mode);
    log.clear();
    EXPECT_EQ(KORVI_ERROR_NOT_SUPPORTED, korvi_set_illumination_mode(device, "LOWBLINK"));
    // Only the earlier "Dark pupil" set sent OP_SET_ILLUMINATION. The LOWBLINK refusal sent none
    // and logged one line.
    EXPECT_EQ(0u, sim->request_count(OP_SET_ILLUMINATION) - 1);
    EXPECT_EQ(1u, engine_lines(log));

    sim->set_rule(OP_LIST_ILLUMINATION, answered(kInternal));
    names refused;
    log.clear();
    // A failed listing becomes CONNECTION_FAILED, delivers no names and logs one line.
    EXPECT_EQ(KORVI_ERROR_CONNECTION_FAILED, korvi_enumerate_illumination_modes(device, names::receive, &refused));
    EXPECT_TRUE(refused.seen.empty());
    EXPECT_EQ(1u, engine_lines(log));
}

// On the lowblink model, a failing mode listing is answered with the fixed pair Default and
// LOWBLINK, with NO_ERROR and no line under the enumerate function. The table shows that only an
// exact "LOWBLINK" turns the switch on. Every other name turns it off and reads back as Default,
// and no OP_SET_ILLUMINATION is ever sent.
TEST_F(SettingsTest, IlluminationModesOnLowblinkDevices) {
    start("127.0.12.25", lowblink_model);
    names listed;
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_enumerate_illumination_modes(device, names::receive, &listed));
    EXPECT_EQ((std::vector<std::string>{"Default", "Bright pupil", "Dark pupil"}), listed.seen);

    sim->set_rule(OP_LIST_ILLUMINATION, answered(kInternal));
    names fallback;
    fallback.device = device;
    log.clear();
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_enumerate_illumination_modes(device, names::receive, &fallback));
    EXPECT_EQ((std::vector<std::string>{"Default", "LOWBLINK"}), fallback.seen);
    EXPECT_EQ(KORVI_ERROR_CALLBACK_IN_PROGRESS, fallback.inner);
    EXPECT_EQ(0u, log.count_containing("korvi_enumerate_illumination_modes"));

    const struct {
        const char* name;
        uint32_t switched;
        const char* reads;
    } sets[] = {{"LOWBLINK", 1, "LOWBLINK"},
                {"Default", 0, "Default"},
                {"LOWBLINK", 1, "LOWBLINK"},
                {"lowblink", 0, "Default"},
                {"Dark pupil", 0, "Default"}};
    for (const auto& s : sets) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_set_illumination_mode(device, s.name));
        uint32_t on = 99;
        sim->with_state([&](sim::device_state& st) { on = st.lowblinkmode; });
        EXPECT_EQ(s.switched, on);
        char mode[KORVI_MODE_NAME_SIZE];
        ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_illumination_mode(device, mode));
        EXPECT_STREQ(s.reads, mode);
    }
    EXPECT_EQ(0u, sim->request_count(OP_SET_ILLUMINATION));

    // A refused switch read leaves the buffer alone.
    sim->set_rule(1920, answered(kInternal));
    // The preset text shows whether the failed get wrote into the buffer.
    char mode[KORVI_MODE_NAME_SIZE] = "untouched";
    EXPECT_EQ(KORVI_ERROR_CONNECTION_FAILED, korvi_get_illumination_mode(device, mode));
    EXPECT_STREQ("untouched", mode);
}

// Face types are listed, set and read back. An unknown name is refused as INVALID_PARAMETER.
// kStateError on the set request becomes OPERATION_FAILED and kInternal becomes CONNECTION_FAILED.
// Six null arguments log six lines.
TEST_F(SettingsTest, FaceTypes) {
    start("127.0.12.26");
    names listed;
    listed.device = device;
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_enumerate_face_types(device, names::receive, &listed));
    EXPECT_EQ((std::vector<std::string>{"Human", "Monkey"}), listed.seen);
    EXPECT_EQ(KORVI_ERROR_CALLBACK_IN_PROGRESS, listed.inner);
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_set_face_type(device, "Monkey"));
    char face[KORVI_MODE_NAME_SIZE];
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_face_type(device, face));
    EXPECT_STREQ("Monkey", face);
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_set_face_type(device, "Robot"));
    sim->set_rule(OP_SET_FACE_TYPE, answered(kStateError));
    EXPECT_EQ(KORVI_ERROR_OPERATION_FAILED, korvi_set_face_type(device, "Human"));
    sim->set_rule(OP_SET_FACE_TYPE, answered(kInternal));
    EXPECT_EQ(KORVI_ERROR_CONNECTION_FAILED, korvi_set_face_type(device, "Human"));
    log.clear();
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_enumerate_face_types(device, nullptr, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_set_face_type(device, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_face_type(device, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_set_illumination_mode(device, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_get_illumination_mode(device, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_enumerate_illumination_modes(device, nullptr, nullptr));
    EXPECT_EQ(6u, engine_lines(log));
}

// A successful exchange fills all three times, with request time at or before response time. A
// null output logs one line. When the simulator stays silent, the call fails and the caller's 11,
// 22, 33 are left unchanged.
TEST_F(SettingsTest, TimesyncCopiesOnlyASuccessfulExchange) {
    start("127.0.12.27");
    korvi_timesync_t sample = {};
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_timesync(device, &sample));
    EXPECT_LE(sample.system_request_time, sample.system_response_time);
    EXPECT_GT(sample.device_time, sample.system_response_time);  // the simulated clock runs far ahead

    log.clear();
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_timesync(device, nullptr));
    EXPECT_EQ(1u, engine_lines(log));

    sim::timesync_faults silent;
    silent.silent = true;
    sim->set_timesync(silent);
    korvi_timesync_t untouched = {11, 22, 33};
    EXPECT_NE(KORVI_ERROR_NO_ERROR, korvi_timesync(device, &untouched));
    EXPECT_EQ(11, untouched.system_request_time);
    EXPECT_EQ(22, untouched.system_response_time);
    EXPECT_EQ(33, untouched.device_time);
}

}  // namespace
