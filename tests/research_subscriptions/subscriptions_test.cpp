// Subscriptions, stream pumps and time synchronisation of the research layer
// against simulated eye trackers, through test-only stream modules. Each test
// uses its own 127.0.31.x address; the program runs in a network namespace of
// its own (the layer's discovery probes the engine service's fixed endpoint).

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_stream_errors.h"
#include "korvi_nyr_stream_pump.h"
#include "korvi_nyr_streams.h"
#include "korvi_nyr_subscriptions.h"
#include "korvi_nyr_time_synchronization.h"
#include "korvi_nyr_trackers_internal.h"
#include "sim_device.h"
#include "test_wait.h"
#include "test_stream_module.h"
#include "thread_count.h"
#include "timesync_packages.h"

namespace {

constexpr uint32_t kStartOperation = 1220;
constexpr uint32_t kGazeStream = 1;
constexpr uint32_t kImageStream = 2;

// What one subscriber saw.
struct receiver {
    std::atomic<uint64_t> samples{0};
    std::mutex mutex;
    std::vector<test_stream::sample_t> kept;
    bool keep = false;
};

void receive(const void* record, void* user_data) {
    receiver* r = static_cast<receiver*>(user_data);
    if (r->keep) {
        std::lock_guard<std::mutex> lock(r->mutex);
        r->kept.push_back(*static_cast<const test_stream::sample_t*>(record));
    }
    ++r->samples;
}
// A second callback of the same module (callbacks are the registry's keys).
void receive_too(const void* record, void* user_data) { receive(record, user_data); }

// Stream errors and log lines the layer delivered.
struct delivered_t {
    std::mutex mutex;
    std::vector<KorviNyrStreamErrorData> errors;
    std::vector<std::string> messages;
    std::vector<std::string> lines;
};
delivered_t delivered;

void on_stream_error(KorviNyrStreamErrorData* error, void*) {
    std::lock_guard<std::mutex> lock(delivered.mutex);
    delivered.errors.push_back(*error);
    delivered.messages.push_back(error->message != nullptr ? error->message : "");
    delivered.errors.back().message = nullptr;
}

void on_log(int64_t, KorviNyrLogSource, int32_t, const char* message) {
    std::lock_guard<std::mutex> lock(delivered.mutex);
    delivered.lines.push_back(message);
}

size_t errors_containing(const std::string& text) {
    std::lock_guard<std::mutex> lock(delivered.mutex);
    size_t n = 0;
    for (const std::string& m : delivered.messages)
        if (m.find(text) != std::string::npos) ++n;
    return n;
}

size_t lines_containing(const std::string& text) {
    std::lock_guard<std::mutex> lock(delivered.mutex);
    size_t n = 0;
    for (const std::string& l : delivered.lines)
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

std::vector<std::string> lines_with(const std::string& text) {
    std::lock_guard<std::mutex> lock(delivered.mutex);
    std::vector<std::string> found;
    for (const std::string& l : delivered.lines)
        if (l.find(text) != std::string::npos) found.push_back(l);
    return found;
}

size_t line_count() {
    std::lock_guard<std::mutex> lock(delivered.mutex);
    return delivered.lines.size();
}

class Subscriptions : public ::testing::Test {
protected:
    std::set<int> threads_before;
    // Callbacks' counters live as long as the fixture: the pump delivers
    // until TearDown has stopped the layer.
    receiver receivers[3];
    timesync_packages packages;

    void SetUp() override {
        // Some runtimes (the thread sanitizer's) add a helper thread of their
        // own at the first thread creation: start and stop once first.
        static const bool warmed = [] {
            korvi_nyr_initialize();
            korvi_nyr_terminate();
            return true;
        }();
        (void)warmed;
        threads_before = thread_ids();
        {
            std::lock_guard<std::mutex> lock(delivered.mutex);
            delivered.errors.clear();
            delivered.messages.clear();
            delivered.lines.clear();
        }
        korvi_nyr_logging_subscribe(on_log);
        ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
        ASSERT_TRUE(test_stream::initialize());
    }
    void TearDown() override {
        korvi_nyr_terminate();
        test_stream::terminate();
        korvi_nyr_logging_unsubscribe();
        stream_pump_set_thread_factory(nullptr);
    }

    static std::unique_ptr<sim::device> start_device(const char* address, double ppm = 0.0, uint32_t gaze_rate = 120) {
        sim::options o;
        o.address = address;
        o.clock_drift_ppm = ppm;
        auto dev = std::make_unique<sim::device>(o);
        dev->set_stream(kGazeStream, {true, gaze_rate, 0, false});
        dev->set_stream(kImageStream, {true, 50, 0, false});
        EXPECT_TRUE(dev->start());
        return dev;
    }

    static KorviNyrEyeTracker* get(const sim::device& dev) {
        KorviNyrEyeTracker* eyetracker = nullptr;
        EXPECT_EQ(korvi_nyr_get_eyetracker(dev.url().c_str(), &eyetracker), KORVI_NYR_STATUS_OK);
        if (eyetracker != nullptr) {
            EXPECT_EQ(korvi_nyr_subscribe_to_stream_errors(eyetracker, on_stream_error, nullptr), KORVI_NYR_STATUS_OK);
        }
        return eyetracker;
    }

    static bool flowing(receiver& r, uint64_t more = 20) {
        const uint64_t start = r.samples.load();
        return wait_until([&] { return r.samples.load() >= start + more; });
    }

    // Converted time stamps follow the simulator's true clock (offset and
    // drift); lookups of the tracker while it streams (each restarts its
    // connection check) raise no time synchronisation error and keep the
    // model.
    void expect_converted_time_stamps_follow_the_device_clock(const char* address, int reply_delay_ms) {
        auto dev = start_device(address, 50.0);
        dev->set_timesync({false, 0, 0, reply_delay_ms});
        KorviNyrEyeTracker* eyetracker = get(*dev);
        ASSERT_NE(eyetracker, nullptr);
        receiver& r = receivers[0];
        r.keep = true;
        ASSERT_EQ(test_stream::subscribe(test_stream::gaze, eyetracker, receive, &r), 0);
        // Every package the model converts with from here on reaches the test.
        ASSERT_EQ(korvi_nyr_subscribe_to_time_synchronization_data(eyetracker, &timesync_packages::take, &packages),
                  KORVI_NYR_STATUS_OK);
        ASSERT_TRUE(wait_until([&] { return packages.count() >= kModelPackagesSeen; }, 60000));
        for (int i = 0; i < 20; ++i) {
            KorviNyrEyeTracker* again = nullptr;
            ASSERT_EQ(korvi_nyr_get_eyetracker(dev->url().c_str(), &again), KORVI_NYR_STATUS_OK);
            ASSERT_EQ(again, eyetracker);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            r.kept.clear();
        }
        ASSERT_TRUE(flowing(r, 60));
        std::vector<test_stream::sample_t> samples;
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            samples = r.kept;
        }
        ASSERT_FALSE(samples.empty());
        double worst = 0;
        for (const auto& s : samples)
            worst = std::max(worst, std::fabs(double(s.system_time_stamp - dev->monotonic_at(s.device_time_stamp))));
        // A package stored just before the last samples, whose delivery may
        // still be on its way here, weighs in on them only as the blend to
        // its line begins.
        const int64_t round_trip = packages.longest_round_trip_us();
        EXPECT_LT(worst, converted_time_stamp_bound_us(round_trip)) << "longest round trip " << round_trip << " us";
        EXPECT_EQ(errors_containing("Failed to synchronize time stamps!"), 0u);
        EXPECT_EQ(lines_containing("Failed to time synchronize"), 0u);
    }
};

// Two callbacks of one module make one engine subscription; a second module
// adds its own and shares the tracker's one pump.
TEST_F(Subscriptions, ModulesShareOnePumpAndSubscribeTheEngineOnce) {
    auto dev = start_device("127.0.31.10");
    KorviNyrEyeTracker* eyetracker = get(*dev);
    ASSERT_NE(eyetracker, nullptr);
    receiver &first = receivers[0], &second = receivers[1], &port = receivers[2];
    ASSERT_EQ(test_stream::subscribe(test_stream::gaze, eyetracker, receive, &first), 0);
    ASSERT_EQ(test_stream::subscribe(test_stream::gaze, eyetracker, receive_too, &second), 0);
    // The same callback again is ignored.
    ASSERT_EQ(test_stream::subscribe(test_stream::gaze, eyetracker, receive, &second), 0);
    ASSERT_TRUE(flowing(first));
    ASSERT_TRUE(flowing(second));
    EXPECT_EQ(test_stream::engine_subscribes(test_stream::gaze), 1);
    EXPECT_EQ(dev->request_count(kStartOperation), 1u);
    EXPECT_EQ(stream_pump_count(), 1u);

    ASSERT_EQ(test_stream::subscribe(test_stream::eye_image, eyetracker, receive, &port), 0);
    ASSERT_TRUE(flowing(port, 5));
    EXPECT_EQ(dev->request_count(kStartOperation), 2u);
    EXPECT_EQ(stream_pump_count(), 1u);
    EXPECT_EQ(time_synchronization_state_count(), 1u);
}

// Removing the last callback of the only module stops the pump and the
// periodic synchronisation; subscribing again starts both anew.
TEST_F(Subscriptions, LastRemovalStopsPumpThenResubscribeStartsIt) {
    auto dev = start_device("127.0.31.11");
    KorviNyrEyeTracker* eyetracker = get(*dev);
    ASSERT_NE(eyetracker, nullptr);
    const std::set<int> idle = thread_ids();
    receiver& r = receivers[0];
    ASSERT_EQ(test_stream::subscribe(test_stream::gaze, eyetracker, receive, &r), 0);
    ASSERT_TRUE(flowing(r));
    EXPECT_EQ(threads_not_in(idle), 1);  // the pump

    ASSERT_EQ(test_stream::unsubscribe(test_stream::gaze, eyetracker, receive), 0);
    ASSERT_TRUE(wait_until([] { return stream_pump_count() == 0 && time_synchronization_state_count() == 0; }));
    EXPECT_EQ(test_stream::engine_unsubscribes(test_stream::gaze), 1);
    EXPECT_TRUE(only_threads_of(idle));
    // The periodic synchronisation went with the pump: no round trips follow.
    const int trips = dev->timesync_requests();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(dev->timesync_requests(), trips);

    const uint64_t before = r.samples.load();
    ASSERT_EQ(test_stream::subscribe(test_stream::gaze, eyetracker, receive, &r), 0);
    ASSERT_TRUE(wait_until([&] { return r.samples.load() > before + 20; }));
    EXPECT_EQ(stream_pump_count(), 1u);
    EXPECT_EQ(time_synchronization_state_count(), 1u);
}

// Subscribed while nobody answers: no engine subscription, no pump. Once the
// device appears the connection check connects and subscribes everything.
TEST_F(Subscriptions, SubscribeWhileUnreachableThenDeviceAppears) {
    KorviNyrEyeTracker* eyetracker = eyetrackercache_create_or_get_by_address("vam-tcp://127.0.31.12");
    ASSERT_NE(eyetracker, nullptr);
    receiver& r = receivers[0];
    ASSERT_EQ(test_stream::subscribe(test_stream::gaze, eyetracker, receive, &r), 0);
    ASSERT_TRUE(wait_until([&] { return eyetracker_get_status(eyetracker) != KORVI_NYR_STATUS_UNINITIALIZED; }));
    EXPECT_NE(eyetracker_get_status(eyetracker), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(stream_pump_count(), 0u);
    EXPECT_EQ(test_stream::engine_subscribes(test_stream::gaze), 0);

    const size_t lines_before = line_count();
    auto dev = start_device("127.0.31.12");
    ASSERT_EQ(dev->url(), "vam-tcp://127.0.31.12");
    ASSERT_TRUE(flowing(r)) << [&] {
        std::lock_guard<std::mutex> lock(delivered.mutex);
        std::string all;
        for (size_t i = lines_before; i < delivered.lines.size(); ++i) all += delivered.lines[i] + "\n";
        return all;
    }();
    EXPECT_EQ(stream_pump_count(), 1u);
    EXPECT_EQ(test_stream::engine_subscribes(test_stream::gaze), 1);
    // The connection subscribes the streams before the check has read the
    // device's identity and set the status: samples can flow a moment
    // before the status says so.
    EXPECT_TRUE(wait_until([&] { return eyetracker_get_status(eyetracker) == KORVI_NYR_STATUS_OK; }));
}

// A closed connection tears pump and engine subscriptions down, keeps the
// items, and the reconnection subscribes them again.
TEST_F(Subscriptions, ConnectionClosesKeepItemsAndResubscribe) {
    auto dev = start_device("127.0.31.13");
    KorviNyrEyeTracker* eyetracker = get(*dev);
    ASSERT_NE(eyetracker, nullptr);
    receiver &r = receivers[0], &port = receivers[1];
    ASSERT_EQ(test_stream::subscribe(test_stream::gaze, eyetracker, receive, &r), 0);
    ASSERT_EQ(test_stream::subscribe(test_stream::eye_image, eyetracker, receive, &port), 0);
    ASSERT_TRUE(flowing(r));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const int connections = dev->connections();
        dev->close_connections();
        ASSERT_TRUE(wait_until([&] { return dev->connections() > connections; }));
        ASSERT_TRUE(wait_until([&] { return test_stream::engine_subscribes(test_stream::gaze) == 1 + round; }));
        ASSERT_TRUE(flowing(r));
        ASSERT_TRUE(flowing(port, 5));
        EXPECT_EQ(test_stream::engine_subscribes(test_stream::eye_image), 1 + round);
        EXPECT_EQ(stream_pump_count(), 1u);
        EXPECT_EQ(time_synchronization_state_count(), 1u);
    }
}

// A dead connection: the pump's failure is reported once (one stream error,
// one line), the pump does not spin while the connection check has not yet
// torn it down, and the log stays short.
TEST_F(Subscriptions, DeadConnectionIsReportedOnceAndCostsLittle) {
    auto dev = start_device("127.0.31.14");
    KorviNyrEyeTracker* eyetracker = get(*dev);
    ASSERT_NE(eyetracker, nullptr);
    receiver& r = receivers[0];
    ASSERT_EQ(test_stream::subscribe(test_stream::gaze, eyetracker, receive, &r), 0);
    ASSERT_TRUE(flowing(r));
    const size_t lines_before = line_count();

    dev->set_refuse_connections(true);
    dev->close_connections();
    // The test's own polling is left out.
    const double cpu_start = process_cpu_seconds() - thread_cpu_seconds();
    const auto window_start = std::chrono::steady_clock::now();
    // The pump sees the dead connection within a pass or two.
    ASSERT_TRUE(wait_until([] { return errors_containing("Stream pump failed to process callbacks.") >= 1; }));
    // Measure until the connection check has torn the pump down (it runs
    // every 2 s), or for 1.5 s, whichever is longer.
    wait_until([] { return stream_pump_count() == 0; });
    while (std::chrono::steady_clock::now() - window_start < std::chrono::milliseconds(1500))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double cpu = process_cpu_seconds() - thread_cpu_seconds() - cpu_start;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - window_start).count();
    // The rest of the process, the layer's other threads reconnecting and the
    // simulator, under the sanitizers too: generous. A spinning pump takes a
    // quarter of a CPU and more; the pump alone is held to 5 % in
    // research_pump_test.
    EXPECT_LT(cpu / wall, idle_cpu_share_limit()) << cpu << " s of CPU in " << wall << " s";
    // One report per change of status: repeated failures with one status are
    // reported once (the status may change while the connection dies).
    const std::vector<std::string> pump_lines = lines_with("Error in stream pump for eye tracker");
    EXPECT_GE(pump_lines.size(), 1u);
    EXPECT_LE(pump_lines.size(), 3u) << [&] {
        std::string all;
        for (const std::string& l : pump_lines) all += l + "\n";
        return all;
    }();
    for (size_t i = 1; i < pump_lines.size(); ++i) EXPECT_NE(pump_lines[i], pump_lines[i - 1]);
    EXPECT_EQ(errors_containing("Stream pump failed to process callbacks."), pump_lines.size());
    // The engine logs a failed processing with four lines (one per layer it
    // crosses); a pass at most every 100 ms until the check (every 2 s) tears
    // the pump down stays far below what a spinning pump logs.
    // The layer's log lines from a point on: what a failure below prints.
    const auto lines_since = [&](size_t first) {
        std::lock_guard<std::mutex> lock(delivered.mutex);
        std::string all;
        for (size_t i = first; i < delivered.lines.size(); ++i) all += delivered.lines[i] + "\n";
        return all;
    };
    EXPECT_LT(line_count() - lines_before, 150u) << lines_since(lines_before);

    // Reachable again: the stream flows, and a new failure is reported anew.
    const size_t lines_reachable = line_count();
    dev->set_refuse_connections(false);
    ASSERT_TRUE(flowing(r)) << lines_since(lines_reachable);
    // Counted before the close: the pump sees the dead connection at once and
    // may report it before this thread runs again.
    const size_t reported = errors_containing("Stream pump failed to process callbacks.");
    dev->set_refuse_connections(true);
    dev->close_connections();
    ASSERT_TRUE(wait_until([&] { return errors_containing("Stream pump failed to process callbacks.") > reported; }))
        << lines_since(lines_reachable);
}

// A pump thread the system refuses leaves the pump not started and is
// reported (source 1); the next subscription starts it.
TEST_F(Subscriptions, RefusedPumpThreadIsReportedAndRetried) {
    auto dev = start_device("127.0.31.15");
    KorviNyrEyeTracker* eyetracker = get(*dev);
    ASSERT_NE(eyetracker, nullptr);
    stream_pump_set_thread_factory([](korvi_threads_function_t, void*) -> korvi_threads_t* { return nullptr; });
    receiver &r = receivers[0], &port = receivers[1];
    ASSERT_EQ(test_stream::subscribe(test_stream::gaze, eyetracker, receive, &r), 0);
    ASSERT_TRUE(wait_until([] { return errors_containing("Failed to start stream pump thread!") == 1; }));
    ASSERT_TRUE(wait_until([] { return test_stream::engine_subscribes(test_stream::gaze) == 1; }));
    EXPECT_EQ(stream_pump_count(), 0u);
    EXPECT_EQ(time_synchronization_state_count(), 0u);
    {
        std::lock_guard<std::mutex> lock(delivered.mutex);
        ASSERT_FALSE(delivered.errors.empty());
        EXPECT_EQ(delivered.errors.back().source, KORVI_NYR_STREAM_ERROR_SOURCE_STREAM_PUMP);
    }
    stream_pump_set_thread_factory(nullptr);
    ASSERT_EQ(test_stream::subscribe(test_stream::eye_image, eyetracker, receive, &port), 0);
    ASSERT_TRUE(flowing(r));
    EXPECT_EQ(stream_pump_count(), 1u);
}

// A device that answers time synchronisation at once.
TEST_F(Subscriptions, ConvertedTimeStampsFollowTheDeviceClockThroughLookups) {
    expect_converted_time_stamps_follow_the_device_clock("127.0.31.16", 0);
}

// The device answers time synchronisation too late for the engine, which
// then hands out device time as system time: the converted time stamps still
// follow the device clock, from the layer's own model.
TEST_F(Subscriptions, ConvertedTimeStampsComeFromTheLayersOwnModel) {
    expect_converted_time_stamps_follow_the_device_clock("127.0.31.18", kReplyDelayBeyondEngineMs);
}

// Many subscribe and unsubscribe cycles leave one synchronisation state, one
// pump and the threads of one tracker; terminate leaves no thread behind.
TEST_F(Subscriptions, RepeatedCyclesLeaveOneStateAndNoThreads) {
    auto dev = start_device("127.0.31.17");
    KorviNyrEyeTracker* eyetracker = get(*dev);
    ASSERT_NE(eyetracker, nullptr);
    const std::set<int> idle = thread_ids();
    receiver& r = receivers[0];
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(test_stream::subscribe(test_stream::gaze, eyetracker, receive, &r), 0);
        ASSERT_EQ(test_stream::unsubscribe(test_stream::gaze, eyetracker, receive), 0);
    }
    ASSERT_EQ(test_stream::subscribe(test_stream::gaze, eyetracker, receive, &r), 0);
    ASSERT_TRUE(wait_until([] { return test_stream::engine_subscribes(test_stream::gaze) == 101; }, 120000));
    ASSERT_TRUE(flowing(r));
    EXPECT_EQ(time_synchronization_state_count(), 1u);
    EXPECT_EQ(stream_pump_count(), 1u);
    EXPECT_EQ(threads_not_in(idle), 1);

    korvi_nyr_terminate();
    dev->stop();
    EXPECT_EQ(time_synchronization_state_count(), 0u);
    EXPECT_EQ(stream_pump_count(), 0u);
    EXPECT_TRUE(only_threads_of(threads_before));
}

}  // namespace
