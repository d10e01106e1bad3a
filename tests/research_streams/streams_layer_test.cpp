// The stream modules through the whole research layer, against simulated eye
// trackers on 127.0.32.1xx: external signal change types across a real
// disconnection, and terminating while external signal and time
// synchronisation data stream.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_stream_modules_internal.h"
#include "korvi_nyr_streams.h"
#include "sim_device.h"
#include "thread_count.h"

namespace {

const int kWaitMs = 60000;

bool wait_for(const std::function<bool()>& done, int timeout_ms = kWaitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::unique_ptr<sim::device> syncport_device(const char* address) {
    sim::options o;
    o.address = address;
    std::unique_ptr<sim::device> device(new sim::device(o));
    sim::stream_plan plan;
    plan.rate_hz = 100;
    device->set_stream(10, plan);
    device->with_state([](sim::device_state& state) {
        state.stream_types.push_back({sim::device_stream_id(10), 14, "sync port", "External signal"});
    });
    return device;
}

struct signal_seen {
    std::mutex mutex;
    std::vector<uint32_t> change_types;
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return change_types.size();
    }
};

void on_signal(KorviNyrExternalSignalData* data, void* user_data) {
    auto* s = static_cast<signal_seen*>(user_data);
    std::lock_guard<std::mutex> lock(s->mutex);
    s->change_types.push_back(data->change_type);
}

// Terminates the layer when a test ends, also at a failed assertion, before
// the records its callbacks fill (declared ahead of it) go: the pump would
// otherwise go on delivering into the test's dead stack frame. A second
// terminate after the test's own does nothing.
struct layer_stopper {
    ~layer_stopper() { korvi_nyr_terminate(); }
};

std::atomic<int> packages{0};
void on_package(KorviNyrTimeSynchronizationData*, void*) { ++packages; }

// Change types 1, then 0, and 2 for exactly the first event after the
// tracker's connection was lost and restored.
TEST(StreamsLayer, ExternalSignalChangeTypesAcrossDisconnection) {
    std::unique_ptr<sim::device> device = syncport_device("127.0.32.101");
    ASSERT_TRUE(device->start());
    ASSERT_EQ(korvi_nyr_initialize(), 0);
    KorviNyrEyeTracker* tracker = nullptr;
    ASSERT_EQ(korvi_nyr_get_eyetracker(device->url().c_str(), &tracker), 0);
    signal_seen seen;
    layer_stopper stopper;
    ASSERT_EQ(korvi_nyr_subscribe_to_external_signal_data(tracker, on_signal, &seen), 0);
    ASSERT_TRUE(wait_for([&] { return seen.count() >= 5; }));

    // Lost: the device closes and refuses connections until the layer has
    // noticed; then it takes them again.
    device->set_refuse_connections(true);
    device->close_connections();
    ASSERT_TRUE(device->wait_for_open_data_connections(0, kWaitMs));
    const size_t before = seen.count();
    const int connections = device->connections();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past one connection check
    device->set_refuse_connections(false);
    ASSERT_TRUE(wait_for([&] { return device->connections() > connections && seen.count() >= before + 5; }));

    ASSERT_EQ(korvi_nyr_unsubscribe_from_external_signal_data(tracker, on_signal), 0);
    std::lock_guard<std::mutex> lock(seen.mutex);
    ASSERT_FALSE(seen.change_types.empty());
    EXPECT_EQ(seen.change_types[0], 1u);
    int twos = 0;
    size_t first_two = 0;
    for (size_t i = 1; i < seen.change_types.size(); ++i) {
        EXPECT_NE(seen.change_types[i], 1u) << i;
        if (seen.change_types[i] == 2 && twos++ == 0) first_two = i;
    }
    EXPECT_EQ(twos, 1);
    EXPECT_GE(first_two, before);
    korvi_nyr_terminate();
}

// Terminating while external signal and time synchronisation data stream
// leaves no engine device (the device sees its connection closed) and no
// thread of the layer.
TEST(StreamsLayer, TerminateWhileExternalSignalAndTimeSynchronizationDataStream) {
    std::unique_ptr<sim::device> device = syncport_device("127.0.32.102");
    ASSERT_TRUE(device->start());
    const std::set<int> before = thread_ids();
    ASSERT_EQ(korvi_nyr_initialize(), 0);
    KorviNyrEyeTracker* tracker = nullptr;
    ASSERT_EQ(korvi_nyr_get_eyetracker(device->url().c_str(), &tracker), 0);
    signal_seen seen;
    layer_stopper stopper;
    packages = 0;
    ASSERT_EQ(korvi_nyr_subscribe_to_external_signal_data(tracker, on_signal, &seen), 0);
    ASSERT_EQ(korvi_nyr_subscribe_to_time_synchronization_data(tracker, on_package, nullptr), 0);
    ASSERT_TRUE(wait_for([&] { return seen.count() >= 5 && packages >= 3; }));
    EXPECT_EQ(korvi_nyr_terminate(), 0);
    EXPECT_EQ(time_synchronization_data_deliveries_running(), 0);
    EXPECT_TRUE(only_threads_of(before));
    EXPECT_TRUE(device->wait_for_open_data_connections(0, kWaitMs));
    const size_t after = seen.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(seen.count(), after);
}

}  // namespace
