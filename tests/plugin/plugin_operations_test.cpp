// Forwarding the tracker's operations to the library's entry points: every
// operation reaches its own entry point with its arguments unchanged, missing
// entry points and the operations the tracker answers itself give
// TRACKER_ERROR_NOT_SUPPORTED, and the library's answers pass through.
#include <string.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "plugin_records.h"
#include "plugin_test_support.h"

namespace plugin_test {
namespace {

// Arguments handed to the operations; their addresses show up in the calls.
struct arguments_t {
    // Holds one field per argument type, so every pointer argument has its own fixed address that
    // the expected entry-call text can spell out.
    tracker_device_info_t info;
    tracker_device_properties_t properties;
    tracker_device_status_t status;
    tracker_capabilities_t capabilities;
    tracker_track_box_t box;
    tracker_display_area_t area;
    tracker_lens_configuration_t lens;
    tracker_timesync_t timesync;
    tracker_geometry_mounting_t mounting;
    tracker_transports_t transports;
    tracker_enabled_eye_t eye;
    uint32_t first;
    uint32_t second;
    float frequency;
    char name[TRACKER_DEVICE_NAME_SIZE];
    char mode[TRACKER_MODE_NAME_SIZE];
    unsigned char key[TRACKER_CONFIGURATION_KEY_SIZE];
    unsigned char blob[64];
    int user;
};
// A global, so its addresses stay the same between building the expected texts and making the
// calls.
arguments_t a;
// The user pointer passed to every operation that takes a callback; it must appear unchanged in
// the library's recorded call.
void* const user = &a.user;

// These callbacks do nothing; only their addresses matter, rendered by F in the expected texts.
void on_stream_type(const tracker_stream_type_t*, void*) {}
void on_column(const tracker_stream_type_column_t*, void*) {}
void on_data(const void*, uint64_t, void*) {}
void on_frequencies(uint32_t, uint32_t, void*) {}
void on_text(const char*, void*) {}
void on_extension(const tracker_extension_t*, void*) {}

// Collects the frequencies that on_frequency receives; a test must clear it before it enumerates.
std::vector<float> frequencies_seen;
void on_frequency(float frequency, void*) { frequencies_seen.push_back(frequency); }

int reconnections = 0;
// Counts how often on_reconnected runs; it always answers success.
tracker_error_t on_reconnected(tracker_t*, void*) {
    ++reconnections;
    return TRACKER_ERROR_NO_ERROR;
}

// P and F turn an address or a function into text in the same form the full library uses when it
// records a call.
std::string P(const void* address) { return address_text(address); }
template <typename Function>
std::string F(Function function) {
    return function_text(function);
}

// One forwarded operation: its name as it appears in TRACKER_OPERATIONS, a call through the
// tracker API, and the text the full library records for the resulting entry-point call.
struct operation_case {
    std::string operation;
    std::function<tracker_error_t(tracker_t*)> call;
    std::string entry_call;  // as the full library records it
};

// Stringizes the operation name and wraps the call in a captureless lambda whose parameter is
// named t, so call_expression must refer to the tracker as t.
#define OP(operation, call_expression, entry_arguments)                            \
    operation_case {                                                               \
#operation, [](tracker_t * t) { return call_expression; }, entry_arguments \
    }
// For operations without arguments. For example, OP0(gaze_start, tracker_gaze_start) calls
// tracker_gaze_start(t) and expects the text "custom_gaze_start()".
#define OP0(operation, function) OP(operation, function(t), "custom_" #operation "()")

// The table is rebuilt on each call, so every test gets fresh std::function objects.
std::vector<operation_case> forwarded_operations() {
    // The shared ending for operations that take on_data and the user pointer.
    const std::string receiver_args = F(on_data) + "," + P(user);
    // The floats are exact in binary (0.25, -1.5, 0.0625, 120.5), so their printed form is
    // predictable. 5000000000 and 4000000000 are beyond 32-bit signed range, so a narrowed value
    // would show in the text. Enum arguments appear as numbers, such as 8 for the
    // diagnostics-image stream and 2 for the right eye.
    return {
        OP(get_device_info, tracker_get_device_info(t, &a.info), "custom_get_device_info(" + P(&a.info) + ")"),
        OP(get_device_properties, tracker_get_properties(t, &a.properties),
           "custom_get_device_properties(" + P(&a.properties) + ")"),
        OP(get_device_status, tracker_get_status(t, &a.status), "custom_get_device_status(" + P(&a.status) + ")"),
        OP(get_capabilities, tracker_get_capabilities(t, &a.capabilities),
           "custom_get_capabilities(" + P(&a.capabilities) + ")"),
        OP(get_device_protocol_version, tracker_get_protocol_version(t, &a.first),
           "custom_get_device_protocol_version(" + P(&a.first) + ")"),
        OP(enumerate_stream_types, tracker_enumerate_stream_types(t, on_stream_type, user),
           "custom_enumerate_stream_types(" + F(on_stream_type) + "," + P(user) + ")"),
        OP(enumerate_stream_type_columns,
           tracker_enumerate_stream_type_columns(t, TRACKER_STREAM_ID_DIAGNOSTICS_IMAGE, on_column, user),
           "custom_enumerate_stream_type_columns(8," + F(on_column) + "," + P(user) + ")"),
        OP0(gaze_start, tracker_gaze_start),
        OP0(gaze_stop, tracker_gaze_stop),
        OP0(presence_start, tracker_presence_start),
        OP0(presence_stop, tracker_presence_stop),
        OP0(image_start, tracker_image_start),
        OP0(image_stop, tracker_image_stop),
        OP0(clean_ir_start, tracker_clean_ir_start),
        OP0(clean_ir_stop, tracker_clean_ir_stop),
        OP0(wearable_start, tracker_wearable_start),
        OP0(wearable_stop, tracker_wearable_stop),
        OP0(diagnostics_image_start, tracker_diagnostics_image_start),
        OP0(diagnostics_image_stop, tracker_diagnostics_image_stop),
        OP0(digital_syncport_data_start, tracker_digital_syncport_data_start),
        OP0(digital_syncport_data_stop, tracker_digital_syncport_data_stop),
        OP0(head_pose_start, tracker_head_pose_start),
        OP0(head_pose_stop, tracker_head_pose_stop),
        // The custom stream's operations keep their own names as entry points.
        OP(custom_stream_start, tracker_custom_stream_start(t), "custom_stream_start()"),
        OP(custom_stream_stop, tracker_custom_stream_stop(t), "custom_stream_stop()"),
        OP(get_track_box, tracker_get_track_box(t, &a.box), "custom_get_track_box(" + P(&a.box) + ")"),
        OP(get_display_area, tracker_get_display_area(t, &a.area), "custom_get_display_area(" + P(&a.area) + ")"),
        OP(set_display_area, tracker_set_display_area(t, &a.area), "custom_set_display_area(" + P(&a.area) + ")"),
        OP(display_area_writable, tracker_display_area_writable(t, &a.first),
           "custom_display_area_writable(" + P(&a.first) + ")"),
        OP(get_lens_configuration, tracker_get_lens_configuration(t, &a.lens),
           "custom_get_lens_configuration(" + P(&a.lens) + ")"),
        OP(set_lens_configuration, tracker_set_lens_configuration(t, &a.lens),
           "custom_set_lens_configuration(" + P(&a.lens) + ")"),
        OP(lens_configuration_writable, tracker_lens_configuration_writable(t, &a.second),
           "custom_lens_configuration_writable(" + P(&a.second) + ")"),
        OP0(calibration_start, tracker_calibration_start),
        OP(calibration_add_point, tracker_calibration_add_point(t, 0.25f, -1.5f),
           "custom_calibration_add_point(0.25,-1.5)"),
        OP(calibration_add_point_3d, tracker_calibration_add_point_3d(t, 0.5f, 0.125f, 650.0f),
           "custom_calibration_add_point_3d(0.5,0.125,650)"),
        OP(calibration_remove_point, tracker_calibration_remove_point(t, 0.75f, 0.0625f),
           "custom_calibration_remove_point(0.75,0.0625)"),
        OP(calibration_remove_point_3d, tracker_calibration_remove_point_3d(t, -2.5f, 3.75f, 10.0f),
           "custom_calibration_remove_point_3d(-2.5,3.75,10)"),
        OP0(calibration_clear, tracker_calibration_clear),
        OP0(calibration_compute_and_apply, tracker_calibration_compute_and_apply),
        OP(calibration_compute_and_apply_per_eye, tracker_calibration_compute_and_apply_per_eye(t, &a.eye),
           "custom_calibration_compute_and_apply_per_eye(" + P(&a.eye) + ")"),
        OP0(calibration_stop, tracker_calibration_stop),
        OP(calibration_apply, tracker_calibration_apply(t, a.blob, 5000000000ull),
           "custom_calibration_apply(" + P(a.blob) + ",5000000000)"),
        OP(calibration_retrieve, tracker_calibration_retrieve(t, on_data, user),
           "custom_calibration_retrieve(" + receiver_args + ")"),
        OP(timesync, tracker_timesync(t, &a.timesync), "custom_timesync(" + P(&a.timesync) + ")"),
        OP(enumerate_output_frequencies, tracker_enumerate_output_frequencies(t, on_frequency, user),
           "custom_enumerate_output_frequencies(" + F(on_frequency) + "," + P(user) + ")"),
        OP(set_output_frequency, tracker_set_output_frequency(t, 120.5f), "custom_set_output_frequency(120.5)"),
        OP(get_output_frequency, tracker_get_output_frequency(t, &a.frequency),
           "custom_get_output_frequency(" + P(&a.frequency) + ")"),
        OP(enumerate_frequencies, tracker_enumerate_frequencies(t, on_frequencies, user),
           "custom_enumerate_frequencies(" + F(on_frequencies) + "," + P(user) + ")"),
        OP(get_frequencies, tracker_get_frequencies(t, &a.first, &a.second),
           "custom_get_frequencies(" + P(&a.first) + "," + P(&a.second) + ")"),
        OP(set_frequencies, tracker_set_frequencies(t, 60, 4000000000u), "custom_set_frequencies(60,4000000000)"),
        OP(get_device_name, tracker_get_device_name(t, a.name), "custom_get_device_name(" + P(a.name) + ")"),
        OP(set_device_name, tracker_set_device_name(t, "Lab tracker 3"), "custom_set_device_name(\"Lab tracker 3\")"),
        OP(get_lowblinkmode, tracker_get_lowblinkmode(t, &a.first), "custom_get_lowblinkmode(" + P(&a.first) + ")"),
        OP(set_lowblinkmode, tracker_set_lowblinkmode(t, 1), "custom_set_lowblinkmode(1)"),
        OP(get_illumination_mode, tracker_get_illumination_mode(t, a.mode),
           "custom_get_illumination_mode(" + P(a.mode) + ")"),
        OP(set_illumination_mode, tracker_set_illumination_mode(t, "Bright"),
           "custom_set_illumination_mode(\"Bright\")"),
        OP(enumerate_illumination_modes, tracker_enumerate_illumination_modes(t, on_text, user),
           "custom_enumerate_illumination_modes(" + F(on_text) + "," + P(user) + ")"),
        OP(get_face_type, tracker_get_face_type(t, a.mode), "custom_get_face_type(" + P(a.mode) + ")"),
        OP(set_face_type, tracker_set_face_type(t, "Human"), "custom_set_face_type(\"Human\")"),
        OP(enumerate_face_types, tracker_enumerate_face_types(t, on_text, user),
           "custom_enumerate_face_types(" + F(on_text) + "," + P(user) + ")"),
        OP(get_geometry_mounting, tracker_get_geometry_mounting(t, &a.mounting),
           "custom_get_geometry_mounting(" + P(&a.mounting) + ")"),
        OP(enumerate_extensions, tracker_enumerate_extensions(t, on_extension, user),
           "custom_enumerate_extensions(" + F(on_extension) + "," + P(user) + ")"),
        OP(enumerate_enabled_extensions, tracker_enumerate_enabled_extensions(t, on_extension, user),
           "custom_enumerate_enabled_extensions(" + F(on_extension) + "," + P(user) + ")"),
        OP(enable_extension, tracker_enable_extension(t, 77), "custom_enable_extension(77)"),
        OP(send_custom_command, tracker_send_custom_command(t, a.blob, 17, on_data, user),
           "custom_send_custom_command(" + P(a.blob) + ",17," + receiver_args + ")"),
        OP(diagnostics_dump_images, tracker_diagnostics_dump_images(t, -3, 9), "custom_diagnostics_dump_images(-3,9)"),
        OP(diagnostics_get_data, tracker_diagnostics_get_data(t, 5, on_data, user),
           "custom_diagnostics_get_data(5," + receiver_args + ")"),
        OP0(process_data, tracker_process_data),
        OP(reconnect, tracker_reconnect(t, on_reconnected, user),
           "custom_reconnect(" + F(on_reconnected) + "," + P(user) + ")"),
        OP0(power_save_activate, tracker_power_save_activate),
        OP0(power_save_deactivate, tracker_power_save_deactivate),
        OP0(remote_wake_activate, tracker_remote_wake_activate),
        OP0(remote_wake_deactivate, tracker_remote_wake_deactivate),
        OP0(pause_device, tracker_pause_device),
        OP0(resume_device, tracker_resume_device),
        OP(persistent_file_read, tracker_persistent_file_read(t, "calib.bin", on_data, user),
           "custom_persistent_file_read(\"calib.bin\"," + receiver_args + ")"),
        OP(persistent_file_write, tracker_persistent_file_write(t, "calib.bin", a.blob, 33),
           "custom_persistent_file_write(\"calib.bin\"," + P(a.blob) + ",33)"),
        OP(persistent_file_erase, tracker_persistent_file_erase(t, "old.bin"),
           "custom_persistent_file_erase(\"old.bin\")"),
        OP(get_combined_gaze_factor, tracker_get_combined_gaze_factor(t, &a.eye),
           "custom_get_combined_gaze_factor(" + P(&a.eye) + ")"),
        OP(set_combined_gaze_factor, tracker_set_combined_gaze_factor(t, TRACKER_ENABLED_EYE_RIGHT),
           "custom_set_combined_gaze_factor(2)"),
    };
}

// An operation the tracker answers itself; logged says whether that answer also writes a failure
// line.
struct answered_case {
    operation_case operation;
    bool logged;
};

// Operations the tracker answers without asking the library.
std::vector<answered_case> answered_operations() {
    // The expected entry-call texts are empty because these calls never reach the library.
    return {
        {OP(calibration_start_ex, tracker_calibration_start_ex(t, TRACKER_ENABLED_EYE_LEFT), ""), true},
        {OP(calibration_add_point_per_eye,
            tracker_calibration_add_point_per_eye(t, 0.5f, 0.5f, TRACKER_ENABLED_EYE_BOTH, &a.eye), ""),
         true},
        {OP(calibration_remove_point_per_eye,
            tracker_calibration_remove_point_per_eye(t, 0.5f, 0.5f, TRACKER_ENABLED_EYE_LEFT), ""),
         true},
        {OP(persistent_file_enumerate, tracker_persistent_file_enumerate(t, on_text, user), ""), true},
        {OP(get_configuration_key, tracker_get_configuration_key(t, a.key, "key"), ""), true},
        // No transports to lend; the engine then waits with wait_for_data.
        {OP(acquire_transports, tracker_acquire_transports(t, &a.transports), ""), false},
        {OP(release_transports, tracker_release_transports(t), ""), false},
    };
}

#undef OP
#undef OP0

using plugin_operations = plugin_fixture;

// Every operation of the interface is either forwarded or answered by the
// tracker (wait_for_data has tests of its own): none is forgotten.
TEST(plugin_operation_table, covers_every_operation) {
    // Collects every operation name by expanding TRACKER_OPERATIONS with a row macro that keeps
    // only the stringized first column.
    std::set<std::string> all = {
#define NAME_ROW(operation, function, parameters, arguments) #operation,
        TRACKER_OPERATIONS(NAME_ROW)
#undef NAME_ROW
    };
    // A multiset, so an operation listed twice still counts twice. wait_for_data is added up front
    // because it is tested elsewhere.
    std::multiset<std::string> covered = {"wait_for_data"};
    for (const operation_case& c : forwarded_operations()) covered.insert(c.operation);
    for (const answered_case& c : answered_operations()) covered.insert(c.operation.operation);
    // Set equality catches operations that are missing or unknown; the size check below also
    // catches duplicates.
    EXPECT_EQ(all, std::set<std::string>(covered.begin(), covered.end()));
    EXPECT_EQ(all.size(), covered.size());
    // 80 entry points besides custom_initialize and custom_terminate.
    EXPECT_EQ(80u, forwarded_operations().size());
}

// Each call must raise the library's call counter by exactly one, and the recorded text must match
// the expected entry call character for character.
TEST_F(plugin_operations, every_operation_reaches_its_entry_point_unchanged) {
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR, start(kFullLibrary));
    for (const operation_case& c : forwarded_operations()) {
        SCOPED_TRACE(c.operation);
        const uint32_t calls = load(control().calls);
        EXPECT_EQ(TRACKER_ERROR_NO_ERROR, c.call(tracker_));
        EXPECT_EQ(calls + 1, load(control().calls));
        EXPECT_EQ(c.entry_call, std::string(control().last_call));
    }
    EXPECT_EQ(0u, load(control().wrong_blocks));
    EXPECT_TRUE(log_.lines().empty());
}

// The minimal library has none of these entry points. Each call must give
// TRACKER_ERROR_NOT_SUPPORTED and log one line at level 0 with code 2 and the operation's name.
TEST_F(plugin_operations, missing_entry_points_answer_not_supported) {
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR, start(kMinimalLibrary));
    for (const operation_case& c : forwarded_operations()) {
        SCOPED_TRACE(c.operation);
        log_.clear();
        EXPECT_EQ(TRACKER_ERROR_NOT_SUPPORTED, c.call(tracker_));
        const auto lines = log_.lines();
        ASSERT_EQ(1u, lines.size());
        EXPECT_TRUE(is_failure_line(lines[0], "TRACKER_ERROR_NOT_SUPPORTED", 2, c.operation)) << lines[0];
        EXPECT_EQ(std::vector<int>{0}, log_.levels());
    }
}

// These operations must give TRACKER_ERROR_NOT_SUPPORTED, logging a failure line only where logged
// is set.
TEST_F(plugin_operations, tracker_answers_some_operations_without_the_library) {
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR, start(kFullLibrary));
    for (const answered_case& c : answered_operations()) {
        SCOPED_TRACE(c.operation.operation);
        log_.clear();
        EXPECT_EQ(TRACKER_ERROR_NOT_SUPPORTED, c.operation.call(tracker_));
        const auto lines = log_.lines();
        if (c.logged) {
            ASSERT_EQ(1u, lines.size());
            EXPECT_TRUE(is_failure_line(lines[0], "TRACKER_ERROR_NOT_SUPPORTED", 2, c.operation.operation)) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
    // The library exports entry points of these names; none was called.
    EXPECT_EQ(0u, load(control().calls));
}

// operation_result makes the full library's entry points return the given code. 42 and 0x10000 lie
// outside the named errors, so they are logged as undefined with their hex value.
TEST_F(plugin_operations, library_errors_pass_through_unchanged) {
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR, start(kFullLibrary));
    const struct {
        int32_t code;
        const char* name;
    } cases[] = {
        {7, "TRACKER_ERROR_OPERATION_FAILED"},
        {10, "TRACKER_ERROR_TOO_MANY_SUBSCRIBERS"},
        {42, "Undefined tracker error (0x2a)."},
        {0x10000, "Undefined tracker error (0x10000)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        control().operation_result = c.code;
        log_.clear();
        // An operation without arguments and one with an out-pointer. Compared
        // as numbers: most codes lie outside the error enumeration's values.
        EXPECT_EQ(c.code, int(tracker_gaze_start(tracker_)));
        uint32_t writable = 0;
        EXPECT_EQ(c.code, int(tracker_display_area_writable(tracker_, &writable)));
        // The out-value the library wrote still arrives even when the operation reports an error.
        EXPECT_EQ(1u, writable);
        const auto lines = log_.lines();
        ASSERT_EQ(2u, lines.size());
        // The code is passed as unsigned, so 0x10000 stays 65536.
        EXPECT_TRUE(is_failure_line(lines[0], c.name, uint32_t(c.code), "gaze_start")) << lines[0];
        EXPECT_TRUE(is_failure_line(lines[1], c.name, uint32_t(c.code), "display_area_writable")) << lines[1];
    }
}

// Checks that values the full library answers arrive intact in the caller's records.
TEST_F(plugin_operations, device_answers_arrive_in_the_tracker_records) {
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR, start(kFullLibrary));

    tracker_display_area_t area;
    memset(&area, 0, sizeof area);
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR, tracker_get_display_area(tracker_, &area));
    // These are the display-area values the full library reports before anything has been set.
    EXPECT_FLOAT_EQ(0.1f, area.top_left.x);
    EXPECT_FLOAT_EQ(0.3f, area.top_left.z);
    EXPECT_FLOAT_EQ(0.4f, area.top_right.x);
    EXPECT_FLOAT_EQ(0.8f, area.bottom_left.y);
    EXPECT_FLOAT_EQ(0.9f, area.bottom_left.z);

    // The area that is set must read back byte for byte, showing that the library keeps what it
    // was given.
    const tracker_display_area_t changed = {
        {-260.5f, 150.25f, 30.0f}, {260.5f, 150.25f, 30.0f}, {-260.5f, 10.75f, 80.0f}};
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR, tracker_set_display_area(tracker_, &changed));
    memset(&area, 0, sizeof area);
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR, tracker_get_display_area(tracker_, &area));
    EXPECT_EQ(0, memcmp(&changed, &area, sizeof area));

    uint32_t writable = 0;
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR, tracker_display_area_writable(tracker_, &writable));
    EXPECT_EQ(1u, writable);

    frequencies_seen.clear();
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR, tracker_enumerate_output_frequencies(tracker_, on_frequency, user));
    // The three frequencies arrive in this order through the callback.
    EXPECT_EQ((std::vector<float>{60.0f, 120.0f, 250.0f}), frequencies_seen);

    // Time synchronisation: the exchange is returned and also delivered.
    tracker_timesync_t timesync;
    memset(&timesync, 0, sizeof timesync);
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR, tracker_timesync(tracker_, &timesync));
    // tracker_time must lie between the request and response times shifted by
    // PLUG_CLOCK_OFFSET_US. For example, with request 100, response 110 and an offset of 1000, it
    // must fall within 1100 to 1110.
    EXPECT_GT(timesync.system_request_time, 0);
    EXPECT_LE(timesync.system_request_time, timesync.system_response_time);
    EXPECT_GE(timesync.tracker_time, timesync.system_request_time + PLUG_CLOCK_OFFSET_US);
    EXPECT_LE(timesync.tracker_time, timesync.system_response_time + PLUG_CLOCK_OFFSET_US);
    // The same exchange must arrive exactly once, on the timesync receiver, with bytes equal to
    // the returned record.
    const auto receipts = recorder_.receipts();
    ASSERT_EQ(1u, receipts.size());
    EXPECT_EQ(PLUGIN_RECEIVER_TIMESYNC, receipts[0].receiver);
    ASSERT_EQ(sizeof timesync, receipts[0].record.size());
    EXPECT_EQ(0, memcmp(&timesync, receipts[0].record.data(), sizeof timesync));
}

// Records the on-connected callback's calls and the tracker it was given during a reconnect;
// answer is what the callback returns.
struct reconnect_probe {
    int calls = 0;
    tracker_t* tracker = nullptr;
    tracker_error_t answer = TRACKER_ERROR_NO_ERROR;
};

// Fails with TRACKER_ERROR_INTERNAL unless a request made from inside the callback reaches the
// library and returns writable as 1.
tracker_error_t on_connected_again(tracker_t* tracker, void* user) {
    reconnect_probe* probe = static_cast<reconnect_probe*>(user);
    ++probe->calls;
    probe->tracker = tracker;
    // Requests from inside the on-connected step reach the library too.
    uint32_t writable = 0;
    if (tracker_display_area_writable(tracker, &writable) != TRACKER_ERROR_NO_ERROR || writable != 1)
        return TRACKER_ERROR_INTERNAL;
    return probe->answer;
}

// tracker_reconnect must return the callback's answer. A failure logs one line with code 4 and the
// reconnect step; success logs nothing.
TEST_F(plugin_operations, reconnect_runs_the_on_connected_step_through_the_library) {
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR, start(kFullLibrary));
    const struct {
        tracker_error_t answer;
        size_t log_lines;
    } cases[] = {{TRACKER_ERROR_NO_ERROR, 0}, {TRACKER_ERROR_CONNECTION_FAILED, 1}};
    for (const auto& c : cases) {
        // Traces each case by its answer, so a failure names the case it came from.
        SCOPED_TRACE(c.answer);
        log_.clear();
        reconnect_probe probe;
        probe.answer = c.answer;
        EXPECT_EQ(c.answer, tracker_reconnect(tracker_, on_connected_again, &probe));
        EXPECT_EQ(1, probe.calls);
        EXPECT_EQ(tracker_, probe.tracker);
        const auto lines = log_.lines();
        ASSERT_EQ(c.log_lines, lines.size());
        if (c.log_lines) {
            EXPECT_TRUE(is_failure_line(lines[0], "TRACKER_ERROR_CONNECTION_FAILED", 4, "reconnect")) << lines[0];
        }
    }
}

}  // namespace
}  // namespace plugin_test
