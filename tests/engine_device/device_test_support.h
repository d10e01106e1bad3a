#ifndef KORVI_DEVICE_TEST_SUPPORT_H
#define KORVI_DEVICE_TEST_SUPPORT_H

// Shared pieces of the engine device tests: an API context whose log lines
// are kept, a simulated eye tracker on an address of the test's own, slot
// setters standing in for the subscription entry points, and a pump thread
// written like the research layer's.
//
// Addresses: each test that starts a simulated tracker uses its own
// 127.0.6.x address, written once, at the test.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device.h"
#include "korvi.h"
#include "sif_lock.h"
#include "sim_device.h"

namespace device_test {

int64_t now_ms();

// Waits until `done` holds or the time passes (generously: loaded machines).
bool eventually(const std::function<bool()>& done, int timeout_ms = 20000);

class log_capture {
public:
    korvi_custom_log_t record();
    std::vector<std::string> lines();
    size_t count_containing(const std::string& text);
    void clear();

private:
    static void sink(void* user, korvi_log_level_t level, const char* text);
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// An API context with a log capture.
struct api_fixture : ::testing::Test {
    log_capture log;
    korvi_api_t* api = nullptr;
    void SetUp() override;
    void TearDown() override;
};

sim::options on_address(const char* address);

// A simulated tracker and an engine device created for it.
struct device_fixture : api_fixture {
    std::unique_ptr<sim::device> sim;
    korvi_device_t* device = nullptr;
    // Starts the simulated tracker on `address` and creates the device;
    // `prepare` may set the simulator up before the device connects.
    void start(const char* address, const std::function<void(sim::device&)>& prepare = nullptr);
    void TearDown() override;
};

// Slot setters and gaze consumers, as the subscription entry points will do
// them (API mutex, then the slot).
void subscribe(korvi_device_t* device, device_slot_t slot, device_any_callback_t callback, void* user);
void subscribe_gaze(korvi_device_t* device, device_slot_t slot, device_any_callback_t callback, void* user);
void unsubscribe_gaze(korvi_device_t* device, device_slot_t slot);

template <typename Callback>
device_any_callback_t any(Callback callback) {
    return reinterpret_cast<device_any_callback_t>(callback);
}

// Collects gaze data records. Thread-safe.
struct gaze_sink {
    std::mutex mutex;
    std::vector<korvi_gaze_data_t> records;
    std::vector<int64_t> arrival_ms;
    static void on_gaze(const korvi_gaze_data_t* data, void* user);
    size_t size();
};

// The research layer's pump: wait for callbacks, then process them, until
// stopped. Counts the passes and the results.
class pump_thread {
public:
    explicit pump_thread(korvi_device_t* device);
    ~pump_thread();
    void stop();
    uint64_t waits() const { return waits_; }
    uint64_t failures() const { return failures_; }

private:
    korvi_device_t* device_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> waits_{0};
    std::atomic<uint64_t> failures_{0};
    std::thread thread_;
};

}  // namespace device_test

#endif
