// The requests' arguments as the device reads them, their decoded results,
// and state that changes as requests change it: settings read back,
// calibrations collected, computed, retrieved and applied, files kept.

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tracker_test_support.h"

using namespace tracker_test;

namespace {

// Each collect_* function is a receiver for an enumerate or read call. It casts user back to the
// vector type its test passes and appends one item.
std::vector<std::string>* as_texts(void* user) { return static_cast<std::vector<std::string>*>(user); }
void collect_text(const char* text, void* user) { as_texts(user)->push_back(text); }
void collect_data(const void* data, uint64_t size, void* user) {
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // assign replaces the contents rather than appending, so reading into the same vector twice
    // does not accumulate bytes.
    out->assign(bytes, bytes + size);
}
void collect_type(const tracker_stream_type_t* type, void* user) {
    static_cast<std::vector<tracker_stream_type_t>*>(user)->push_back(*type);
}
void collect_column(const tracker_stream_type_column_t* column, void* user) {
    static_cast<std::vector<tracker_stream_type_column_t>*>(user)->push_back(*column);
}
void collect_frequency(float f, void* user) { static_cast<std::vector<float>*>(user)->push_back(f); }
void collect_pair(uint32_t first, uint32_t second, void* user) {
    static_cast<std::vector<std::pair<uint32_t, uint32_t>>*>(user)->push_back({first, second});
}
void collect_extension(const tracker_extension_t* e, void* user) {
    static_cast<std::vector<tracker_extension_t>*>(user)->push_back(*e);
}

// The last request of an operation the device received.
sim::packet_t last_request(const sim::device& d, uint32_t operation) {
    const std::vector<sim::received_t> seen = d.requests();
    // Scanning newest first returns the latest request of an operation that was sent several
    // times. With no match, a default-constructed packet comes back.
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
        if (it->packet.operation == operation) return it->packet;
    return sim::packet_t();
}

struct RequestsState : ::testing::Test {
    // start has to run first in each test. A fatal ASSERT inside it returns only from start, not
    // from the test body.
    void start(const char* address) {
        k.reset(new connected(network(address)));
        ASSERT_TRUE(k->started);
        ASSERT_EQ(k->create(), TRACKER_ERROR_NO_ERROR);
        // t is the same handle as k->tracker, cached for shorter calls.
        t = k->tracker;
    }
    std::unique_ptr<connected> k;
    tracker_t* t = nullptr;
};

TEST_F(RequestsState, SettingsAreReadBackAsSet) {
    start("127.0.2.30");
    char name[TRACKER_DEVICE_NAME_SIZE];
    ASSERT_EQ(tracker_set_device_name(t, "Lab tracker 3"), TRACKER_ERROR_NO_ERROR);
    ASSERT_EQ(tracker_get_device_name(t, name), TRACKER_ERROR_NO_ERROR);
    EXPECT_STREQ(name, "Lab tracker 3");
    // A longer name than the field holds is cut, terminated.
    ASSERT_EQ(tracker_set_device_name(t, std::string(100, 'n').c_str()), TRACKER_ERROR_NO_ERROR);
    ASSERT_EQ(tracker_get_device_name(t, name), TRACKER_ERROR_NO_ERROR);
    // TRACKER_DEVICE_NAME_SIZE - 1 characters survive and the last byte holds the terminator; with
    // a 64-byte field, 63 'n's would be kept.
    EXPECT_EQ(std::string(name), std::string(TRACKER_DEVICE_NAME_SIZE - 1, 'n'));

    tracker_display_area_t area = {{-1.5f, 2.f, 3.f}, {4.f, 5.f, 6.f}, {7.f, -8.f, 9.25f}};
    ASSERT_EQ(tracker_set_display_area(t, &area), TRACKER_ERROR_NO_ERROR);
    tracker_display_area_t back;
    ASSERT_EQ(tracker_get_display_area(t, &back), TRACKER_ERROR_NO_ERROR);
    // memcmp compares bit patterns, so every float must round-trip exactly, -1.5 and 9.25
    // included.
    EXPECT_EQ(memcmp(&area, &back, sizeof area), 0);

    tracker_lens_configuration_t lens = {{-30.5f, 1.f, 2.f}, {30.5f, 1.f, 2.f}};
    ASSERT_EQ(tracker_set_lens_configuration(t, &lens), TRACKER_ERROR_NO_ERROR);
    tracker_lens_configuration_t lens_back;
    ASSERT_EQ(tracker_get_lens_configuration(t, &lens_back), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(memcmp(&lens, &lens_back, sizeof lens), 0);

    float frequency = 0;
    ASSERT_EQ(tracker_set_output_frequency(t, 120.f), TRACKER_ERROR_NO_ERROR);
    ASSERT_EQ(tracker_get_output_frequency(t, &frequency), TRACKER_ERROR_NO_ERROR);
    EXPECT_FLOAT_EQ(frequency, 120.f);
    // 77 is not among the rates the device lists (30, 60 and 120, as FrequencyPairsKeepTheirOrder
    // shows), so the device refuses it.
    EXPECT_EQ(tracker_set_output_frequency(t, 77.f), TRACKER_ERROR_INVALID_PARAMETER);

    char mode[TRACKER_MODE_NAME_SIZE];
    ASSERT_EQ(tracker_set_illumination_mode(t, "Bright pupil"), TRACKER_ERROR_NO_ERROR);
    ASSERT_EQ(tracker_get_illumination_mode(t, mode), TRACKER_ERROR_NO_ERROR);
    EXPECT_STREQ(mode, "Bright pupil");
    // An unknown illumination mode is refused; the modes the device offers are listed in
    // ExtensionsAndLowBlinkMode.
    EXPECT_EQ(tracker_set_illumination_mode(t, "No such mode"), TRACKER_ERROR_INVALID_PARAMETER);
    ASSERT_EQ(tracker_set_face_type(t, "Monkey"), TRACKER_ERROR_NO_ERROR);
    ASSERT_EQ(tracker_get_face_type(t, mode), TRACKER_ERROR_NO_ERROR);
    EXPECT_STREQ(mode, "Monkey");

    tracker_enabled_eye_t eye = TRACKER_ENABLED_EYE_BOTH;
    ASSERT_EQ(tracker_set_combined_gaze_factor(t, TRACKER_ENABLED_EYE_LEFT), TRACKER_ERROR_NO_ERROR);
    ASSERT_EQ(tracker_get_combined_gaze_factor(t, &eye), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(eye, TRACKER_ENABLED_EYE_LEFT);
    // Any eye value other than left or right goes out as both.
    ASSERT_EQ(tracker_set_combined_gaze_factor(t, tracker_enabled_eye_t(0)), TRACKER_ERROR_NO_ERROR);
    ASSERT_EQ(tracker_get_combined_gaze_factor(t, &eye), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(eye, TRACKER_ENABLED_EYE_BOTH);
    // A value the device reports beyond 1 and 2 reads as both.
    k->device.with_state([](sim::device_state& s) { s.combined_gaze = 9; });
    ASSERT_EQ(tracker_get_combined_gaze_factor(t, &eye), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(eye, TRACKER_ENABLED_EYE_BOTH);
}

// The frequency pair travels second value first; the tracker hands the values
// back in the order they were set.
TEST_F(RequestsState, FrequencyPairsKeepTheirOrder) {
    start("127.0.2.31");
    uint32_t first = 0, second = 0;
    ASSERT_EQ(tracker_get_frequencies(t, &first, &second), TRACKER_ERROR_NO_ERROR);  // device pair (60, 120)
    EXPECT_EQ(first, 120u);
    EXPECT_EQ(second, 60u);
    ASSERT_EQ(tracker_set_frequencies(t, 250, 30), TRACKER_ERROR_NO_ERROR);
    // The payload is read as a prolog (node and child count) followed by two u32 values. 30
    // arrives before 250, the reverse of the call's argument order.
    const sim::packet_t request = last_request(k->device, 1660);
    sim::field_reader in(request.payload);
    uint16_t node = 0, children = 0;
    uint32_t a = 0, b = 0;
    ASSERT_TRUE(in.prolog(node, children) && in.u32(a) && in.u32(b));
    EXPECT_EQ(a, 30u);
    EXPECT_EQ(b, 250u);
    // Reading back undoes the swap, so the values come out in the order they were set.
    ASSERT_EQ(tracker_get_frequencies(t, &first, &second), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(first, 250u);
    EXPECT_EQ(second, 30u);

    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    ASSERT_EQ(tracker_enumerate_frequencies(t, collect_pair, &pairs), TRACKER_ERROR_NO_ERROR);
    // Enumeration hands back pairs in the same order as the get. The device's own (60, 120)
    // appears as {120, 60}, and the newly set pair is listed after it.
    EXPECT_EQ(pairs, (std::vector<std::pair<uint32_t, uint32_t>>{{120, 60}, {250, 30}}));
    std::vector<float> rates;
    ASSERT_EQ(tracker_enumerate_output_frequencies(t, collect_frequency, &rates), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(rates, (std::vector<float>{30.f, 60.f, 120.f}));
}

TEST_F(RequestsState, CalibrationIsCollectedComputedRetrievedAndApplied) {
    start("127.0.2.32");
    // Steps outside a calibration are refused by the device.
    EXPECT_EQ(tracker_calibration_add_point(t, 0.5f, 0.5f), TRACKER_ERROR_BAD_STATE);
    // Eye 0 is sent as both eyes.
    ASSERT_EQ(tracker_calibration_start_ex(t, tracker_enabled_eye_t(0)), TRACKER_ERROR_NO_ERROR);
    {
        // The first u32 of the start request is the eye code. Eye 0 went out as 3, the same code
        // the add_point request below carries when no eye is given.
        const sim::packet_t request = last_request(k->device, 1011);
        sim::field_reader in(request.payload);
        uint32_t code = 0;
        ASSERT_TRUE(in.u32(code));
        EXPECT_EQ(code, 3u);
    }
    // A second start while a calibration is already running is refused as BAD_STATE.
    EXPECT_EQ(tracker_calibration_start(t), TRACKER_ERROR_BAD_STATE);
    EXPECT_EQ(tracker_calibration_compute_and_apply(t), TRACKER_ERROR_OPERATION_FAILED);  // no points yet

    ASSERT_EQ(tracker_calibration_add_point(t, 0.25f, 0.75f), TRACKER_ERROR_NO_ERROR);
    {
        const sim::packet_t request = last_request(k->device, 1030);
        sim::field_reader in(request.payload);
        double x = 0, y = 0;
        uint32_t eye = 0;
        // x and y travel f22-encoded; 0.25 and 0.75 decode back exactly.
        ASSERT_TRUE(in.f22(x) && in.f22(y) && in.u32(eye));
        EXPECT_DOUBLE_EQ(x, 0.25);
        EXPECT_DOUBLE_EQ(y, 0.75);
        EXPECT_EQ(eye, 3u);
    }
    tracker_enabled_eye_t collected = TRACKER_ENABLED_EYE_BOTH;
    ASSERT_EQ(tracker_calibration_add_point_per_eye(t, 0.1f, 0.9f, TRACKER_ENABLED_EYE_RIGHT, &collected),
              TRACKER_ERROR_NO_ERROR);
    // The per-eye call reports the eye the device collected for, here the right eye that was asked
    // for.
    EXPECT_EQ(collected, TRACKER_ENABLED_EYE_RIGHT);
    ASSERT_EQ(tracker_calibration_add_point(t, 0.5f, 0.5f), TRACKER_ERROR_NO_ERROR);
    ASSERT_EQ(tracker_calibration_remove_point_per_eye(t, 0.5f, 0.5f, TRACKER_ENABLED_EYE_LEFT),
              TRACKER_ERROR_NO_ERROR);
    size_t points = 0;
    k->device.with_state([&](sim::device_state& s) { points = s.points.size(); });
    // Three points were added, and the left-eye removal at (0.5, 0.5) leaves the device with two
    // point entries.
    EXPECT_EQ(points, 2u);

    tracker_enabled_eye_t calibrated = TRACKER_ENABLED_EYE_LEFT;
    // calibrated starts as LEFT, so reading BOTH afterwards proves the call wrote it.
    ASSERT_EQ(tracker_calibration_compute_and_apply_per_eye(t, &calibrated), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(calibrated, TRACKER_ENABLED_EYE_BOTH);
    ASSERT_EQ(tracker_calibration_stop(t), TRACKER_ERROR_NO_ERROR);

    std::vector<uint8_t> data, expected;
    ASSERT_EQ(tracker_calibration_retrieve(t, collect_data, &data), TRACKER_ERROR_NO_ERROR);
    k->device.with_state([&](sim::device_state& s) { expected = s.encode_points(); });
    // The retrieved bytes equal the device's own encoding of the points it collected.
    EXPECT_EQ(data, expected);
    ASSERT_FALSE(data.empty());

    // Applying data the device handed out puts it back.
    k->device.with_state([](sim::device_state& s) { s.calibration.clear(); });
    // The data goes in as collected, and the device's stored calibration must match it byte for
    // byte.
    ASSERT_EQ(tracker_calibration_apply(t, data.data(), data.size()), TRACKER_ERROR_NO_ERROR);
    std::vector<uint8_t> applied;
    k->device.with_state([&](sim::device_state& s) { applied = s.calibration; });
    EXPECT_EQ(applied, data);
}

// Calibration data larger than the inline send buffer grows it; the grown
// buffer is kept for later requests.
TEST_F(RequestsState, LargeCalibrationGrowsTheSendBuffer) {
    start("127.0.2.33");
    // 100 KiB filled with the pattern i*7, so any truncation or reordering shows in the retrieved
    // copy.
    std::vector<uint8_t> big(100 * 1024);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
    ASSERT_EQ(tracker_calibration_apply(t, big.data(), big.size()), TRACKER_ERROR_NO_ERROR);
    const uint64_t grown = k->ktp()->send_buffer_capacity;
    // The grown buffer leaves at least 1024 bytes beyond the data: for 102400 bytes, the capacity
    // is at least 103424.
    EXPECT_GE(grown, big.size() + 1024);
    std::vector<uint8_t> back;
    ASSERT_EQ(tracker_calibration_retrieve(t, collect_data, &back), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(back, big);
    char name[TRACKER_DEVICE_NAME_SIZE];
    ASSERT_EQ(tracker_get_device_name(t, name), TRACKER_ERROR_NO_ERROR);
    // A small request afterwards does not shrink the grown buffer.
    EXPECT_EQ(k->ktp()->send_buffer_capacity, grown);
}

TEST_F(RequestsState, PropertiesStatusAndCapabilitiesDecode) {
    start("127.0.2.34");
    tracker_device_properties_t p;
    memset(&p, 0, sizeof p);
    ASSERT_EQ(tracker_get_properties(t, &p), TRACKER_ERROR_NO_ERROR);
    EXPECT_STREQ(p.text_0, "Simulated property");
    EXPECT_EQ(p.text_0_present, 1u);
    EXPECT_EQ(p.flag_1, 1u);
    EXPECT_STREQ(p.text_3, "three");
    EXPECT_STREQ(p.text_4, "four");
    EXPECT_EQ(p.flag_5, 0u);
    // flag_5 is 0 but flag_5_present is 1: a present false flag is told apart from an absent one.
    EXPECT_EQ(p.flag_5_present, 1u);

    const struct {
        const char* text;
        uint32_t number;
    } numbers[] = {{"0x10", 16}, {"010", 8}, {"42", 42}, {"not a number", 0}};
    // Status numbers honour base prefixes: "0x10" reads as 16 (hex), "010" as 8 (octal), "42" as
    // 42, and text that is not a number gives 0 without failing the call.
    for (const auto& n : numbers) {
        k->device.with_state([&](sim::device_state& s) { s.status = {{7, n.text}}; });
        tracker_device_status_t status;
        memset(&status, 0, sizeof status);
        ASSERT_EQ(tracker_get_status(t, &status), TRACKER_ERROR_NO_ERROR) << n.text;
        EXPECT_EQ(status.number_7, n.number) << n.text;
        EXPECT_EQ(status.number_7_present, 1u);
    }
    // Key 4 has no field: ignored whatever it holds, "true" included. A flag
    // with any other text than "true" or "false" fails the call.
    const struct {
        std::vector<std::pair<uint32_t, std::string>> items;
        tracker_error_t expected;
    } cases[] = {
        {{{4, "true"}, {0, "true"}}, TRACKER_ERROR_NO_ERROR},
        {{{4, "false"}, {9, "true"}}, TRACKER_ERROR_NO_ERROR},
        {{{8, "TRUE"}}, TRACKER_ERROR_INTERNAL},
        {{{0, ""}}, TRACKER_ERROR_INTERNAL},
    };
    // Flag text is matched case-sensitively, so "TRUE" fails the call, and so does an empty flag.
    // Keys 4 and 9 are ignored.
    for (const auto& c : cases) {
        k->device.with_state([&](sim::device_state& s) { s.status = c.items; });
        tracker_device_status_t status;
        memset(&status, 0, sizeof status);
        EXPECT_EQ(tracker_get_status(t, &status), c.expected);
    }
    k->device.with_state([](sim::device_state& s) { s.status = {{5, "five"}, {6, "six"}, {2, "true"}, {3, "false"}}; });
    tracker_device_status_t status;
    memset(&status, 0, sizeof status);
    ASSERT_EQ(tracker_get_status(t, &status), TRACKER_ERROR_NO_ERROR);
    EXPECT_STREQ(status.text_5, "five");
    EXPECT_STREQ(status.text_6, "six");
    EXPECT_EQ(status.flag_2, 1u);
    EXPECT_EQ(status.flag_3_present, 1u);
    // flag_0_present stays 0 because key 0 is not in this last status list.
    EXPECT_EQ(status.flag_0_present, 0u);

    // Only the exact text "true" counts; other keys are ignored.
    k->device.with_state([](sim::device_state& s) {
        s.capabilities = {{0, "true"}, {1, "True"}, {2, "true "}, {3, "true"}, {7, "true"}};
    });
    tracker_capabilities_t caps;
    // Filling with 0xFF first shows that each field checked below, absent key 4 included, is
    // overwritten rather than left as it was.
    memset(&caps, 0xFF, sizeof caps);
    ASSERT_EQ(tracker_get_capabilities(t, &caps), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(caps.key_0, 1u);
    EXPECT_EQ(caps.key_1, 0u);
    EXPECT_EQ(caps.key_2, 0u);
    EXPECT_EQ(caps.key_3, 1u);
    EXPECT_EQ(caps.key_4, 0u);
}

// Stream types map wire indices to stream ids, and every id enumeration
// reports can be asked for its columns: stream 11 included.
TEST_F(RequestsState, StreamTypesAndColumnsMapBothWays) {
    start("127.0.2.35");
    k->device.with_state([](sim::device_state& s) {
        // The list holds three mapped streams, a sync entry with an 80-character name, and 4242,
        // which maps to no stream id.
        s.stream_types = {{1280, 1, "g", "gaze"},
                          {1283, 2, "x", "listed"},
                          {1290, 3, "y", "listed"},
                          {1287, 4, std::string(80, 'd'), "sync"},
                          {4242, 5, "?", "unknown"}};
    });
    std::vector<tracker_stream_type_t> types;
    ASSERT_EQ(tracker_enumerate_stream_types(t, collect_type, &types), TRACKER_ERROR_NO_ERROR);
    ASSERT_EQ(types.size(), 5u);
    EXPECT_EQ(types[0].stream_id, TRACKER_STREAM_ID_GAZE);
    EXPECT_EQ(types[1].stream_id, TRACKER_STREAM_ID_DEVICE_1283);
    EXPECT_EQ(types[2].stream_id, TRACKER_STREAM_ID_DEVICE_1290);
    EXPECT_EQ(types[3].stream_id, TRACKER_STREAM_ID_DIGITAL_SYNCPORT);
    // The 80-character name is cut to 63 characters.
    EXPECT_EQ(types[3].name, std::string(63, 'd'));
    EXPECT_EQ(types[4].stream_id, TRACKER_STREAM_ID_NONE);
    EXPECT_EQ(types[2].number, 3u);

    const struct {
        tracker_stream_id_t id;
        uint32_t device_stream;
    } ids[] = {{TRACKER_STREAM_ID_GAZE, 1280},
               {TRACKER_STREAM_ID_IMAGE, 1281},
               {TRACKER_STREAM_ID_CLEAN_IR, 1282},
               {TRACKER_STREAM_ID_PRESENCE, 1284},
               {TRACKER_STREAM_ID_WEARABLE, 1285},
               {TRACKER_STREAM_ID_DEVICE_1290, 1290},
               {TRACKER_STREAM_ID_CUSTOM, 6000},
               {TRACKER_STREAM_ID_DIAGNOSTICS_IMAGE, 1286},
               {TRACKER_STREAM_ID_DIGITAL_SYNCPORT, 1287},
               {TRACKER_STREAM_ID_DEVICE_1283, 1283},
               {TRACKER_STREAM_ID_HEAD_POSE, 0},
               {TRACKER_STREAM_ID_NONE, 0}};
    // The column request goes out whatever its result, so each iteration checks only the stream
    // number sent as its first u32. Ids with no device stream, head pose and none among them, send
    // 0.
    for (const auto& c : ids) {
        std::vector<tracker_stream_type_column_t> columns;
        tracker_enumerate_stream_type_columns(t, c.id, collect_column, &columns);
        const sim::packet_t request = last_request(k->device, 1210);
        sim::field_reader in(request.payload);
        // 99 is a sentinel, so a failed read cannot pass for a sent 0.
        uint32_t sent = 99;
        ASSERT_TRUE(in.u32(sent));
        EXPECT_EQ(sent, c.device_stream) << c.id;
    }
    std::vector<tracker_stream_type_column_t> columns;
    // For 1283 the device answers with exactly one column.
    ASSERT_EQ(tracker_enumerate_stream_type_columns(t, TRACKER_STREAM_ID_DEVICE_1283, collect_column, &columns),
              TRACKER_ERROR_NO_ERROR);
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0].first_number, 7u);
    EXPECT_EQ(columns[0].second_number, 70u);
    EXPECT_EQ(columns[0].third_number, 700u);
    EXPECT_STREQ(columns[0].name, "only");
}

TEST_F(RequestsState, ExtensionsAndLowBlinkMode) {
    start("127.0.2.36");
    std::vector<tracker_extension_t> enabled;
    ASSERT_EQ(tracker_enumerate_enabled_extensions(t, collect_extension, &enabled), TRACKER_ERROR_NO_ERROR);
    EXPECT_TRUE(enabled.empty());
    // Low-blink mode enables extension 1 with a request of its own first.
    const size_t enables = k->device.request_count(1800);
    ASSERT_EQ(tracker_set_lowblinkmode(t, 5), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(k->device.request_count(1800), enables + 1);
    uint32_t mode = 0;
    ASSERT_EQ(tracker_get_lowblinkmode(t, &mode), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(mode, 5u);
    ASSERT_EQ(tracker_enumerate_enabled_extensions(t, collect_extension, &enabled), TRACKER_ERROR_NO_ERROR);
    ASSERT_EQ(enabled.size(), 1u);
    EXPECT_STREQ(enabled[0].name, "low blink");
    EXPECT_EQ(enabled[0].second_number, 10u);
    EXPECT_EQ(enabled[0].third_number, 100u);
    std::vector<tracker_extension_t> all;
    ASSERT_EQ(tracker_enumerate_extensions(t, collect_extension, &all), TRACKER_ERROR_NO_ERROR);
    // Two extensions exist, while only one was listed as enabled above.
    EXPECT_EQ(all.size(), 2u);
    // A failed enable fails the low-blink request before it is sent.
    k->device.set_rule(1800, {true, 0x20000502, sim::fields()});
    const size_t gets = k->device.request_count(1920);
    EXPECT_EQ(tracker_get_lowblinkmode(t, &mode), TRACKER_ERROR_OPERATION_FAILED);
    EXPECT_EQ(k->device.request_count(1920), gets);
    EXPECT_EQ(tracker_enable_extension(t, 99), TRACKER_ERROR_OPERATION_FAILED);
    k->device.clear_rule(1800);
    // Once the rule is cleared, extension 99 reaches the device, which refuses it as
    // INVALID_PARAMETER.
    EXPECT_EQ(tracker_enable_extension(t, 99), TRACKER_ERROR_INVALID_PARAMETER);

    std::vector<std::string> modes;
    ASSERT_EQ(tracker_enumerate_illumination_modes(t, collect_text, &modes), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(modes, (std::vector<std::string>{"Default", "Bright pupil", "Dark pupil"}));
    std::vector<std::string> faces;
    ASSERT_EQ(tracker_enumerate_face_types(t, collect_text, &faces), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(faces, (std::vector<std::string>{"Human", "Monkey"}));
}

TEST_F(RequestsState, FilesCommandsDiagnosticsAndDeviceStates) {
    start("127.0.2.37");
    std::vector<std::string> names;
    ASSERT_EQ(tracker_persistent_file_enumerate(t, collect_text, &names), TRACKER_ERROR_NO_ERROR);
    EXPECT_TRUE(names.empty());
    const std::vector<uint8_t> content = {9, 8, 7, 0, 6};
    ASSERT_EQ(tracker_persistent_file_write(t, "a.cfg", content.data(), content.size()), TRACKER_ERROR_NO_ERROR);
    // b.cfg stores only the first two bytes of content.
    ASSERT_EQ(tracker_persistent_file_write(t, "b.cfg", content.data(), 2), TRACKER_ERROR_NO_ERROR);
    ASSERT_EQ(tracker_persistent_file_enumerate(t, collect_text, &names), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(names, (std::vector<std::string>{"a.cfg", "b.cfg"}));
    // Without a receiver the request still goes out.
    const size_t lists = k->device.request_count(3060);
    ASSERT_EQ(tracker_persistent_file_enumerate(t, nullptr, nullptr), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(k->device.request_count(3060), lists + 1);
    std::vector<uint8_t> read;
    ASSERT_EQ(tracker_persistent_file_read(t, "a.cfg", collect_data, &read), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(read, content);
    ASSERT_EQ(tracker_persistent_file_erase(t, "a.cfg"), TRACKER_ERROR_NO_ERROR);
    // Once a.cfg is erased, reading it or erasing it again fails with NOT_SUPPORTED.
    EXPECT_EQ(tracker_persistent_file_read(t, "a.cfg", collect_data, &read), TRACKER_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(tracker_persistent_file_erase(t, "a.cfg"), TRACKER_ERROR_NOT_SUPPORTED);

    const std::vector<uint8_t> command = {1, 2, 3, 4, 5};
    std::vector<uint8_t> reply;
    ASSERT_EQ(tracker_send_custom_command(t, command.data(), command.size(), collect_data, &reply),
              TRACKER_ERROR_NO_ERROR);
    // The simulated device answers a custom command with its bytes in reverse.
    EXPECT_EQ(reply, (std::vector<uint8_t>{5, 4, 3, 2, 1}));

    ASSERT_EQ(tracker_diagnostics_dump_images(t, 2, -1), TRACKER_ERROR_NO_ERROR);
    std::vector<std::pair<uint32_t, uint32_t>> dumps;
    k->device.with_state([&](sim::device_state& s) { dumps = s.dumps; });
    // The -1 passed above reaches the device as 0xFFFFFFFF, its 32-bit unsigned form.
    EXPECT_EQ(dumps, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0xFFFFFFFFu}}));
    std::vector<uint8_t> diagnostics;
    ASSERT_EQ(tracker_diagnostics_get_data(t, 12, collect_data, &diagnostics), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(diagnostics, sim::diagnostics_data(12));

    unsigned char key[TRACKER_CONFIGURATION_KEY_SIZE];
    // Filling the key with 0x11 first means a missing terminator would show up as trailing bytes
    // in the string comparison.
    memset(key, 0x11, sizeof key);
    ASSERT_EQ(tracker_get_configuration_key(t, key, "sim.key"), TRACKER_ERROR_NO_ERROR);
    EXPECT_STREQ(reinterpret_cast<const char*>(key), "value of the key");
    EXPECT_EQ(tracker_get_configuration_key(t, key, "absent"), TRACKER_ERROR_NOT_SUPPORTED);

    const struct {
        tracker_error_t (*call)(tracker_t*);
        bool power_save, remote_wake, paused;
    } steps[] = {
        {tracker_power_save_activate, true, false, false},
        {tracker_remote_wake_activate, true, true, false},
        {tracker_pause_device, true, true, true},
        {tracker_power_save_deactivate, false, true, true},
        {tracker_remote_wake_deactivate, false, false, true},
        {tracker_resume_device, false, false, false},
    };
    // Each step changes one flag, and the check after it confirms the other two were kept. Pause,
    // for instance, survives both deactivations and ends only with resume.
    for (const auto& step : steps) {
        ASSERT_EQ(step.call(t), TRACKER_ERROR_NO_ERROR);
        k->device.with_state([&](sim::device_state& s) {
            EXPECT_EQ(s.power_save, step.power_save);
            EXPECT_EQ(s.remote_wake, step.remote_wake);
            EXPECT_EQ(s.paused, step.paused);
        });
    }
}

TEST_F(RequestsState, GeometryIsDecodedInOrder) {
    start("127.0.2.38");
    tracker_track_box_t box;
    ASSERT_EQ(tracker_get_track_box(t, &box), TRACKER_ERROR_NO_ERROR);
    // The eight corners must arrive in wire order: corner i is (i, i + 0.5, -i).
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(box.corners[i].x, float(i));
        EXPECT_FLOAT_EQ(box.corners[i].y, float(i) + 0.5f);
        EXPECT_FLOAT_EQ(box.corners[i].z, -float(i));
    }
    tracker_geometry_mounting_t m;
    ASSERT_EQ(tracker_get_geometry_mounting(t, &m), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(m.number, 2u);
    EXPECT_FLOAT_EQ(m.value, 1.5f);
    EXPECT_FLOAT_EQ(m.angle_degrees, 20.25f);
    EXPECT_FLOAT_EQ(m.offset_a.z, 3.f);
    EXPECT_FLOAT_EQ(m.offset_b.x, -1.f);
    uint32_t writable = 9;
    // With the display area marked not writable, the writable query reports 0 and a set is refused
    // as BAD_STATE. The lens configuration stays writable.
    k->device.with_state([](sim::device_state& s) { s.display_area_writable = 0; });
    ASSERT_EQ(tracker_display_area_writable(t, &writable), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(writable, 0u);
    tracker_display_area_t area = {};
    EXPECT_EQ(tracker_set_display_area(t, &area), TRACKER_ERROR_BAD_STATE);
    ASSERT_EQ(tracker_lens_configuration_writable(t, &writable), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(writable, 1u);
}

// Missing pointers and empty data are refused before anything is sent, with
// the error each operation gives for them.
TEST_F(RequestsState, ArgumentChecksSendNothing) {
    // logged says whether the refusal adds a log line. Capabilities is the only case that refuses
    // without logging, and it answers INVALID_PARAMETER.
    start("127.0.2.39");
    const uint8_t byte = 1;
    char text[512];
    uint32_t u = 0;
    const struct {
        const char* name;
        std::function<tracker_error_t()> call;
        tracker_error_t expected;
        bool logged;
    } cases[] = {
        {"info", [&] { return tracker_get_device_info(t, nullptr); }, TRACKER_ERROR_INTERNAL, true},
        {"properties", [&] { return tracker_get_properties(t, nullptr); }, TRACKER_ERROR_INTERNAL, true},
        {"status", [&] { return tracker_get_status(t, nullptr); }, TRACKER_ERROR_INTERNAL, true},
        {"capabilities", [&] { return tracker_get_capabilities(t, nullptr); }, TRACKER_ERROR_INVALID_PARAMETER, false},
        {"stream types", [&] { return tracker_enumerate_stream_types(t, nullptr, nullptr); }, TRACKER_ERROR_INTERNAL,
         true},
        {"columns", [&] { return tracker_enumerate_stream_type_columns(t, TRACKER_STREAM_ID_GAZE, nullptr, nullptr); },
         TRACKER_ERROR_INTERNAL, true},
        {"track box", [&] { return tracker_get_track_box(t, nullptr); }, TRACKER_ERROR_INTERNAL, true},
        {"set area", [&] { return tracker_set_display_area(t, nullptr); }, TRACKER_ERROR_INTERNAL, true},
        {"area writable", [&] { return tracker_display_area_writable(t, nullptr); }, TRACKER_ERROR_INTERNAL, true},
        {"set lens", [&] { return tracker_set_lens_configuration(t, nullptr); }, TRACKER_ERROR_INTERNAL, true},
        {"per-eye point",
         [&] { return tracker_calibration_add_point_per_eye(t, 0, 0, TRACKER_ENABLED_EYE_LEFT, nullptr); },
         TRACKER_ERROR_INTERNAL, true},
        {"per-eye compute", [&] { return tracker_calibration_compute_and_apply_per_eye(t, nullptr); },
         TRACKER_ERROR_INTERNAL, true},
        {"apply", [&] { return tracker_calibration_apply(t, nullptr, 4); }, TRACKER_ERROR_INTERNAL, true},
        {"retrieve", [&] { return tracker_calibration_retrieve(t, nullptr, nullptr); }, TRACKER_ERROR_INTERNAL, true},
        {"rates", [&] { return tracker_enumerate_output_frequencies(t, nullptr, nullptr); },
         TRACKER_ERROR_INVALID_PARAMETER, true},
        {"rate", [&] { return tracker_get_output_frequency(t, nullptr); }, TRACKER_ERROR_INTERNAL, true},
        {"pairs", [&] { return tracker_enumerate_frequencies(t, nullptr, nullptr); }, TRACKER_ERROR_INVALID_PARAMETER,
         true},
        {"pair first", [&] { return tracker_get_frequencies(t, nullptr, &u); }, TRACKER_ERROR_INVALID_PARAMETER, true},
        {"pair second", [&] { return tracker_get_frequencies(t, &u, nullptr); }, TRACKER_ERROR_INVALID_PARAMETER, true},
        {"name", [&] { return tracker_get_device_name(t, nullptr); }, TRACKER_ERROR_INTERNAL, true},
        {"set name", [&] { return tracker_set_device_name(t, nullptr); }, TRACKER_ERROR_INTERNAL, true},
        {"low blink", [&] { return tracker_get_lowblinkmode(t, nullptr); }, TRACKER_ERROR_INTERNAL, true},
        {"mode", [&] { return tracker_get_illumination_mode(t, nullptr); }, TRACKER_ERROR_INTERNAL, true},
        {"set mode", [&] { return tracker_set_illumination_mode(t, nullptr); }, TRACKER_ERROR_INTERNAL, true},
        {"modes", [&] { return tracker_enumerate_illumination_modes(t, nullptr, nullptr); },
         TRACKER_ERROR_INVALID_PARAMETER, true},
        {"face", [&] { return tracker_get_face_type(t, nullptr); }, TRACKER_ERROR_INTERNAL, true},
        {"set face", [&] { return tracker_set_face_type(t, nullptr); }, TRACKER_ERROR_INTERNAL, true},
        {"faces", [&] { return tracker_enumerate_face_types(t, nullptr, nullptr); }, TRACKER_ERROR_INVALID_PARAMETER,
         true},
        {"mounting", [&] { return tracker_get_geometry_mounting(t, nullptr); }, TRACKER_ERROR_INTERNAL, true},
        {"extensions", [&] { return tracker_enumerate_extensions(t, nullptr, nullptr); }, TRACKER_ERROR_INTERNAL, true},
        {"enabled", [&] { return tracker_enumerate_enabled_extensions(t, nullptr, nullptr); }, TRACKER_ERROR_INTERNAL,
         true},
        {"command data", [&] { return tracker_send_custom_command(t, nullptr, 1, collect_data, nullptr); },
         TRACKER_ERROR_INTERNAL, true},
        {"command receiver", [&] { return tracker_send_custom_command(t, &byte, 1, nullptr, nullptr); },
         TRACKER_ERROR_INTERNAL, true},
        {"diagnostics", [&] { return tracker_diagnostics_get_data(t, 1, nullptr, nullptr); }, TRACKER_ERROR_INTERNAL,
         true},
        {"read name", [&] { return tracker_persistent_file_read(t, nullptr, collect_data, nullptr); },
         TRACKER_ERROR_INTERNAL, true},
        {"read receiver", [&] { return tracker_persistent_file_read(t, "f", nullptr, nullptr); },
         TRACKER_ERROR_INTERNAL, true},
        {"write size 0", [&] { return tracker_persistent_file_write(t, "f", &byte, 0); }, TRACKER_ERROR_INTERNAL, true},
        {"write data", [&] { return tracker_persistent_file_write(t, "f", nullptr, 1); }, TRACKER_ERROR_INTERNAL, true},
        {"write name", [&] { return tracker_persistent_file_write(t, nullptr, &byte, 1); }, TRACKER_ERROR_INTERNAL,
         true},
        {"erase name", [&] { return tracker_persistent_file_erase(t, nullptr); }, TRACKER_ERROR_INTERNAL, true},
        {"key out", [&] { return tracker_get_configuration_key(t, nullptr, "k"); }, TRACKER_ERROR_INVALID_PARAMETER,
         true},
        {"key name", [&] { return tracker_get_configuration_key(t, reinterpret_cast<unsigned char*>(text), nullptr); },
         TRACKER_ERROR_INVALID_PARAMETER, true},
        {"gaze factor", [&] { return tracker_get_combined_gaze_factor(t, nullptr); }, TRACKER_ERROR_INVALID_PARAMETER,
         true},
    };
    for (const auto& c : cases) {
        // The request count and log size are sampled before each call, so each check covers only
        // that one call.
        const size_t requests = k->device.requests().size();
        const size_t lines = k->log.size();
        EXPECT_EQ(c.call(), c.expected) << c.name;
        EXPECT_EQ(k->device.requests().size(), requests) << c.name;
        EXPECT_EQ(k->log.size() > lines, c.logged) << c.name;
    }
}

// diagnostics_dump_images wakes a pump that waits for data, like every other
// request, instead of waiting for the pump's wait to end by itself.
TEST_F(RequestsState, DumpImagesDoesNotWaitForThePump) {
    start("127.0.2.40");
    std::atomic<bool> pumping{true};
    std::thread pump([&] {
        while (pumping) {
            tracker_time_out_info_t info;
            tracker_wait_for_data(t, 60000000, &info, nullptr);  // 60 s
            tracker_process_data(t);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the pump settle in its wait
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(tracker_diagnostics_dump_images(t, 1, 2), TRACKER_ERROR_NO_ERROR);
    const auto took = std::chrono::steady_clock::now() - begin;
    // Had the request waited for the pump's 60 s wait to end on its own, this would take far
    // longer than 30 s.
    EXPECT_LT(took, std::chrono::seconds(30));
    // The pump now waits for stream data that a request thread delivers:
    // a request answered after a gaze sample wakes it to see the flag.
    pumping = false;
    // The device sends one stream packet before answering operation 1700, the request
    // get_device_name issues, as SilentDeviceEndsInNoResponse also shows. That packet wakes the
    // pump so it sees pumping is false and exits, letting join return.
    sim::reply_rule with_sample;
    with_sample.stream_packets_before = 1;
    k->device.set_rule(1700, with_sample);
    char name[TRACKER_DEVICE_NAME_SIZE];
    EXPECT_EQ(tracker_get_device_name(t, name), TRACKER_ERROR_NO_ERROR);
    pump.join();
}

// A device that never answers a request ends the wait after the request's
// deadline with FIRMWARE_NO_RESPONSE, and later requests work again.
TEST_F(RequestsState, SilentDeviceEndsInNoResponse) {
    start("127.0.2.41");
    sim::reply_rule silent;
    // reply = false makes the device drop requests of that operation without answering.
    silent.reply = false;
    k->device.set_rule(1700, silent);
    char name[TRACKER_DEVICE_NAME_SIZE];
    EXPECT_EQ(tracker_get_device_name(t, name), TRACKER_ERROR_FIRMWARE_NO_RESPONSE);
    k->device.clear_rule(1700);
    // Once the rule is cleared, the same request is answered normally.
    EXPECT_EQ(tracker_get_device_name(t, name), TRACKER_ERROR_NO_ERROR);
}

}  // namespace
