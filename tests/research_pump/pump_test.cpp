// The stream pump on an engine device of a simulated eye tracker: delivery,
// one pump per tracker, stopping, a refused thread, and a dead connection
// (reported once per change of status, no spinning). The tracker object's
// properties, the stream-error report and the log are stand-ins
// (standin_tracker.h); each test has its own 127.0.31.x address.

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "korvi_api.h"
#include "korvi_device.h"
#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_stream_errors.h"
#include "korvi_nyr_stream_pump.h"
#include "korvi_nyr_subscriptions.h"
#include "korvi_nyr_time_synchronization.h"
#include "korvi_subscriptions.h"
#include "sim_device.h"
#include "standin_tracker.h"
#include "test_wait.h"
#include "thread_count.h"

namespace {

size_t report_count() { return standin::reports().size(); }
size_t line_count() { return standin::log_lines().size(); }

// The pump thread's own CPU clock: the pump is made through a thread factory
// that notes it before running the pump, so the cost of a dead connection is
// measured on the pump alone, not on the simulator or a sanitizer's threads.
struct pump_clock {
    korvi_threads_function_t function;
    void* argument;
    std::atomic<bool> known{false};
    clockid_t clock{};
};
pump_clock noted_pump;

int noting_trampoline(void*) {
    clockid_t clock;
    if (pthread_getcpuclockid(pthread_self(), &clock) == 0) {
        noted_pump.clock = clock;
        noted_pump.known = true;
    }
    return noted_pump.function(noted_pump.argument);
}

korvi_threads_t* noting_factory(korvi_threads_function_t function, void* argument) {
    noted_pump.known = false;
    noted_pump.function = function;
    noted_pump.argument = argument;
    return korvi_threads_create(noting_trampoline, nullptr);
}

double pump_cpu_seconds() {
    timespec t{};
    clock_gettime(noted_pump.clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::atomic<uint64_t> gaze_samples{0};
void on_gaze(const korvi_gaze_data_t*, void*) { ++gaze_samples; }

KorviNyrEyeTracker* const tracker = reinterpret_cast<KorviNyrEyeTracker*>(0x5000);
KorviNyrEyeTracker* const other_tracker = reinterpret_cast<KorviNyrEyeTracker*>(0x6000);

class Pump : public ::testing::Test {
protected:
    korvi_api_t* api = nullptr;
    korvi_device_t* device = nullptr;
    std::unique_ptr<sim::device> sim_device;
    std::set<int> threads_before;

    void SetUp() override {
        standin::clear_records();
        ASSERT_EQ(stream_pump_initialize(), KORVI_NYR_STATUS_OK);
        ASSERT_EQ(time_synchronization_gaze_time_stamps_initialize(), KORVI_NYR_STATUS_OK);
        ASSERT_EQ(korvi_api_create(&api, nullptr, nullptr), KORVI_ERROR_NO_ERROR);
    }
    void TearDown() override {
        stream_pump_terminate();
        stream_pump_set_thread_factory(nullptr);
        if (device != nullptr) {
            korvi_gaze_data_unsubscribe(device);
            korvi_device_destroy(device);
        }
        korvi_api_destroy(api);
        time_synchronization_gaze_time_stamps_terminate();
    }

    void connect(const char* address) {
        sim::options o;
        o.address = address;
        sim_device = std::make_unique<sim::device>(o);
        sim_device->set_stream(1, {true, 200, 0, false});
        ASSERT_TRUE(sim_device->start());
        ASSERT_EQ(korvi_device_create(api, sim_device->url().c_str(), &device), KORVI_ERROR_NO_ERROR);
        ASSERT_EQ(korvi_gaze_data_subscribe(device, on_gaze, nullptr), KORVI_ERROR_NO_ERROR);
        threads_before = thread_ids();
    }

    static bool flowing(uint64_t more = 20) {
        const uint64_t start = gaze_samples.load();
        return wait_until([&] { return gaze_samples.load() >= start + more; });
    }
};

TEST_F(Pump, MissingArgumentsAreRefused) {
    korvi_device_t* const some_device = reinterpret_cast<korvi_device_t*>(0x7000);
    EXPECT_EQ(stream_pump_start(nullptr, some_device), KORVI_NYR_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(stream_pump_start(tracker, nullptr), KORVI_NYR_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(stream_pump_stop(nullptr), KORVI_NYR_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(stream_pump_stop(tracker), KORVI_NYR_STATUS_OK);  // none running
    EXPECT_EQ(stream_pump_count(), 0u);
}

// One pump per tracker: a second start replaces the first; stopping joins
// the thread.
TEST_F(Pump, DeliversAndKeepsOnePumpPerTracker) {
    connect("127.0.31.30");
    ASSERT_EQ(stream_pump_start(tracker, device), KORVI_NYR_STATUS_OK);
    ASSERT_TRUE(flowing());
    ASSERT_EQ(stream_pump_start(tracker, device), KORVI_NYR_STATUS_OK);
    ASSERT_TRUE(flowing());
    EXPECT_EQ(stream_pump_count(), 1u);
    EXPECT_EQ(threads_not_in(threads_before), 1);
    EXPECT_EQ(stream_pump_stop(other_tracker), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(stream_pump_count(), 1u);
    EXPECT_EQ(stream_pump_stop(tracker), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(stream_pump_count(), 0u);
    EXPECT_TRUE(only_threads_of(threads_before));
    EXPECT_EQ(report_count(), 0u);
}

TEST_F(Pump, RefusedThreadLeavesNoRecord) {
    connect("127.0.31.31");
    stream_pump_set_thread_factory([](korvi_threads_function_t, void*) -> korvi_threads_t* { return nullptr; });
    EXPECT_EQ(stream_pump_start(tracker, device), KORVI_NYR_STATUS_FATAL_ERROR);
    EXPECT_EQ(stream_pump_count(), 0u);
    stream_pump_set_thread_factory(nullptr);
    EXPECT_EQ(stream_pump_start(tracker, device), KORVI_NYR_STATUS_OK);
    EXPECT_TRUE(flowing());
}

// A dead connection fails every pass at once: one report (source 1) and one
// line while the status stays the same, little CPU; after a success the next
// failure is reported again.
TEST_F(Pump, DeadConnectionIsReportedOncePerChangeWithoutSpinning) {
    connect("127.0.31.32");
    stream_pump_set_thread_factory(noting_factory);
    ASSERT_EQ(stream_pump_start(tracker, device), KORVI_NYR_STATUS_OK);
    ASSERT_TRUE(flowing());
    ASSERT_TRUE(noted_pump.known.load());
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        sim_device->set_refuse_connections(true);
        sim_device->close_connections();
        ASSERT_TRUE(wait_until([&] { return report_count() >= size_t(round); }));
        const size_t lines_at_failure = line_count();
        const double cpu_start = pump_cpu_seconds();
        const auto wall_start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const double cpu = pump_cpu_seconds() - cpu_start;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        EXPECT_LT(cpu / wall, 0.05) << cpu << " s of CPU in " << wall << " s";
        EXPECT_EQ(report_count(), size_t(round));
        EXPECT_EQ(line_count(), lines_at_failure);
        {
            const std::vector<standin::reported_t> reported = standin::reports();
            const std::vector<std::string> lines = standin::log_lines();
            ASSERT_FALSE(reported.empty());
            const standin::reported_t& last = reported.back();
            EXPECT_EQ(last.source, KORVI_NYR_STREAM_ERROR_SOURCE_STREAM_PUMP);
            EXPECT_NE(last.status, KORVI_NYR_STATUS_OK);
            EXPECT_EQ(last.message, "Stream pump failed to process callbacks.");
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back().rfind("Error in stream pump for eye tracker list-address (LIST-SERIAL) Error: ", 0),
                      0u)
                << lines.back();
        }
        // Back: the device reconnects and the stream flows again.
        sim_device->set_refuse_connections(false);
        ASSERT_EQ(korvi_device_reconnect(device), KORVI_ERROR_NO_ERROR);
        ASSERT_TRUE(flowing());
    }
    // Stopping a pump on a dead connection stays prompt.
    sim_device->set_refuse_connections(true);
    sim_device->close_connections();
    EXPECT_EQ(stream_pump_stop(tracker), KORVI_NYR_STATUS_OK);
    EXPECT_TRUE(only_threads_of(threads_before));
}

}  // namespace
