// The subscription list with its pumps and periodic time synchronisation on
// a real engine device of a simulated eye tracker, through the test-only
// stream modules and a stand-in eye tracker object (standin_tracker.h). Each
// test has its own 127.0.31.x address.

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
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
#include "korvi_nyr_status.h"
#include "korvi_nyr_stream_errors.h"
#include "korvi_nyr_stream_pump.h"
#include "korvi_nyr_subscriptions.h"
#include "korvi_nyr_time_synchronization.h"
#include "korvi_nyr_trackers_internal.h"
#include "korvi_tasks.h"
#include "sim_device.h"
#include "test_wait.h"
#include "standin_tracker.h"
#include "test_stream_module.h"
#include "thread_count.h"

namespace {

constexpr uint32_t kStartOperation = 1220;

size_t reports_of(const std::string& message) {
    size_t n = 0;
    for (const standin::reported_t& r : standin::reports())
        if (r.message == message) ++n;
    return n;
}

size_t lines_starting(const std::string& text) {
    size_t n = 0;
    for (const std::string& l : standin::log_lines())
        if (l.rfind(text, 0) == 0) ++n;
    return n;
}

struct receiver {
    std::atomic<uint64_t> samples{0};
};
void receive(const void*, void* user_data) { ++static_cast<receiver*>(user_data)->samples; }
void receive_too(const void* record, void* user_data) { receive(record, user_data); }

bool flowing(receiver& r, uint64_t more = 20) {
    const uint64_t start = r.samples.load();
    return wait_until([&] { return r.samples.load() >= start + more; });
}

KorviNyrStatus noop(KorviNyrEyeTracker*, korvi_device_t**, void*) { return KORVI_NYR_STATUS_OK; }

struct count_request {
    KorviNyrEyeTracker* eyetracker;
    size_t count;
};
KorviNyrStatus count_items(void* argument) {
    count_request* request = static_cast<count_request*>(argument);
    request->count = subscription_item_count(request->eyetracker);
    return KORVI_NYR_STATUS_OK;
}

class SubscriptionList : public ::testing::Test {
protected:
    korvi_api_t* api = nullptr;
    std::unique_ptr<sim::device> sim_device;
    KorviNyrEyeTracker tracker;
    std::set<int> threads_before;
    // Callbacks' counters live as long as the fixture: the pump delivers
    // until TearDown has taken the connection down.
    receiver receivers[3];

    void SetUp() override {
        standin::clear_records();
        ASSERT_EQ(time_synchronization_initialize(), KORVI_NYR_STATUS_OK);
        ASSERT_EQ(stream_pump_initialize(), KORVI_NYR_STATUS_OK);
        ASSERT_EQ(subscription_initialize(), KORVI_NYR_STATUS_OK);
        ASSERT_TRUE(test_stream::initialize());
        ASSERT_EQ(korvi_api_create(&api, nullptr, nullptr), KORVI_ERROR_NO_ERROR);
        tracker.api = api;
        tracker.queue = korvi_tasks_context_create();
        ASSERT_NE(tracker.queue, nullptr);
    }
    void TearDown() override {
        // As the tracker object's destruction does.
        standin::lose_connection(&tracker);
        subscription_destroy(&tracker);
        korvi_tasks_context_destroy(tracker.queue);
        korvi_api_destroy(api);
        test_stream::terminate();
        subscription_terminate();
        stream_pump_terminate();
        time_synchronization_terminate();
        EXPECT_TRUE(only_threads_of(threads_before));
    }

    void start(const char* address) {
        sim::options o;
        o.address = address;
        sim_device = std::make_unique<sim::device>(o);
        sim_device->set_stream(1, {true, 200, 0, false});
        sim_device->set_stream(2, {true, 50, 0, false});
        ASSERT_TRUE(sim_device->start());
        tracker.url = sim_device->url();
        // The queue's thread and the simulator's exist from here on.
        threads_before = thread_ids();
        ASSERT_EQ(eyetracker_call(&tracker, noop, nullptr, 1), KORVI_NYR_STATUS_OK);
    }

    size_t items() {
        count_request request{&tracker, 0};
        eyetracker_call_no_context(&tracker, count_items, &request, 1);
        return request.count;
    }
    // Returns once everything queued so far has run.
    void drain() { items(); }
};

// Two callbacks of one module give one item and one engine subscription; a
// second module adds an item and shares the one pump and synchronisation.
TEST_F(SubscriptionList, ModulesShareOnePumpAndSubscribeTheEngineOnce) {
    start("127.0.31.40");
    receiver &first = receivers[0], &second = receivers[1], &port = receivers[2];
    ASSERT_EQ(test_stream::subscribe(test_stream::gaze, &tracker, receive, &first), 0);
    ASSERT_EQ(test_stream::subscribe(test_stream::gaze, &tracker, receive_too, &second), 0);
    ASSERT_TRUE(flowing(first));
    ASSERT_TRUE(flowing(second));
    EXPECT_EQ(items(), 1u);
    EXPECT_EQ(test_stream::engine_subscribes(test_stream::gaze), 1);
    EXPECT_EQ(sim_device->request_count(kStartOperation), 1u);

    ASSERT_EQ(test_stream::subscribe(test_stream::eye_image, &tracker, receive, &port), 0);
    ASSERT_TRUE(flowing(port, 5));
    EXPECT_EQ(items(), 2u);
    EXPECT_EQ(sim_device->request_count(kStartOperation), 2u);
    EXPECT_EQ(stream_pump_count(), 1u);
    EXPECT_EQ(time_synchronization_state_count(), 1u);
    EXPECT_EQ(threads_not_in(threads_before), 1);  // the pump
    // Removing one of two callbacks keeps the engine subscription.
    ASSERT_EQ(test_stream::unsubscribe(test_stream::gaze, &tracker, receive_too), 0);
    drain();
    EXPECT_EQ(test_stream::engine_unsubscribes(test_stream::gaze), 0);
    ASSERT_TRUE(flowing(first));
}

// The last removal stops the pump and the periodic synchronisation and drops
// the record; a new subscription starts both again.
TEST_F(SubscriptionList, LastRemovalStopsPumpAndTickThenResubscribe) {
    start("127.0.31.41");
    receiver& r = receivers[0];
    ASSERT_EQ(test_stream::subscribe(test_stream::gaze, &tracker, receive, &r), 0);
    ASSERT_TRUE(flowing(r));
    ASSERT_EQ(test_stream::unsubscribe(test_stream::gaze, &tracker, receive), 0);
    drain();
    EXPECT_EQ(items(), 0u);
    EXPECT_EQ(stream_pump_count(), 0u);
    EXPECT_EQ(time_synchronization_state_count(), 0u);
    EXPECT_EQ(test_stream::engine_unsubscribes(test_stream::gaze), 1);
    EXPECT_TRUE(only_threads_of(threads_before));
    // No periodic synchronisation is left to run.
    const int trips = sim_device->timesync_requests();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    drain();
    EXPECT_EQ(sim_device->timesync_requests(), trips);

    ASSERT_EQ(test_stream::subscribe(test_stream::gaze, &tracker, receive, &r), 0);
    ASSERT_TRUE(flowing(r));
    EXPECT_EQ(stream_pump_count(), 1u);
    EXPECT_EQ(time_synchronization_state_count(), 1u);
    EXPECT_EQ(test_stream::engine_subscribes(test_stream::gaze), 2);
}

// A lost connection unsubscribes every item, stops the pump and drops the
// device; the items stay and the next connection subscribes them again.
TEST_F(SubscriptionList, LostConnectionKeepsItemsAndResubscribes) {
    start("127.0.31.42");
    receiver &r = receivers[0], &port = receivers[1];
    ASSERT_EQ(test_stream::subscribe(test_stream::gaze, &tracker, receive, &r), 0);
    ASSERT_EQ(test_stream::subscribe(test_stream::eye_image, &tracker, receive, &port), 0);
    ASSERT_TRUE(flowing(r));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        standin::lose_connection(&tracker);
        tracker.status = KORVI_NYR_STATUS_FC_CONNECTION_FAILED;  // as the failed check left it
        EXPECT_EQ(stream_pump_count(), 0u);
        EXPECT_EQ(time_synchronization_state_count(), 0u);
        EXPECT_EQ(test_stream::engine_unsubscribes(test_stream::gaze), round);
        EXPECT_EQ(test_stream::engine_unsubscribes(test_stream::eye_image), round);
        EXPECT_EQ(items(), 2u);
        // Any call connects again.
        ASSERT_EQ(eyetracker_call(&tracker, noop, nullptr, 1), KORVI_NYR_STATUS_OK);
        EXPECT_EQ(test_stream::engine_subscribes(test_stream::gaze), 1 + round);
        EXPECT_EQ(test_stream::engine_subscribes(test_stream::eye_image), 1 + round);
        EXPECT_EQ(stream_pump_count(), 1u);
        ASSERT_TRUE(flowing(r));
        ASSERT_TRUE(flowing(port, 5));
        // The synchronisation starts again with the pump, without a failure.
        const int trips = sim_device->timesync_requests();
        ASSERT_TRUE(wait_until([&] { return sim_device->timesync_requests() >= trips + 3; }));
        drain();
        EXPECT_EQ(time_synchronization_state_count(), 1u);
    }
    EXPECT_TRUE(standin::reports().empty());
}

// A subscription whose engine step cannot be queued fails as a whole: the
// queued item is taken out again and the registry keeps nothing, so a later
// subscription with the same callback subscribes the engine.
TEST_F(SubscriptionList, FailedAddLeavesNothingBehind) {
    start("127.0.31.43");
    receiver& r = receivers[0];
    tracker.refuse_connected_calls = true;
    EXPECT_NE(test_stream::subscribe(test_stream::gaze, &tracker, receive, &r), 0);
    drain();
    EXPECT_EQ(items(), 0u);
    EXPECT_EQ(stream_pump_count(), 0u);
    tracker.refuse_connected_calls = false;
    ASSERT_EQ(test_stream::subscribe(test_stream::gaze, &tracker, receive, &r), 0);
    ASSERT_TRUE(flowing(r));
    EXPECT_EQ(test_stream::engine_subscribes(test_stream::gaze), 1);
    EXPECT_EQ(items(), 1u);
}

// Time synchronisation failures (source 1): a start without answers is
// reported and the pump runs without it; a periodic failure is reported once
// until the status changes, and a return to 0 is silent.
TEST_F(SubscriptionList, TimeSynchronisationFailuresAreReportedOncePerChange) {
    start("127.0.31.44");
    sim_device->set_timesync({true, 0, 0, 0});
    receiver& r = receivers[0];
    ASSERT_EQ(test_stream::subscribe(test_stream::gaze, &tracker, receive, &r), 0);
    ASSERT_TRUE(flowing(r));
    EXPECT_EQ(reports_of("Failed to initialize time synchronization!"), 1u);
    EXPECT_EQ(lines_starting("Failed to initialize time synchronization for eye tracker list-address (LIST-SERIAL)"),
              1u);

    // Again with answers: the periodic synchronisation runs.
    ASSERT_EQ(test_stream::unsubscribe(test_stream::gaze, &tracker, receive), 0);
    sim_device->set_timesync({false, 0, 0, 0});
    ASSERT_EQ(test_stream::subscribe(test_stream::gaze, &tracker, receive, &r), 0);
    ASSERT_TRUE(flowing(r));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        sim_device->set_timesync({true, 0, 0, 0});
        const int trips = sim_device->timesync_requests();
        // Several failed synchronisations, one report.
        ASSERT_TRUE(wait_until([&] { return sim_device->timesync_requests() >= trips + 3; }));
        ASSERT_TRUE(wait_until([&] { return reports_of("Failed to synchronize time stamps!") == size_t(round); }));
        drain();
        EXPECT_EQ(reports_of("Failed to synchronize time stamps!"), size_t(round));
        EXPECT_EQ(lines_starting("Failed to time synchronize eye tracker list-address (LIST-SERIAL) Error: "),
                  size_t(round));
        sim_device->set_timesync({false, 0, 0, 0});
        const int answered = sim_device->timesync_requests();
        ASSERT_TRUE(wait_until([&] { return sim_device->timesync_requests() >= answered + 3; }));
        drain();
    }
    EXPECT_EQ(reports_of("Failed to initialize time synchronization!"), 1u);
}

// Status 12 on the tracker (a lookup restarted its check) is no failure.
TEST_F(SubscriptionList, LookupStatusIsNoTimeSynchronisationFailure) {
    start("127.0.31.45");
    receiver& r = receivers[0];
    ASSERT_EQ(test_stream::subscribe(test_stream::gaze, &tracker, receive, &r), 0);
    ASSERT_TRUE(flowing(r));
    for (int i = 0; i < 10; ++i) {
        tracker.status = KORVI_NYR_STATUS_UNINITIALIZED;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        tracker.status = KORVI_NYR_STATUS_OK;
        drain();
    }
    EXPECT_EQ(reports_of("Failed to synchronize time stamps!"), 0u);
    EXPECT_EQ(time_synchronization_state_count(), 1u);
}

// Many cycles of subscribing and unsubscribing everything leave one state,
// one pump and one item.
TEST_F(SubscriptionList, RepeatedCyclesLeaveOneState) {
    start("127.0.31.46");
    receiver& r = receivers[0];
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(test_stream::subscribe(test_stream::gaze, &tracker, receive, &r), 0);
        ASSERT_EQ(test_stream::unsubscribe(test_stream::gaze, &tracker, receive), 0);
    }
    ASSERT_EQ(test_stream::subscribe(test_stream::gaze, &tracker, receive, &r), 0);
    drain();
    ASSERT_TRUE(flowing(r));
    EXPECT_EQ(test_stream::engine_subscribes(test_stream::gaze), 101);
    EXPECT_EQ(time_synchronization_state_count(), 1u);
    EXPECT_EQ(stream_pump_count(), 1u);
    EXPECT_EQ(items(), 1u);
    EXPECT_EQ(threads_not_in(threads_before), 1);
}

}  // namespace
