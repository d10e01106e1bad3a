// Every request operation, from one table: the request the device receives,
// each device error status, and a device below each operation's version gate.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tracker_test_support.h"

using namespace tracker_test;

namespace {

// No-op callbacks for the enumerate, retrieve, diagnostics and custom-command calls, so each row's
// outcome is only its request and its return code, whatever the device sends back.
void ignore_type(const tracker_stream_type_t*, void*) {}
void ignore_column(const tracker_stream_type_column_t*, void*) {}
void ignore_data(const void*, uint64_t, void*) {}
void ignore_frequency(float, void*) {}
void ignore_frequencies(uint32_t, uint32_t, void*) {}
void ignore_text(const char*, void*) {}
void ignore_extension(const tracker_extension_t*, void*) {}

// One table entry: a display name for failure messages, the operation number the simulated device
// is queried by, the version gate the third test groups rows by, and the call that issues the
// request.
struct operation_row {
    const char* name;
    uint32_t operation;    // the device operation the request carries
    // Compared by exact equality against each gate in VersionGatesHoldBackRequests, so a row with
    // 0 is never exercised there and only appears in the other two tests.
    uint32_t min_version;  // 0: always sent
    // Takes the tracker under test and returns the library's error code unchanged, so each test
    // can check the code against its own expectation.
    std::function<tracker_error_t(tracker_t*)> call;
};

// One row per operation. The out records are scratch: the state tests check
// what is decoded into them.
std::vector<operation_row> operations() {
    // Static locals keep the out records alive across every call to operations() and let the
    // lambdas reach them without captures; the set rows therefore send back what the preceding get
    // rows decoded (area, lens, eye).
    static tracker_device_info_t info;
    static tracker_device_properties_t properties;
    static tracker_device_status_t status;
    static tracker_capabilities_t capabilities;
    static tracker_track_box_t box;
    static tracker_display_area_t area;
    static tracker_lens_configuration_t lens;
    static tracker_geometry_mounting_t mounting;
    // Shared scratch for every writable-flag, low-blink and frequency getter; later rows overwrite
    // earlier values, which no test reads.
    static uint32_t u32_a, u32_b;
    static float f32;
    // One buffer for the device name, illumination mode and face type getters; 512 bytes is the
    // room each getter is given here.
    static char text[512];
    // Output buffer for get_configuration_key, sized by the library's own key-size constant.
    static unsigned char key[TRACKER_CONFIGURATION_KEY_SIZE];
    static tracker_enabled_eye_t eye;
    // A fixed four-byte payload reused by calibration_apply, send_custom_command and
    // persistent_file_write, with sizeof giving the length 4.
    static const uint8_t bytes[4] = {1, 2, 3, 4};
    // Row order is part of the contract for EveryOperationSendsItsRequestAndSucceeds: calibration
    // rows run start, add, remove, compute, retrieve, apply, clear, stop, then start_ex and stop
    // again, and the persistent-file rows write before they enumerate, read and erase.
    return {
        {"get_device_info", 1420, 0, [](tracker_t* t) { return tracker_get_device_info(t, &info); }},
        {"get_device_properties", 1330, 0x00010004,
         [](tracker_t* t) { return tracker_get_properties(t, &properties); }},
        {"get_device_status", 1490, 0x00010004, [](tracker_t* t) { return tracker_get_status(t, &status); }},
        {"get_capabilities", 1350, 0x00010007, [](tracker_t* t) { return tracker_get_capabilities(t, &capabilities); }},
        {"enumerate_stream_types", 1200, 0,
         [](tracker_t* t) { return tracker_enumerate_stream_types(t, ignore_type, nullptr); }},
        {"enumerate_stream_type_columns", 1210, 0,
         [](tracker_t* t) {
             // Columns are asked for the gaze stream only; any stream id reaching the request is
             // enough for this table.
             return tracker_enumerate_stream_type_columns(t, TRACKER_STREAM_ID_GAZE, ignore_column, nullptr);
         }},
        {"gaze_start", 1220, 0, [](tracker_t* t) { return tracker_gaze_start(t); }},
        {"gaze_stop", 1230, 0, [](tracker_t* t) { return tracker_gaze_stop(t); }},
        {"get_track_box", 1400, 0, [](tracker_t* t) { return tracker_get_track_box(t, &box); }},
        {"get_display_area", 1430, 0, [](tracker_t* t) { return tracker_get_display_area(t, &area); }},
        {"set_display_area", 1440, 0, [](tracker_t* t) { return tracker_set_display_area(t, &area); }},
        {"display_area_writable", 1460, 0x00010001,
         [](tracker_t* t) { return tracker_display_area_writable(t, &u32_a); }},
        {"get_lens_configuration", 1480, 0x00010004,
         [](tracker_t* t) { return tracker_get_lens_configuration(t, &lens); }},
        {"set_lens_configuration", 1470, 0x00010004,
         [](tracker_t* t) { return tracker_set_lens_configuration(t, &lens); }},
        {"lens_configuration_writable", 1485, 0x00010004,
         [](tracker_t* t) { return tracker_lens_configuration_writable(t, &u32_a); }},
        {"calibration_start", 1010, 0, [](tracker_t* t) { return tracker_calibration_start(t); }},
        {"calibration_add_point", 1030, 0, [](tracker_t* t) { return tracker_calibration_add_point(t, 0.5f, 0.5f); }},
        {"calibration_add_point_3d", 1031, 0x00010004,
         [](tracker_t* t) { return tracker_calibration_add_point_3d(t, 0.5f, 0.5f, 600.f); }},
        {"calibration_add_point_per_eye", 1032, 0x00010008,
         [](tracker_t* t) {
             // Adds a per-eye point for the left eye and receives the eye result into the shared
             // static, which the compute_and_apply_per_eye row also writes.
             return tracker_calibration_add_point_per_eye(t, 0.1f, 0.1f, TRACKER_ENABLED_EYE_LEFT, &eye);
         }},
        {"calibration_remove_point", 1080, 0,
         [](tracker_t* t) { return tracker_calibration_remove_point(t, 0.9f, 0.9f); }},
        {"calibration_remove_point_3d", 1081, 0x00010004,
         [](tracker_t* t) { return tracker_calibration_remove_point_3d(t, 0.9f, 0.9f, 1.f); }},
        {"calibration_remove_point_per_eye", 1080, 0x00010008,
         [](tracker_t* t) {
             // Same operation number as calibration_remove_point, so both rows are counted
             // together by request_count and the delta check still passes because each row reads
             // its own baseline.
             return tracker_calibration_remove_point_per_eye(t, 0.9f, 0.9f, TRACKER_ENABLED_EYE_RIGHT);
         }},
        {"calibration_compute_and_apply", 1070, 0,
         [](tracker_t* t) { return tracker_calibration_compute_and_apply(t); }},
        {"calibration_compute_and_apply_per_eye", 1071, 0x00010008,
         [](tracker_t* t) { return tracker_calibration_compute_and_apply_per_eye(t, &eye); }},
        {"calibration_retrieve", 1100, 0,
         [](tracker_t* t) { return tracker_calibration_retrieve(t, ignore_data, nullptr); }},
        {"calibration_apply", 1110, 0, [](tracker_t* t) { return tracker_calibration_apply(t, bytes, sizeof bytes); }},
        {"calibration_clear", 1060, 0, [](tracker_t* t) { return tracker_calibration_clear(t); }},
        {"calibration_stop", 1020, 0, [](tracker_t* t) { return tracker_calibration_stop(t); }},
        {"calibration_start_ex", 1011, 0,
         [](tracker_t* t) { return tracker_calibration_start_ex(t, TRACKER_ENABLED_EYE_LEFT); }},
        {"calibration_stop (again)", 1020, 0, [](tracker_t* t) { return tracker_calibration_stop(t); }},
        {"enumerate_output_frequencies", 1630, 0,
         [](tracker_t* t) { return tracker_enumerate_output_frequencies(t, ignore_frequency, nullptr); }},
        {"set_output_frequency", 1620, 0, [](tracker_t* t) { return tracker_set_output_frequency(t, 120.f); }},
        {"get_output_frequency", 1610, 0, [](tracker_t* t) { return tracker_get_output_frequency(t, &f32); }},
        {"enumerate_frequencies", 1670, 0,
         [](tracker_t* t) { return tracker_enumerate_frequencies(t, ignore_frequencies, nullptr); }},
        {"get_frequencies", 1650, 0, [](tracker_t* t) { return tracker_get_frequencies(t, &u32_a, &u32_b); }},
        {"set_frequencies", 1660, 0, [](tracker_t* t) { return tracker_set_frequencies(t, 250, 30); }},
        {"get_device_name", 1700, 0, [](tracker_t* t) { return tracker_get_device_name(t, text); }},
        {"set_device_name", 1710, 0, [](tracker_t* t) { return tracker_set_device_name(t, "renamed"); }},
        {"get_lowblinkmode", 1920, 0, [](tracker_t* t) { return tracker_get_lowblinkmode(t, &u32_a); }},
        {"set_lowblinkmode", 1930, 0, [](tracker_t* t) { return tracker_set_lowblinkmode(t, 1); }},
        {"get_illumination_mode", 2010, 0, [](tracker_t* t) { return tracker_get_illumination_mode(t, text); }},
        {"set_illumination_mode", 2020, 0, [](tracker_t* t) { return tracker_set_illumination_mode(t, "Dark pupil"); }},
        {"enumerate_illumination_modes", 2030, 0,
         [](tracker_t* t) { return tracker_enumerate_illumination_modes(t, ignore_text, nullptr); }},
        {"get_face_type", 3300, 0, [](tracker_t* t) { return tracker_get_face_type(t, text); }},
        {"set_face_type", 3310, 0, [](tracker_t* t) { return tracker_set_face_type(t, "Monkey"); }},
        {"enumerate_face_types", 3320, 0,
         [](tracker_t* t) { return tracker_enumerate_face_types(t, ignore_text, nullptr); }},
        {"get_geometry_mounting", 2110, 0x00010002,
         [](tracker_t* t) { return tracker_get_geometry_mounting(t, &mounting); }},
        {"enumerate_extensions", 1810, 0,
         [](tracker_t* t) { return tracker_enumerate_extensions(t, ignore_extension, nullptr); }},
        {"enumerate_enabled_extensions", 1820, 0,
         [](tracker_t* t) { return tracker_enumerate_enabled_extensions(t, ignore_extension, nullptr); }},
        {"enable_extension", 1800, 0, [](tracker_t* t) { return tracker_enable_extension(t, 2); }},
        {"send_custom_command", 5000, 0x00010002,
         [](tracker_t* t) { return tracker_send_custom_command(t, bytes, sizeof bytes, ignore_data, nullptr); }},
        {"diagnostics_dump_images", 1500, 0, [](tracker_t* t) { return tracker_diagnostics_dump_images(t, 3, 4); }},
        {"diagnostics_get_data", 1510, 0,
         [](tracker_t* t) { return tracker_diagnostics_get_data(t, 7, ignore_data, nullptr); }},
        {"power_save_activate", 3000, 0x00010003, [](tracker_t* t) { return tracker_power_save_activate(t); }},
        {"power_save_deactivate", 3010, 0x00010003, [](tracker_t* t) { return tracker_power_save_deactivate(t); }},
        {"remote_wake_activate", 3040, 0x00010003, [](tracker_t* t) { return tracker_remote_wake_activate(t); }},
        {"remote_wake_deactivate", 3050, 0x00010003, [](tracker_t* t) { return tracker_remote_wake_deactivate(t); }},
        {"pause_device", 3100, 0x00010004, [](tracker_t* t) { return tracker_pause_device(t); }},
        {"resume_device", 3100, 0x00010004, [](tracker_t* t) { return tracker_resume_device(t); }},
        {"persistent_file_write", 3070, 0x00010004,
         [](tracker_t* t) { return tracker_persistent_file_write(t, "file", bytes, sizeof bytes); }},
        {"persistent_file_enumerate", 3060, 0x00010004,
         [](tracker_t* t) { return tracker_persistent_file_enumerate(t, ignore_text, nullptr); }},
        {"persistent_file_read", 3080, 0x00010004,
         [](tracker_t* t) { return tracker_persistent_file_read(t, "file", ignore_data, nullptr); }},
        {"persistent_file_erase", 3090, 0x00010004,
         [](tracker_t* t) { return tracker_persistent_file_erase(t, "file"); }},
        {"get_configuration_key", 1310, 0,
         [](tracker_t* t) { return tracker_get_configuration_key(t, key, "sim.key"); }},
        {"get_combined_gaze_factor", 3170, 0x00010007,
         [](tracker_t* t) { return tracker_get_combined_gaze_factor(t, &eye); }},
        {"set_combined_gaze_factor", 3160, 0x00010007,
         [](tracker_t* t) { return tracker_set_combined_gaze_factor(t, TRACKER_ENABLED_EYE_RIGHT); }},
    };
}

// Against a device at the highest version every operation succeeds in turn
// (the rows run in an order the device's state accepts) and sends exactly
// one request of its operation, on the connection the tracker opened.
TEST(TrackerRequestsTable, EveryOperationSendsItsRequestAndSucceeds) {
    connected k(network("127.0.2.1"));
    ASSERT_TRUE(k.started);
    // The tracker must be created before any row runs; every row's call takes k.tracker.
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    for (const operation_row& row : operations()) {
        // Reads the count before each call rather than expecting a fixed total, because some
        // operation numbers occur in more than one row (1020 for both calibration_stop rows, 1080
        // and 3100 twice each), so only the increase of one per call is meaningful.
        const size_t before = k.device.request_count(row.operation);
        EXPECT_EQ(row.call(k.tracker), TRACKER_ERROR_NO_ERROR) << row.name;
        EXPECT_EQ(k.device.request_count(row.operation), before + 1) << row.name;
        // requests() returns the received packets in arrival order, so back() is the request this
        // row just caused.
        const std::vector<sim::received_t> seen = k.device.requests();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().packet.operation, row.operation) << row.name;
        EXPECT_EQ(seen.back().packet.kind, uint32_t(sim::KIND_REQUEST)) << row.name;
        // Every request is expected on connection 1, the one opened by create(), so no operation
        // may open a second connection.
        EXPECT_EQ(seen.back().connection, 1) << row.name;
    }
}

// Each device status reaches the caller as the parser error table maps it,
// whatever the operation; the connection stays usable afterwards.
TEST(TrackerRequestsTable, EveryOperationReportsDeviceErrors) {
    connected k(network("127.0.2.2"));
    ASSERT_TRUE(k.started);
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    // Four device status codes paired with the error each must become; the same mapping is
    // expected for every row, regardless of operation.
    const struct {
        uint32_t status;
        tracker_error_t expected;
    } statuses[] = {
        {0x20000500, TRACKER_ERROR_NOT_SUPPORTED},
        {0x20000502, TRACKER_ERROR_OPERATION_FAILED},
        {0x20000508, TRACKER_ERROR_BAD_STATE},
        {0x20000509, TRACKER_ERROR_INVALID_PARAMETER},
    };
    for (const operation_row& row : operations()) {
        for (const auto& s : statuses) {
            // Installs a rule for this operation answering with the given status and an empty
            // value list; the next iteration replaces it, so each status is tried once per row.
            k.device.set_rule(row.operation, {true, s.status, sim::fields()});
            EXPECT_EQ(row.call(k.tracker), s.expected) << row.name << " status " << std::hex << s.status;
        }
        // Cleared only after all four statuses, so the next row and the final device-info call get
        // the device's normal answers.
        k.device.clear_rule(row.operation);
    }
    // A plain request after 4 × rows failed calls shows the error answers did not break the
    // connection or leave the tracker in a failed state.
    tracker_device_info_t info;
    EXPECT_EQ(tracker_get_device_info(k.tracker, &info), TRACKER_ERROR_NO_ERROR);
}

// A device one version below an operation's gate never sees its request;
// the operation answers NOT_SUPPORTED without a log line. At the gate
// itself the request goes out.
TEST(TrackerRequestsTable, VersionGatesHoldBackRequests) {
    // These six values are exactly the distinct non-zero min_version entries in the table, so
    // every gated row is checked once below and once at its gate.
    const uint32_t gates[] = {0x00010001, 0x00010002, 0x00010003, 0x00010004, 0x00010007, 0x00010008};
    int address = 10;
    for (uint32_t gate : gates) {
        // For gate 0x00010004 this builds one device capped at 0x00010003 and one at 0x00010004;
        // the gate value is never below 1 here, so gate - 1 cannot wrap.
        for (uint32_t version : {gate - 1, gate}) {
            const std::string ip = "127.0.2." + std::to_string(address++);
            sim::options o = network(ip.c_str());
            // Caps the version the simulated device reports; every other option is left as
            // network() set it.
            o.max_version = version;
            connected k(o);
            ASSERT_TRUE(k.started) << ip;
            ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
            for (const operation_row& row : operations()) {
                // Rows gated at another version are skipped, so each device only exercises the
                // operations whose gate it sits just below or on.
                if (row.min_version != gate) continue;
                const size_t before = k.device.request_count(row.operation);
                // The log size is taken before the call so the check below proves the refusal
                // wrote no log line at all.
                const size_t lines = k.log.size();
                const tracker_error_t result = row.call(k.tracker);
                // Below the gate the refusal must happen in the library: the result is
                // NOT_SUPPORTED, the device's count is unchanged and the log is the same size.
                if (version < gate) {
                    EXPECT_EQ(result, TRACKER_ERROR_NOT_SUPPORTED) << row.name << std::hex << " v" << version;
                    EXPECT_EQ(k.device.request_count(row.operation), before) << row.name;
                    EXPECT_EQ(k.log.size(), lines) << row.name;
                } else {
                    // At the gate only the request's arrival is checked; the result code is not
                    // asserted, since these rows run on a fresh device outside the order the first
                    // test relies on.
                    EXPECT_EQ(k.device.request_count(row.operation), before + 1) << row.name;
                }
            }
        }
    }
}

// A response whose values do not match the operation's shape fails the call
// with INTERNAL, logged, and leaves the caller's record as it was.
TEST(TrackerRequestsTable, MalformedResponsesLeaveRecordsUntouched) {
    connected k(network("127.0.2.3"));
    ASSERT_TRUE(k.started);
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    // Two u32 values, a shape that neither get_display_area nor get_device_name is given here as a
    // well-formed answer.
    const sim::fields wrong = sim::fields().u32(7).u32(8);
    tracker_display_area_t area;
    // Filling with 0x5A and keeping a copy makes any partial write visible to the byte comparison
    // below, including padding.
    memset(&area, 0x5A, sizeof area);
    tracker_display_area_t untouched = area;
    // Operation 1430 is get_display_area per the table; status 0 means the call cannot fail for a
    // device-status reason, only for the values.
    k.device.set_rule(1430, {true, 0, wrong});
    EXPECT_EQ(tracker_get_display_area(k.tracker, &area), TRACKER_ERROR_INTERNAL);
    EXPECT_EQ(memcmp(&area, &untouched, sizeof area), 0);
    // At least one log line must name the operation, so the INTERNAL failure is reported, not only
    // returned.
    EXPECT_GE(k.log.count_containing("get_display_area"), 1u);

    // The buffer starts as "kept" so the string check shows the getter wrote nothing, not even a
    // terminator, when the answer for 1700 is malformed.
    char name[TRACKER_DEVICE_NAME_SIZE] = "kept";
    k.device.set_rule(1700, {true, 0, wrong});
    EXPECT_EQ(tracker_get_device_name(k.tracker, name), TRACKER_ERROR_INTERNAL);
    EXPECT_STREQ(name, "kept");

    // A properties item with a flag that is neither "true" nor "false" fails
    // the call before anything reaches the caller's record.
    tracker_device_properties_t properties;
    // Zeroing first gives known values for the present flag and text, so any decoding of the first
    // item before the bad flag would show up.
    memset(&properties, 0, sizeof properties);
    // The first item is well formed and the second carries the bad flag, so passing needs the
    // whole response checked before any field is copied.
    k.device.set_rule(1330, {true, 0, sim::fields().key_value(0, "written?").key_value(1, "maybe")});
    EXPECT_EQ(tracker_get_properties(k.tracker, &properties), TRACKER_ERROR_INTERNAL);
    // Both the present flag and the text stay as zeroed, proving the first item was not written.
    EXPECT_EQ(properties.text_0_present, 0u);
    EXPECT_STREQ(properties.text_0, "");
}

}  // namespace
