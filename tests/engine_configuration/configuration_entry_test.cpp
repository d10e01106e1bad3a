// How the configuration, calibration and mode entry points open: a NULL
// device is refused without a line, a failed argument check with one line
// under the entry point's own name, and a call from inside an engine callback
// with one callback refusal line under its name, before any of them reaches
// the device.
#include "configuration_test_support.h"

#include <functional>
#include <string>

using namespace device_test;
using namespace configuration_test;

namespace {

using entry_call = std::function<korvi_error_t(korvi_device_t*)>;

// One entry point under test. name must equal the function name the engine logs, because lines_of
// matches it inside `in function "..."`.
struct entry_row {
    const char* name;
    entry_call valid;    // arguments the entry point accepts
    entry_call invalid;  // arguments its check refuses; empty where it checks none
};

// No-op receivers that give the valid calls a non-null callback, so only the device argument or
// the callback state decides the result.
void ignore_frequency(float, void*) {}
void ignore_name(const char*, void*) {}
void ignore_data(const void*, size_t, void*) {}

// Sixteen bytes, so the valid apply passes the size check. The invalid row passes the same pointer
// with size 0.
const unsigned char kBlob[16] = {};

// The output buffers are static so the capture-less lambdas can point at storage that outlives
// each call, including calls made later from inside a callback. Rows share them: both name getters
// write to the same name buffer. Rows with an empty invalid call are skipped by the argument-check
// test.
std::vector<entry_row> entry_rows() {
    static float frequency;
    static korvi_timesync_t timesync;
    static char name[KORVI_MODE_NAME_SIZE];
    return {
        {"korvi_enumerate_output_frequencies",
         [](korvi_device_t* d) { return korvi_enumerate_output_frequencies(d, ignore_frequency, nullptr); },
         [](korvi_device_t* d) { return korvi_enumerate_output_frequencies(d, nullptr, nullptr); }},
        {"korvi_set_output_frequency", [](korvi_device_t* d) { return korvi_set_output_frequency(d, 60.0f); }, {}},
        {"korvi_get_output_frequency", [](korvi_device_t* d) { return korvi_get_output_frequency(d, &frequency); },
         [](korvi_device_t* d) { return korvi_get_output_frequency(d, nullptr); }},
        {"korvi_calibration_start",
         [](korvi_device_t* d) { return korvi_calibration_start(d, KORVI_ENABLED_EYE_BOTH); },
         {}},
        {"korvi_calibration_stop", [](korvi_device_t* d) { return korvi_calibration_stop(d); }, {}},
        {"korvi_calibration_collect_data_2d",
         [](korvi_device_t* d) { return korvi_calibration_collect_data_2d(d, 0.5f, 0.5f); },
         {}},
        {"korvi_calibration_retrieve",
         [](korvi_device_t* d) { return korvi_calibration_retrieve(d, ignore_data, nullptr); },
         [](korvi_device_t* d) { return korvi_calibration_retrieve(d, nullptr, nullptr); }},
        {"korvi_calibration_apply", [](korvi_device_t* d) { return korvi_calibration_apply(d, kBlob, sizeof kBlob); },
         [](korvi_device_t* d) { return korvi_calibration_apply(d, kBlob, 0); }},
        {"korvi_timesync", [](korvi_device_t* d) { return korvi_timesync(d, &timesync); },
         [](korvi_device_t* d) { return korvi_timesync(d, nullptr); }},
        {"korvi_enumerate_illumination_modes",
         [](korvi_device_t* d) { return korvi_enumerate_illumination_modes(d, ignore_name, nullptr); },
         [](korvi_device_t* d) { return korvi_enumerate_illumination_modes(d, nullptr, nullptr); }},
        {"korvi_set_illumination_mode", [](korvi_device_t* d) { return korvi_set_illumination_mode(d, "Default"); },
         [](korvi_device_t* d) { return korvi_set_illumination_mode(d, nullptr); }},
        {"korvi_get_illumination_mode", [](korvi_device_t* d) { return korvi_get_illumination_mode(d, name); },
         [](korvi_device_t* d) { return korvi_get_illumination_mode(d, nullptr); }},
        {"korvi_enumerate_face_types",
         [](korvi_device_t* d) { return korvi_enumerate_face_types(d, ignore_name, nullptr); },
         [](korvi_device_t* d) { return korvi_enumerate_face_types(d, nullptr, nullptr); }},
        {"korvi_set_face_type", [](korvi_device_t* d) { return korvi_set_face_type(d, "Human"); },
         [](korvi_device_t* d) { return korvi_set_face_type(d, nullptr); }},
        {"korvi_get_face_type", [](korvi_device_t* d) { return korvi_get_face_type(d, name); },
         [](korvi_device_t* d) { return korvi_get_face_type(d, nullptr); }},
        {"korvi_device_clear_callback_buffers",
         [](korvi_device_t* d) { return korvi_device_clear_callback_buffers(d); },
         {}},
        {"korvi_device_reconnect", [](korvi_device_t* d) { return korvi_device_reconnect(d); }, {}},
        {"korvi_update_timesync", [](korvi_device_t* d) { return korvi_update_timesync(d); }, {}},
    };
}

// Lines naming both the error and the entry point.
size_t lines_of(log_capture& log, const char* error, const char* function) {
    // Adds the bool result of the two finds, so each line counts at most once, and only when it
    // holds both the quoted error name and the quoted function name.
    size_t n = 0;
    for (const std::string& line : log.lines()) {
        n += line.find(std::string("\"") + error + "\"") != std::string::npos &&
             line.find(std::string("in function \"") + function + "\"") != std::string::npos;
    }
    return n;
}

// Runs every row's valid call from inside an engine callback, once.
struct inside_callback {
    // Device the rows are run against from inside the callback.
    korvi_device_t* device = nullptr;
    // One result per row, in entry_rows order.
    std::vector<korvi_error_t> results;
    static void receive(const char*, void* user) {
        inside_callback* self = static_cast<inside_callback*>(user);
        // The enumeration may deliver more than one name. Only the first delivery runs the rows,
        // so results ends up with exactly one entry per row.
        if (!self->results.empty()) return;
        for (const entry_row& row : entry_rows()) self->results.push_back(row.valid(self->device));
    }
};

class EntryTest : public device_fixture {};

// For every row, a NULL device returns INVALID_PARAMETER with no engine line. A row's invalid
// arguments on a real device return INVALID_PARAMETER with exactly one line, and that line names
// both the error and the row's function.
TEST_F(EntryTest, NullDeviceSilentBadArgumentLoggedUnderItsName) {
    start("127.0.12.28");
    for (const entry_row& row : entry_rows()) {
        SCOPED_TRACE(row.name);
        log.clear();
        EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, row.valid(nullptr));
        EXPECT_EQ(0u, engine_lines(log));
        if (!row.invalid) continue;
        log.clear();
        EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, row.invalid(device));
        EXPECT_EQ(1u, engine_lines(log));
        EXPECT_EQ(1u, lines_of(log, "KORVI_ERROR_INVALID_PARAMETER", row.name));
    }
}

// Every row called from inside a face-type enumeration callback returns CALLBACK_IN_PROGRESS and
// logs one line under its own name. The total line count equals the row count, so the enclosing
// enumeration logs nothing itself.
TEST_F(EntryTest, CallsFromInsideACallbackRefusedUnderTheirNames) {
    start("127.0.12.29");
    inside_callback inside;
    inside.device = device;
    log.clear();
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_enumerate_face_types(device, inside_callback::receive, &inside));
    const std::vector<entry_row> rows = entry_rows();
    ASSERT_EQ(rows.size(), inside.results.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(KORVI_ERROR_CALLBACK_IN_PROGRESS, inside.results[i]);
        EXPECT_EQ(1u, lines_of(log, "KORVI_ERROR_CALLBACK_IN_PROGRESS", rows[i].name));
    }
    EXPECT_EQ(rows.size(), engine_lines(log));
    // The device was not asked for anything meanwhile: it still answers.
    char face[KORVI_MODE_NAME_SIZE];
    // A normal call after the callback still succeeds, so the refused calls sent the device
    // nothing that upset it.
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_get_face_type(device, face));
}

}  // namespace
