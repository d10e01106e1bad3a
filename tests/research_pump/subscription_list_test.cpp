// The subscription list with its pumps and periodic time synchronisation on
// a real engine device of a simulated eye tracker, through the test-only
// stream modules. The eye tracker object is a stand-in of this program: a
// task queue that connects before each call (and then subscribes everything
// again), periodic calls on the same queue, a status, and stream errors and
// log lines recorded. Each test has its own 127.0.31.x address.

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
#include "korvi_tasks.h"
#include "sim_device.h"
#include "test_stream_module.h"
#include "thread_count.h"

// The stand-in tracker object.
struct KorviNyrEyeTracker {
    korvi_tasks_context_t* queue = nullptr;
    korvi_api_t* api = nullptr;
    std::string url;
    korvi_device_t* device = nullptr;  // task thread only
    std::atomic<KorviNyrStatus> status{KORVI_NYR_STATUS_OK};
    std::atomic<bool> refuse_connected_calls{false};
};

struct eyetracker_periodic_call_t {
    KorviNyrEyeTracker* eyetracker;
    eyetracker_periodic_function_t function;
    void* argument;
    korvi_tasks_task_t* task;
};

namespace {

struct reported_t {
    KorviNyrStatus status;
    KorviNyrStreamErrorSource source;
    std::string message;
};
std::mutex seen_mutex;
std::vector<reported_t> reported;
std::vector<std::string> lines;

struct call_t {
    KorviNyrEyeTracker* eyetracker;
    eyetracker_function_t function;
    eyetracker_no_context_function_t no_context;
    void* argument;
    KorviNyrStatus result;
    bool owned_by_task;  // no one waits: the task frees the record
};

void run_call_body(call_t* call);

void run_call(void* data) {
    call_t* call = static_cast<call_t*>(data);
    run_call_body(call);
    if (call->owned_by_task) delete call;
}

void run_call_body(call_t* call) {
    KorviNyrEyeTracker* t = call->eyetracker;
    if (call->no_context != nullptr) {
        call->result = call->no_context(call->argument);
        return;
    }
    if (t->device == nullptr) {
        if (korvi_device_create(t->api, t->url.c_str(), &t->device) != KORVI_ERROR_NO_ERROR) {
            t->device = nullptr;
            call->result = KORVI_NYR_STATUS_FC_CONNECTION_FAILED;
            return;
        }
        subscription_subscribe_all(t, t->device);
    }
    call->result = call->function(t, &t->device, call->argument);
}

KorviNyrStatus queue_call(KorviNyrEyeTracker* t, call_t* call, int wait) {
    call->owned_by_task = !wait;
    korvi_tasks_task_t* task = korvi_tasks_task_add(t->queue, run_call, call);
    if (task == nullptr) {
        delete call;
        return KORVI_NYR_STATUS_FATAL_ERROR;
    }
    if (wait) korvi_tasks_task_wait(task);
    korvi_tasks_task_release(t->queue, task);
    if (!wait) return KORVI_NYR_STATUS_OK;
    const KorviNyrStatus result = call->result;
    delete call;
    return result;
}

void run_periodic(void* data) {
    eyetracker_periodic_call_t* call = static_cast<eyetracker_periodic_call_t*>(data);
    call->function(call->eyetracker, &call->eyetracker->device, call->argument);
}

}  // namespace

extern "C" KorviNyrStatus eyetracker_call(KorviNyrEyeTracker* t, eyetracker_function_t function, void* argument,
                                          int wait) {
    if (t->refuse_connected_calls.load()) return KORVI_NYR_STATUS_FATAL_ERROR;
    return queue_call(t, new call_t{t, function, nullptr, argument, 0, false}, wait);
}

extern "C" KorviNyrStatus eyetracker_call_no_context(KorviNyrEyeTracker* t, eyetracker_no_context_function_t function,
                                                     void* argument, int wait) {
    return queue_call(t, new call_t{t, nullptr, function, argument, 0, false}, wait);
}

extern "C" KorviNyrStatus eyetracker_periodic_call_add(KorviNyrEyeTracker* t, eyetracker_periodic_function_t function,
                                                       void* argument, int32_t period_ms,
                                                       eyetracker_periodic_call_t** handle) {
    auto* call = new eyetracker_periodic_call_t{t, function, argument, nullptr};
    call->task = korvi_tasks_task_add_periodic(t->queue, run_periodic, call, period_ms);
    if (call->task == nullptr) {
        delete call;
        *handle = nullptr;
        return KORVI_NYR_STATUS_FATAL_ERROR;
    }
    *handle = call;
    return KORVI_NYR_STATUS_OK;
}

extern "C" void eyetracker_periodic_call_remove(KorviNyrEyeTracker* t, eyetracker_periodic_call_t* handle) {
    korvi_tasks_task_remove(t->queue, handle->task);
    korvi_tasks_task_release(t->queue, handle->task);
    delete handle;
}

extern "C" KorviNyrStatus eyetracker_get_status(KorviNyrEyeTracker* t) { return t->status.load(); }

extern "C" void eyetracker_get_property(KorviNyrEyeTracker*, int32_t index, char* buffer) {
    snprintf(buffer, KORVI_NYR_PROPERTY_BUFFER_SIZE, "%s", index == 0 ? "list-address" : "LIST-SERIAL");
}

extern "C" void report_stream_error(KorviNyrEyeTracker*, KorviNyrStatus status, KorviNyrStreamErrorSource source,
                                    const char* message) {
    std::lock_guard<std::mutex> lock(seen_mutex);
    reported.push_back({status, source, message});
}

extern "C" void log_message(int32_t, const char* format, ...) {
    char line[KORVI_NYR_LOG_LINE_SIZE];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    std::lock_guard<std::mutex> lock(seen_mutex);
    lines.push_back(line);
}

namespace {

constexpr uint32_t kStartOperation = 1220;

bool wait_until(const std::function<bool()>& condition, int timeout_ms = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

size_t reports_of(const std::string& message) {
    std::lock_guard<std::mutex> lock(seen_mutex);
    size_t n = 0;
    for (const reported_t& r : reported)
        if (r.message == message) ++n;
    return n;
}

size_t lines_starting(const std::string& text) {
    std::lock_guard<std::mutex> lock(seen_mutex);
    size_t n = 0;
    for (const std::string& l : lines)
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

KorviNyrEyeTracker* destroy_target = nullptr;
KorviNyrStatus lose_connection(void*) {
    subscription_destroy_context(destroy_target, &destroy_target->device);
    return KORVI_NYR_STATUS_OK;
}

class SubscriptionList : public ::testing::Test {
protected:
    korvi_api_t* api = nullptr;
    std::unique_ptr<sim::device> sim_device;
    KorviNyrEyeTracker tracker;
    std::set<int> threads_before;

    void SetUp() override {
        {
            std::lock_guard<std::mutex> lock(seen_mutex);
            reported.clear();
            lines.clear();
        }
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
        destroy_target = &tracker;
        eyetracker_call_no_context(&tracker, lose_connection, nullptr, 1);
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
    receiver first, second, port;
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
    receiver r;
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
    receiver r, port;
    ASSERT_EQ(test_stream::subscribe(test_stream::gaze, &tracker, receive, &r), 0);
    ASSERT_EQ(test_stream::subscribe(test_stream::eye_image, &tracker, receive, &port), 0);
    ASSERT_TRUE(flowing(r));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        destroy_target = &tracker;
        eyetracker_call_no_context(&tracker, lose_connection, nullptr, 1);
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
    }
}

// A subscription whose engine step cannot be queued fails as a whole: the
// queued item is taken out again and the registry keeps nothing, so a later
// subscription with the same callback subscribes the engine.
TEST_F(SubscriptionList, FailedAddLeavesNothingBehind) {
    start("127.0.31.43");
    receiver r;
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
    receiver r;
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
    receiver r;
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
    receiver r;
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
