// Starting and stopping plug-in libraries: which libraries are accepted,
// what runs when, and that nothing of a library runs once it is unloaded.
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>

#include "plugin_records.h"
#include "plugin_test_support.h"
#include "tracker_custom.h"

namespace plugin_test {
namespace {

// Records what the on-connected callback saw, so the test can check it after start returns.
// records and wait_for_records let the callback hold the connection step open until that many
// records have arrived. answer is what the callback returns, and so decides whether the connection
// succeeds.
struct connect_probe {
    int calls = 0;
    tracker_t* tracker = nullptr;
    tracker_device_info_t info;
    // Starts as an error value, so a TRACKER_ERROR_NO_ERROR seen later can only come from the
    // device-info call made inside on_connected.
    tracker_error_t info_result = TRACKER_ERROR_INTERNAL;
    size_t wait_for_records = 0;  // records to see arrive before answering
    recorder* records = nullptr;
    tracker_error_t answer = TRACKER_ERROR_NO_ERROR;
};

// Used as the on-connected callback with a connect_probe as its user pointer. It counts the call,
// keeps the tracker it was given, queries device info through that tracker, optionally blocks
// until records arrive, and then returns the probe's answer.
tracker_error_t on_connected(tracker_t* tracker, void* user) {
    connect_probe* probe = static_cast<connect_probe*>(user);
    ++probe->calls;
    probe->tracker = tracker;
    // The engine asks the device about itself from here.
    memset(&probe->info, 0, sizeof probe->info);
    probe->info_result = tracker_get_device_info(tracker, &probe->info);
    // With a recorder set, this blocks until wait_for_records records have been seen. That
    // guarantees the library's thread is actively delivering when the callback returns.
    if (probe->records) probe->records->wait_for(probe->wait_for_records);
    return probe->answer;
}

using plugin_lifecycle = plugin_fixture;

TEST_F(plugin_lifecycle, starts_connects_and_stops_the_library) {
    connect_probe probe;
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR, start(kFullLibrary, on_connected, &probe));
    ASSERT_NE(nullptr, tracker_);
    EXPECT_TRUE(is_loaded(kFullLibrary));
    // initialize_calls is counted by the library's custom_initialize through plugin_count; a value
    // of one means starting the tracker called it exactly once.
    EXPECT_EQ(1, load(control().initialize_calls));

    // The on-connected step ran once, on this tracker, after the library started.
    EXPECT_EQ(1, probe.calls);
    // The callback must have been handed the very tracker that start stored in tracker_.
    EXPECT_EQ(tracker_, probe.tracker);
    EXPECT_EQ(TRACKER_ERROR_NO_ERROR, probe.info_result);
    // The device-info strings must equal the PLUG_ constants, showing the query was answered
    // through the started library.
    EXPECT_STREQ(PLUG_SERIAL_NUMBER, probe.info.serial_number);
    EXPECT_STREQ(PLUG_MODEL, probe.info.model);
    EXPECT_STREQ(PLUG_GENERATION, probe.info.generation);
    EXPECT_STREQ(PLUG_FIRMWARE_VERSION, probe.info.firmware_version);

    stop();
    EXPECT_EQ(1, load(control().terminate_calls));
    // No call into the library may have counted a wrong block.
    EXPECT_EQ(0u, load(control().wrong_blocks));
    EXPECT_FALSE(is_loaded(kFullLibrary));
    // A start and stop that both succeed write nothing to the log.
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(plugin_lifecycle, destroy_stops_the_library_thread_before_unloading) {
    // Gives the full library a period_us of 1000, so its thread delivers records while the test
    // waits.
    control().period_us = 1000;
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR, start(kFullLibrary));
    // Waits for three times the receiver count in records, so the library's thread is known to be
    // running before stop is called.
    ASSERT_TRUE(recorder_.wait_for(3 * PLUGIN_RECEIVER_COUNT));
    EXPECT_EQ(1, load(control().threads_running));

    stop();
    EXPECT_EQ(1, load(control().terminate_calls));
    EXPECT_EQ(0, load(control().threads_running));
    EXPECT_FALSE(is_loaded(kFullLibrary));
    // Snapshots the emitted cycles, sleeps 20 ms (twenty periods of 1000 us) and requires no
    // change: a thread that outlived stop would keep emitting.
    const uint32_t cycles = load(control().cycles_emitted);
    usleep(20000);
    EXPECT_EQ(cycles, load(control().cycles_emitted));
}

// The on-connected step fails while the library's thread is delivering: the
// library must be stopped before its receivers lose the event and before its
// code is unmapped (a thread left running would crash the test).
TEST_F(plugin_lifecycle, failed_connection_step_stops_a_running_library) {
    control().period_us = 1000;
    connect_probe probe;
    probe.records = &recorder_;
    // The callback fails only after two records per receiver have arrived, so the failure happens
    // while the thread is delivering.
    probe.wait_for_records = 2 * PLUGIN_RECEIVER_COUNT;
    probe.answer = TRACKER_ERROR_CONNECTION_FAILED;

    // start hands back the callback's error unchanged.
    EXPECT_EQ(TRACKER_ERROR_CONNECTION_FAILED, start(kFullLibrary, on_connected, &probe));
    // A failed creation leaves no tracker stored in tracker_.
    EXPECT_EQ(nullptr, tracker_);
    EXPECT_EQ(1, probe.calls);
    // At least the awaited number of records arrived, proving the thread was delivering during the
    // failed connection step.
    EXPECT_GE(recorder_.receipts().size(), size_t(2 * PLUGIN_RECEIVER_COUNT));
    EXPECT_EQ(1, load(control().terminate_calls));
    EXPECT_EQ(0, load(control().threads_running));
    EXPECT_FALSE(is_loaded(kFullLibrary));

    const uint32_t cycles = load(control().cycles_emitted);
    usleep(20000);
    EXPECT_EQ(cycles, load(control().cycles_emitted));

    const auto lines = log_.lines();
    ASSERT_FALSE(lines.empty());
    // The first log line must name the error with its code 4 and the initialize step.
    EXPECT_TRUE(is_failure_line(lines[0], "TRACKER_ERROR_CONNECTION_FAILED", 4, "initialize")) << lines[0];
}

// A library whose custom_initialize fails has not started: it is not asked
// to stop, and it is unloaded with the tracker.
TEST_F(plugin_lifecycle, failed_library_start_is_reported_unchanged) {
    // Makes custom_initialize return 42 instead of success.
    control().initialize_result = 42;
    connect_probe probe;
    // Compared as numbers: 42 lies outside the error enumeration's values.
    EXPECT_EQ(42, int(start(kFullLibrary, on_connected, &probe)));
    // The on-connected step never runs when the library's own start fails.
    EXPECT_EQ(0, probe.calls);
    EXPECT_EQ(1, load(control().initialize_calls));
    // A library whose start failed is not asked to terminate.
    EXPECT_EQ(0, load(control().terminate_calls));
    EXPECT_FALSE(is_loaded(kFullLibrary));
    const auto lines = log_.lines();
    ASSERT_FALSE(lines.empty());
    // 42 is 0x2a, so the log names it as an undefined error together with its hex value and the
    // code 42.
    EXPECT_TRUE(is_failure_line(lines[0], "Undefined tracker error (0x2a).", 42, "initialize")) << lines[0];
}

// One library the tracker must refuse. url is passed in the configuration, expected and error_name
// are the result and its logged name, and library, when set, must not stay loaded.
struct refused_case {
    const char* name;
    std::string url;
    tracker_error_t expected;
    const char* error_name;
    const char* library;  // checked to be unloaded afterwards, when set
};

TEST_F(plugin_lifecycle, unusable_libraries_are_refused) {
    const refused_case cases[] = {
        {"missing file", url_of("/nonexistent/korvi/plugin.so"), TRACKER_ERROR_INTERNAL, "TRACKER_ERROR_INTERNAL",
         nullptr},
        {"no custom_initialize", url_of(kNoInitLibrary), TRACKER_ERROR_NOT_SUPPORTED, "TRACKER_ERROR_NOT_SUPPORTED",
         kNoInitLibrary},
        // It could be started but never stopped before unloading.
        {"no custom_terminate", url_of(kInitOnlyLibrary), TRACKER_ERROR_NOT_SUPPORTED, "TRACKER_ERROR_NOT_SUPPORTED",
         kInitOnlyLibrary},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The control and the log are reset for each case, so the counts and the first log line
        // belong to this case alone.
        reset_control();
        log_.clear();
        connect_probe probe;
        tracker_config_t config = recorder_.config(c.url);
        const tracker_custom_log_t log = log_.record();
        // out is preset to a sentinel of 1 so the test can check that a refused creation leaves it
        // untouched.
        tracker_t* out = reinterpret_cast<tracker_t*>(uintptr_t(1));
        EXPECT_EQ(c.expected, tracker_create(&out, &config, nullptr, &log, memory_->bytes, sizeof memory_->bytes,
                                             on_connected, &probe));
        EXPECT_EQ(reinterpret_cast<tracker_t*>(uintptr_t(1)), out);
        EXPECT_EQ(0, probe.calls);
        // No entry point may have run: a refused library is neither started nor stopped.
        EXPECT_EQ(0, load(control().initialize_calls));
        EXPECT_EQ(0, load(control().terminate_calls));
        // The missing-file case has no library that could have been loaded.
        if (c.library) {
            EXPECT_FALSE(is_loaded(c.library));
        }
        const auto lines = log_.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(is_failure_line(lines[0], c.error_name, c.expected, "initialize")) << lines[0];
    }
}

// The class itself, given a configuration directly: records and URL checks.
class plugin_direct : public plugin_fixture {
protected:
    // Builds the tracker_custom_t with placement new in the fixture's memory buffer; TearDown must
    // therefore run its destructor by hand before the base fixture tears down.
    void SetUp() override {
        plugin_fixture::SetUp();
        object_ = new (memory_->bytes) tracker_custom_t();
    }
    void TearDown() override {
        object_->~tracker_custom_t();
        plugin_fixture::TearDown();
    }
    // Points into memory_->bytes; it is never deleted, only destroyed in place.
    tracker_custom_t* object_ = nullptr;
};

TEST_F(plugin_direct, refuses_incomplete_records_and_other_schemes) {
    tracker_custom_log_t log = log_.record();
    // A log record that keeps a context but has no function must be rejected.
    const tracker_custom_log_t log_without_function = {&log_, nullptr};
    // Captureless lambdas convert to plain function pointers, so they can serve as the allocator's
    // two hooks.
    auto allocate = [](void*, size_t size) { return malloc(size); };
    auto release = [](void*, void* memory) { free(memory); };
    // An allocator that supplies only one of its two hooks must be rejected as an invalid
    // parameter.
    const tracker_custom_alloc_t alloc_without_free = {nullptr, allocate, nullptr};
    const tracker_custom_alloc_t alloc_without_malloc = {nullptr, nullptr, release};
    const tracker_custom_alloc_t complete_alloc = {nullptr, allocate, release};
    struct {
        const char* name;
        std::string url;
        const tracker_custom_alloc_t* alloc;
        const tracker_custom_log_t* log;
        tracker_error_t expected;
    } cases[] = {
        {"allocator without free", url_of(kMinimalLibrary), &alloc_without_free, &log, TRACKER_ERROR_INVALID_PARAMETER},
        {"allocator without malloc", url_of(kMinimalLibrary), &alloc_without_malloc, &log,
         TRACKER_ERROR_INVALID_PARAMETER},
        {"log without function", url_of(kMinimalLibrary), nullptr, &log_without_function,
         TRACKER_ERROR_INVALID_PARAMETER},
        {"wire-protocol scheme", std::string("korvi-ktp://") + kMinimalLibrary, &complete_alloc, &log,
         TRACKER_ERROR_INTERNAL},
        {"scheme without its slashes", std::string("korvi-custom:") + kMinimalLibrary, nullptr, &log,
         TRACKER_ERROR_INTERNAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tracker_config_t config = recorder_.config(c.url);
        // Each case must fail before the library is loaded or its custom_initialize called.
        EXPECT_EQ(c.expected, object_->initialize(&config, c.alloc, c.log, nullptr, nullptr));
        EXPECT_EQ(0, load(control().initialize_calls));
        EXPECT_FALSE(is_loaded(kMinimalLibrary));
    }
}

TEST_F(plugin_direct, terminate_failure_is_logged_and_returned) {
    // Makes custom_terminate report TRACKER_ERROR_OPERATION_FAILED.
    control().terminate_result = TRACKER_ERROR_OPERATION_FAILED;
    const tracker_config_t config = recorder_.config(url_of(kMinimalLibrary));
    const tracker_custom_log_t log = log_.record();
    // A null allocator is accepted here, unlike one with a hook missing.
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR, object_->initialize(&config, nullptr, &log, nullptr, nullptr));
    EXPECT_EQ(1, load(control().initialize_calls));

    EXPECT_EQ(TRACKER_ERROR_OPERATION_FAILED, object_->terminate());
    EXPECT_EQ(1, load(control().terminate_calls));
    const auto lines = log_.lines();
    // One failed terminate writes two log lines. Both must name code 7 and the terminate step, and
    // every line must be at level 0.
    ASSERT_EQ(2u, lines.size());
    for (const std::string& line : lines)
        EXPECT_TRUE(is_failure_line(line, "TRACKER_ERROR_OPERATION_FAILED", 7, "terminate")) << line;
    for (int level : log_.levels()) EXPECT_EQ(0, level);

    // Once stopped the tracker has nothing to wait on.
    tracker_time_out_info_t info = {7};
    // info is preset to 7, and wait_for_data after terminate must report TRACKER_ERROR_BAD_STATE.
    EXPECT_EQ(TRACKER_ERROR_BAD_STATE, object_->wait_for_data(1000, &info, nullptr));
}

}  // namespace
}  // namespace plugin_test
